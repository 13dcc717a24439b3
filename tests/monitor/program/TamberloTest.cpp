#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "library/disks/NtDisk.h"
#include "monitor/ButtonController.h"
#include "monitor/FormTamberlo.h"
#include "platform/vcl/Forms.h"
#include "platform/vcl/ManualTimers.h"
#include "platform/vcl/Timer.h"
#include "sim/SimMachine.h"
#include "sim/chips/SimBridgeChip.h"
#include "sim/usb/SimUsb.h"
#include "tests/backup/integration/support/TestDesktop.h"
#include "tests/monitor/controller/Receiver.h"

VEXO_TESTS_ON_OWN_DESKTOP();

namespace {

using vexotest::Process;
using vexotest::WaitUntil;

HWND FindMonitor() {
    return FindWindowA("TApplication", "Vexo Tamberlo");
}

// The form on a simulated machine with a supported disk attached: the
// controller starts with the form, the application hides when the form is
// shown, and WM_CLOSE to the application window ends the loop; destroying
// the application deletes the controller with every device.
TEST(FormTamberlo, RunsTheControllerHiddenUntilClosed) {
    vexo::sim::SimMachine machine;
    machine.Install();
    vcl::TManualTimers timers;
    vcl::TimerService* previous = vcl::InstallTimers(&timers);
    vexo::sim::SimUsbBus bus(machine);
    auto& controller = bus.AddHostController(0, 2);
    auto& bridge = bus.PlugDevice(controller.rootHub, 1, 0x152D, 0x2336);
    vexo::sim::SimChipDisk disk(vexo::sim::BridgeModel::Qk20336);
    disk.storageBusType = BusTypeUsb;
    disk.deviceNumber = 5;
    machine.Plug(bridge.devnode, "USBSTOR\\DISK1", kDiskInterfaceClass, "\\\\?\\USBSTOR#DISK1",
                 &disk);
    Receiver receiver;
    {
        vcl::TApplication application;
        application.Initialize();
        application.SetTitle("Vexo Tamberlo");
        EXPECT_EQ(FindMonitor(), application.Handle());
        auto* form = application.CreateForm<TFormTamberlo>();
        EXPECT_EQ(application.MainForm(), form);
        ASSERT_NE(form->Controller(), nullptr);
        EXPECT_TRUE(form->Controller()->PollTimer()->Enabled());
        EXPECT_EQ(receiver.Take(), (Texts{"5:0"}));

        // Log-off is not refused: unhandled messages get the default answer.
        EXPECT_EQ(SendMessageA(application.Handle(), WM_QUERYENDSESSION, 0, 0), TRUE);
        EXPECT_EQ(SendMessageA(form->Handle(), WM_QUERYENDSESSION, 0, 0), TRUE);

        PostMessageA(application.Handle(), WM_CLOSE, 0, 0);
        application.Run();
        EXPECT_TRUE(application.Terminated());
        EXPECT_TRUE(IsIconic(application.Handle()));
        EXPECT_FALSE(IsWindowVisible(application.Handle()));
        EXPECT_FALSE(form->Visible());
        // The small borderless form at its place.
        RECT frame = {};
        GetWindowRect(form->Handle(), &frame);
        EXPECT_EQ(frame.left, 1120);
        EXPECT_EQ(frame.top, 878);
        EXPECT_EQ(frame.right - frame.left, 111);
        EXPECT_EQ(frame.bottom - frame.top, 47);
        EXPECT_EQ(GetWindowLongA(form->Handle(), GWL_STYLE) & WS_CAPTION, 0);
        EXPECT_EQ(GetWindow(form->Handle(), GW_OWNER), application.Handle());
        EXPECT_GT(machine.Handles().OpenCount() + machine.Notifications().size(), 0u);
    }
    EXPECT_EQ(vcl::Application, nullptr);
    EXPECT_EQ(FindMonitor(), nullptr);
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
    EXPECT_TRUE(machine.Notifications().empty());
    vcl::InstallTimers(previous);
}

std::wstring Folder(const std::wstring& path) {
    return path.substr(0, path.rfind(L'\\'));
}

DWORD ExitCode(const Process& process) {
    HANDLE handle = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, process.Id());
    DWORD code = STILL_ACTIVE;
    if (handle != nullptr) {
        GetExitCodeProcess(handle, &code);
        CloseHandle(handle);
    }
    return code;
}

class TamberloProgram : public testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(FindMonitor(), nullptr) << "a monitor is still running"; }
    bool Start(Process& process) { return process.Start(exe, Folder(exe)); }
    // WM_CLOSE as the backup program sends it.
    static void Close(HWND window) {
        DWORD_PTR result = 0;
        SendMessageTimeoutA(window, WM_CLOSE, 0, 0, SMTO_NORMAL, 10000, &result);
    }
    const std::wstring exe = vexotest::WindowsPath(TAMBERLO_EXE);
};

TEST_F(TamberloProgram, RunsHiddenOnceAndEndsOnClose) {
    Process first;
    ASSERT_TRUE(Start(first));
    ASSERT_TRUE(WaitUntil([] { return FindMonitor() != nullptr; }, 30000));
    HWND window = FindMonitor();
    // The form shows for a moment when the loop starts, then minimizes the
    // application and hides everything: only a minimized application window
    // tells that this has happened, as no window is visible before it either.
    EXPECT_TRUE(WaitUntil(
        [&] { return IsIconic(window) && !vexotest::HasVisibleWindow(first.Id()); }, 10000));
    EXPECT_FALSE(IsWindowVisible(window));

    // A second copy finds the first and ends at once.
    Process second;
    ASSERT_TRUE(Start(second));
    EXPECT_TRUE(second.WaitForExit(30000));
    EXPECT_EQ(ExitCode(second), 0u);
    EXPECT_TRUE(first.Running());
    EXPECT_EQ(FindMonitor(), window);

    Close(window);
    EXPECT_TRUE(first.WaitForExit(30000));
    EXPECT_EQ(ExitCode(first), 0u);
    EXPECT_EQ(FindMonitor(), nullptr);
}

LRESULT CALLBACK PlainProc(HWND window, UINT msg, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, msg, wParam, lParam);
}

TEST_F(TamberloProgram, OnlyAnApplicationWindowWithTheTitleBlocksTheStart) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlainProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "VexoOtherClass";
    RegisterClassA(&wc);
    HWND other = CreateWindowA("VexoOtherClass", "Vexo Tamberlo", WS_OVERLAPPED, 0, 0, 10, 10,
                               nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(other, nullptr);

    Process monitor;
    ASSERT_TRUE(Start(monitor));
    EXPECT_TRUE(WaitUntil([] { return FindMonitor() != nullptr; }, 30000));
    EXPECT_TRUE(monitor.Running());
    if (HWND window = FindMonitor())
        Close(window);
    EXPECT_TRUE(monitor.WaitForExit(30000));
    DestroyWindow(other);
}

} // namespace
