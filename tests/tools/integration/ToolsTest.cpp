// Zided closing the real backup program, and Kelmont registering the driver
// service, each run as its own process.
#include "tests/backup/integration/support/TestDesktop.h"

#include <string>
#include <vector>

// Starts real copies of the tools in temporary folders and judges them from outside, by their
// windows, exit, running time, files left behind and the VexoDevi entry in the service database.
// The Zided tests first wait until no backup window is left, then either start that program or
// leave it out. The Kelmont tests share one machine-wide service name, so their fixture removes
// the entry before and after each test. ReadService supplies the state that both the cleanup and
// the checks look at.
VEXO_TESTS_ON_OWN_DESKTOP();
VEXO_TESTS_HOLD_PROGRAM_LOCK();

using namespace vexotest;

namespace {

HWND BackupFrame() {
    return FindWindowW(nullptr, L"ButtonManager@Vexo");
}

HWND Monitor() {
    return FindWindowW(L"TApplication", L"Vexo Tamberlo");
}

// The VexoDevi service's configuration and state.
struct Service {
    // These values stay when the service cannot be opened. A state of 0 matches no real service
    // state, as SERVICE_STOPPED is already 1.
    bool exists = false;
    DWORD type = 0, start = 0, error = 0, state = 0;
    std::wstring path, group, display;
};

Service ReadService() {
    Service result;
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service =
        OpenServiceW(manager, L"VexoDevi", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
    if (service) {
        // QueryServiceConfigW never needs more than 8 KB, so one call is enough without asking for
        // the size first.
        std::vector<BYTE> buffer(8192);
        DWORD needed = 0;
        auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
        if (QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size()), &needed)) {
            result.exists = true;
            result.type = config->dwServiceType;
            result.start = config->dwStartType;
            result.error = config->dwErrorControl;
            // The texts are pointers into buffer, so they are copied out before it goes. A null
            // pointer becomes an empty text, since a wstring cannot be made from null.
            result.path = config->lpBinaryPathName ? config->lpBinaryPathName : L"";
            result.group = config->lpLoadOrderGroup ? config->lpLoadOrderGroup : L"";
            result.display = config->lpDisplayName ? config->lpDisplayName : L"";
        }
        SERVICE_STATUS status = {};
        QueryServiceStatus(service, &status);
        result.state = status.dwCurrentState;
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    return result;
}

// Stops and deletes any VexoDevi registration, waiting until it is gone.
void RemoveService() {
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceW(manager, L"VexoDevi", SERVICE_ALL_ACCESS);
    if (service) {
        SERVICE_STATUS status;
        // The result is ignored: a service that is already stopped refuses the control, and the
        // wait below then finds it stopped.
        ControlService(service, SERVICE_CONTROL_STOP, &status);
        WaitUntil(
            [&] {
                return QueryServiceStatus(service, &status) &&
                       status.dwCurrentState == SERVICE_STOPPED;
            },
            10000);
        // Deleting only marks the entry; it disappears once the service has stopped and the last
        // handle to it is closed. That is why the handle is closed before waiting for the entry to
        // go.
        DeleteService(service);
        CloseServiceHandle(service);
    }
    CloseServiceHandle(manager);
    WaitUntil([] { return !ReadService().exists; }, 10000);
}

class KelmontTest : public ::testing::Test {
protected:
    void SetUp() override {
        RemoveService();
        m_folder.Copy(KELMONT_EXE, L"Kelmont.exe");
    }
    void TearDown() override { RemoveService(); }
    void RunKelmont() {
        Process kelmont;
        // A failed ASSERT leaves only this helper; the calling test is marked as failed but goes
        // on with its next step.
        ASSERT_TRUE(kelmont.Start(m_folder.File(L"Kelmont.exe"), m_folder.Path()));
        EXPECT_TRUE(kelmont.WaitForExit(60000));
        EXPECT_FALSE(HasVisibleWindow(kelmont.Id()));
    }
    void ExpectFreshRegistration() {
        Service service = ReadService();
        ASSERT_TRUE(service.exists);
        EXPECT_EQ(service.type, static_cast<DWORD>(SERVICE_KERNEL_DRIVER));
        EXPECT_EQ(service.start, static_cast<DWORD>(SERVICE_SYSTEM_START));
        EXPECT_EQ(service.error, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
        // The path must be stored without quotes, even when the folder name contains spaces.
        EXPECT_EQ(service.path, m_folder.File(L"VexoDevi.sys"));
        EXPECT_EQ(service.group, L"base");
        EXPECT_EQ(service.display, L"VexoDevi");
    }

    TempFolder m_folder{L"vexo kelmont test"};
};

} // namespace

TEST(ZidedTest, ClosesTheRunningBackupProgramAndWaitsEightSeconds) {
    // A window left from an earlier run would be taken for that of the program started below.
    ASSERT_TRUE(WaitUntil([] { return !BackupFrame(); }, 20000));
    TempFolder folder(L"vexo zided test");
    folder.Copy(VAZARUR_EXE, L"Vazarur.exe");
    folder.Copy(FAKE_TAMBERLO_EXE, L"Tamberlo.exe");
    folder.Copy(ZIDED_EXE, L"Zided.exe");
    CopyProgramPictures(folder.Path());
    Process backup;
    ASSERT_TRUE(backup.Start(folder.File(L"Vazarur.exe"), folder.Path()));
    // Zided has nothing to close until the frame exists, so both windows must be up before it
    // starts.
    ASSERT_TRUE(WaitUntil([] { return BackupFrame() && Monitor(); }, 20000));

    // Taken before the start, so the measured time covers the tool's whole life and the lower
    // bound of 8000 ms holds. The unsigned subtraction also survives a wrap of the tick count.
    DWORD start = GetTickCount();
    Process zided;
    ASSERT_TRUE(zided.Start(folder.File(L"Zided.exe"), folder.Path()));
    EXPECT_TRUE(backup.WaitForExit(10000));
    EXPECT_EQ(LineCount(folder.File(L"monitor-closed.txt")), 1);
    // The backup program has ended by now, yet Zided must still be sitting out its pause.
    EXPECT_TRUE(zided.Running());
    EXPECT_FALSE(HasVisibleWindow(zided.Id()));
    EXPECT_TRUE(zided.WaitForExit(20000));
    EXPECT_GE(GetTickCount() - start, 8000u);
}

TEST(ZidedTest, WithoutBackupProgramEndsAtOnce) {
    ASSERT_TRUE(WaitUntil([] { return !BackupFrame(); }, 20000));
    TempFolder folder(L"vexo zided alone");
    folder.Copy(ZIDED_EXE, L"Zided.exe");
    DWORD start = GetTickCount();
    Process zided;
    ASSERT_TRUE(zided.Start(folder.File(L"Zided.exe"), folder.Path()));
    EXPECT_TRUE(zided.WaitForExit(20000));
    // Unscaled, the limit of 6000 ms lies below the eight-second pause, so a needless wait fails
    // here. A VEXO_TIME_SCALE of 3 makes it 18000 ms.
    EXPECT_LT(GetTickCount() - start, vexotest::Scaled(6000));
}

TEST_F(KelmontTest, RegistersTheDriverBesideItself) {
    RunKelmont();
    ExpectFreshRegistration();
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER,
                            L"Software\\Local AppWizard-Generated Applications\\Kelmont", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

// The second run meets the entry left by the first and must end with the same registration.
TEST_F(KelmontTest, RepeatedRunRegistersItAgain) {
    RunKelmont();
    RunKelmont();
    ExpectFreshRegistration();
}

TEST_F(KelmontTest, RunningOldServiceIsStoppedBeforeItIsReplaced) {
    m_folder.Copy(SLOW_SERVICE_EXE, L"SlowService.exe");
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // The quotes keep a path with spaces in one piece when the service manager starts the program.
    std::wstring command = L"\"" + m_folder.File(L"SlowService.exe") + L"\"";
    // Type and start differ from what Kelmont registers, so this old entry cannot pass
    // ExpectFreshRegistration.
    SC_HANDLE old =
        CreateServiceW(manager, L"VexoDevi", L"VexoDevi", SERVICE_ALL_ACCESS,
                       SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL,
                       command.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(StartServiceW(old, 0, nullptr));
    // A handle left open here would keep the entry alive after Kelmont deletes it, and the name
    // could not be registered again.
    CloseServiceHandle(old);
    CloseServiceHandle(manager);
    ASSERT_TRUE(WaitUntil([] { return ReadService().state == SERVICE_RUNNING; }, 20000));

    RunKelmont();
    EXPECT_TRUE(FileExists(m_folder.File(L"service-stopped.txt")));
    ExpectFreshRegistration();
}
