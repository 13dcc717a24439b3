// Kelmont's service steps against the service database, and its own folder.
#include "tests/backup/integration/support/ProgramRunner.h"
#include "tests/backup/integration/support/TestDesktop.h"
#include "tools/kelmont/DriverService.h"
#include "tools/kelmont/KelmontTool.h"

#include <string>
#include <vector>

// Calls the stop, wait, delete, create and start steps inside the test process and checks their
// results, 0 for success or a Windows error code. What they did is read back from the service
// database through separate handles. The fixture clears the shared VexoDevi entry before and after
// each test with the same steps. The folder tests need no service: they create a view, let
// GetModuleDirectory fill its m_strPath and compare that with the folder of a module.
VEXO_TESTS_HOLD_PROGRAM_LOCK();

namespace {

class CTestApp : public CWinApp {};
// MFC works with a single application object; the last test swaps its m_hInstance to present
// another module as the tool's.
CTestApp g_app;

// Any failure to open the service counts as absent, not just a missing entry.
bool ServiceExists() {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, "VexoDevi", SERVICE_QUERY_STATUS);
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return service != nullptr;
}

struct Config {
    DWORD type, start, error;
    std::string path, group, display;
};

// On failure *config is left untouched, so the caller must check the result before reading it.
bool ReadConfig(Config* config) {
    SC_HANDLE manager = OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    SC_HANDLE service = OpenServiceA(manager, "VexoDevi", SERVICE_QUERY_CONFIG);
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    // The query is skipped when the service could not be opened.
    bool ok = service &&
              QueryServiceConfigA(service, reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data()),
                                  static_cast<DWORD>(buffer.size()), &needed);
    if (ok) {
        auto* q = reinterpret_cast<QUERY_SERVICE_CONFIGA*>(buffer.data());
        *config = {q->dwServiceType,
                   q->dwStartType,
                   q->dwErrorControl,
                   q->lpBinaryPathName ? q->lpBinaryPathName : "",
                   q->lpLoadOrderGroup ? q->lpLoadOrderGroup : "",
                   q->lpDisplayName ? q->lpDisplayName : ""};
    }
    if (service)
        CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return ok;
}

class DriverServiceTest : public ::testing::Test {
protected:
    void SetUp() override { Remove(); }
    void TearDown() override { Remove(); }
    // The service is stopped before it is deleted, because a running one would stay listed until
    // it ended. Results are ignored, since on an empty database there is nothing to do. The last
    // wait is needed because an entry goes only when its last handle is closed.
    static void Remove() {
        DWORD state = 0;
        StopDriverService(&state);
        WaitForDriverServiceStopped(5000);
        DeleteDriverService();
        vexotest::WaitUntil([] { return !ServiceExists(); }, 5000);
    }
};

} // namespace

// Stop, wait and delete treat a missing service as already done and return 0, even with no time
// allowed for the wait. Only starting it is an error.
TEST_F(DriverServiceTest, StepsOnAMissingServiceFindNothingToDo) {
    DWORD state = 0;
    EXPECT_EQ(StopDriverService(&state), 0u);
    EXPECT_EQ(state, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(WaitForDriverServiceStopped(0), 0u);
    EXPECT_EQ(DeleteDriverService(), 0u);
    EXPECT_EQ(StartDriverService(), static_cast<DWORD>(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(DriverServiceTest, CreatesASystemStartKernelDriverFromThePathAsGiven) {
    // The spaces show that no quotes are added on the way. The file need not exist, as the service
    // manager does not look for it when creating the entry.
    const char path[] = "C:\\Program Files\\Vexo tools\\VexoDevi.sys";
    ASSERT_EQ(CreateDriverService(path), 0u);
    Config config;
    ASSERT_TRUE(ReadConfig(&config));
    EXPECT_EQ(config.type, static_cast<DWORD>(SERVICE_KERNEL_DRIVER));
    EXPECT_EQ(config.start, static_cast<DWORD>(SERVICE_SYSTEM_START));
    EXPECT_EQ(config.error, static_cast<DWORD>(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(config.path, path);
    EXPECT_EQ(config.group, "base");
    EXPECT_EQ(config.display, "VexoDevi");

    // Creating never replaces an existing entry, so an old one has to be deleted first.
    EXPECT_EQ(CreateDriverService(path), static_cast<DWORD>(ERROR_SERVICE_EXISTS));
}

TEST_F(DriverServiceTest, StoppedServiceIsDeleted) {
    ASSERT_EQ(CreateDriverService("C:\\VexoDevi.sys"), 0u);
    DWORD state = 0;
    // The service was never started, and stopping it must still succeed and report it as stopped.
    EXPECT_EQ(StopDriverService(&state), 0u);
    EXPECT_EQ(state, static_cast<DWORD>(SERVICE_STOPPED));
    EXPECT_EQ(DeleteDriverService(), 0u);
    EXPECT_TRUE(vexotest::WaitUntil([] { return !ServiceExists(); }, 5000));
}

TEST(KelmontFolder, IsTheProgramFolderWithItsBackslash) {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    // Created through MFC's runtime class without a window, so a plain delete at the end is
    // enough.
    CKelmontView* view = static_cast<CKelmontView*>(CKelmontView::CreateObject());
    EXPECT_TRUE(view->m_strPath.IsEmpty());
    GetModuleDirectory(*view);
    std::string expected(path);
    // Adding 1 keeps the backslash: in C:\t\a.exe the last one is at index 4, and the first 5
    // characters are C:\t\.
    expected.resize(expected.rfind('\\') + 1);
    EXPECT_EQ(std::string(view->m_strPath.GetString()), expected);
    delete view;
}

TEST(KelmontFolder, AFolderPastMaxPathIsKeptWhole) {
    // A copy of this program in a folder past MAX_PATH stands in as the tool's module.
    vexotest::TempFolder top(L"vexo kelmont long");
    std::wstring folder = top.Path();
    // Each level adds a backslash and 100 letters, 303 characters in all, which alone exceeds the
    // 260 of MAX_PATH. The folders are made one by one because CreateDirectoryW creates only the
    // last part of a path.
    for (wchar_t letter : {L'a', L'b', L'c'}) {
        folder += L"\\" + std::wstring(100, letter);
        ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    }
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring copy = folder + L"\\Kelmont.exe";
    ASSERT_TRUE(CopyFileW(self, copy.c_str(), FALSE));
    // This flag maps the copy without running its entry point or loading its imports, yet gives a
    // module handle whose file name can be asked for.
    HMODULE module = LoadLibraryExW(copy.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(module, nullptr);

    CKelmontView* view = static_cast<CKelmontView*>(CKelmontView::CreateObject());
    g_app.m_hInstance = module;
    GetModuleDirectory(*view);
    // Reset before the module is freed, so g_app does not keep a handle that is no longer valid.
    g_app.m_hInstance = nullptr;
    FreeLibrary(module);
    std::string expected(folder.begin(), folder.end());
    // A result cut to a MAX_PATH buffer would lose the end of the folder and fail here.
    EXPECT_EQ(std::string(view->m_strPath.GetString()), expected + "\\");
    delete view;
}
