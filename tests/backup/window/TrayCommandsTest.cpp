// The notification icon's clicks and menu, the menu's commands and the end
// of the window.
#include "tests/backup/window/WindowFixture.h"

#include "backup/worker/BackupWorker.h"
#include "backup/settings/Settings.h"

#include <algorithm>

namespace {

// Equality on text and command id lets a whole menu, order included, be compared in one EXPECT_EQ.
struct MenuItem {
    std::wstring text;
    UINT id;
    bool operator==(const MenuItem& o) const { return text == o.text && id == o.id; }
};
// A timer callback gets no pointer of the test's own, so it leaves its findings in these globals;
// the test resets both before it opens the menu.
std::vector<MenuItem> g_menuSeen;
bool g_menuOpen = false;

// Runs inside the menu's own loop: reads the open menu, then closes it.
void CALLBACK ReadOpenMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    // A timer repeats until killed; left running, it would fire again during later pumping and
    // append the items twice.
    KillTimer(nullptr, timer);
    // #32768 is the system's window class for popup menus. Without such a window the menu stays
    // null, the loop below records nothing and g_menuOpen tells the test so.
    HWND popup = FindWindowW(L"#32768", nullptr);
    g_menuOpen = popup != nullptr;
    HMENU menu = popup ? HMENU(SendMessageW(popup, MN_GETHMENU, 0, 0)) : nullptr;
    for (int i = 0; menu && i < GetMenuItemCount(menu); ++i) {
        wchar_t text[64] = {};
        GetMenuStringW(menu, UINT(i), text, 64, MF_BYPOSITION);
        g_menuSeen.push_back({text, GetMenuItemID(menu, i)});
    }
    // Ends the menu's modal loop, which lets the SendMessage that opened the menu return to the
    // test.
    EndMenu();
}

// Stands in for the worker: reports until it is asked to stop, then ends the
// run as the worker does.
struct HeldRun {
    HWND window;
    CBrowserTree* tree;
    std::wstring setupFile;
    // Starts as true, so the test fails if the thread never gets as far as looking at the file.
    bool settingsSavedBeforeEnd = true;
    int reports = 0;
};

DWORD WINAPI HoldRun(LPVOID param) {
    auto* run = static_cast<HeldRun*>(param);
    // The report can live on this thread's stack because SendMessageW returns only after the
    // window has handled it. For the same reason the loop advances only while the window's thread
    // is handling messages.
    BackupReport report;
    report.Result = REPORT_COPIED;
    while (!CancelRequested) {
        SendMessageW(run->window, WM_BACKUP_REPORT, WPARAM(&report), 0);
        ++run->reports;
        Sleep(5);
    }
    report.Finished = 1;
    SendMessageW(run->window, WM_BACKUP_REPORT, WPARAM(&report), 0);
    // The test deleted this file beforehand, so finding it here would mean that the settings were
    // saved while the run was still going.
    run->settingsSavedBeforeEnd =
        GetFileAttributesW(run->setupFile.c_str()) != INVALID_FILE_ATTRIBUTES;
    run->tree->ClearBusy();
    BackupBusy = 0;
    BackupFailed = 0;
    return 0;
}

} // namespace

TEST_F(WindowTest, RightClickOnTheIconOpensTheMenu) {
    CreateWindows();
    g_menuSeen.clear();
    g_menuOpen = false;
    // Set before the click, because the SendMessage below does not return while the menu is open;
    // the menu's own loop dispatches the timer.
    SetTimer(nullptr, 0, 100, ReadOpenMenu);
    m_view->SendMessage(WM_TRAY_NOTIFY, 0, WM_RBUTTONDOWN);
    EXPECT_TRUE(g_menuOpen);
    EXPECT_EQ(g_menuSeen, (std::vector<MenuItem>{{L"ShowUI", ID_TRAY_SHOWUI},
                                                 {L"About", ID_TRAY_ABOUT},
                                                 {L"Exit", ID_TRAY_EXIT}}));
    EXPECT_FALSE(FrameVisible());
}

TEST_F(WindowTest, LeftClickShowsOtherMouseMessagesDoNothing) {
    CreateWindows();
    // Tried while the frame is still hidden: after WM_LBUTTONDOWN has shown it, a wrong reaction
    // to one of these could no longer be seen.
    for (UINT mouse : {WM_MOUSEMOVE, WM_LBUTTONUP, WM_RBUTTONUP, WM_LBUTTONDBLCLK}) {
        m_view->SendMessage(WM_TRAY_NOTIFY, 0, mouse);
        EXPECT_FALSE(FrameVisible()) << mouse;
    }
    m_view->SendMessage(WM_TRAY_NOTIFY, 0, WM_LBUTTONDOWN);
    EXPECT_TRUE(FrameVisible());
}

TEST_F(WindowTest, ShowUIHidesTheAboutBoxAndShowsTheWindow) {
    CreateWindows();
    // Checked for null first, since IsWindowVisible answers FALSE for a null handle and the later
    // "hidden" check would then prove nothing.
    HWND about = m_view->Caption.AboutBox.m_hWnd;
    ASSERT_NE(about, nullptr);
    m_view->SendMessage(WM_COMMAND, ID_TRAY_ABOUT);
    EXPECT_TRUE(IsWindowVisible(about));
    EXPECT_FALSE(FrameVisible());
    m_view->SendMessage(WM_COMMAND, ID_TRAY_SHOWUI);
    EXPECT_FALSE(IsWindowVisible(about));
    EXPECT_TRUE(FrameVisible());
}

TEST_F(WindowTest, ExitClosesTheMonitorSavesTheStateAndEnds) {
    FakeMonitor monitor;
    CreateWindows();
    SendButton(3, 0);
    // SetUp wrote this file, so without the deletion the old values could pass for saved ones.
    DeleteFileW(CurrentSetupIniPath);
    // The numbers differ from SetUp's 20, 30, 700 and 520, so reading back x 40 and cy 480 shows
    // that the present placement was saved.
    SetWindowPos(m_frame->m_hWnd, nullptr, 40, 50, 720, 480, SWP_NOZORDER | SWP_NOACTIVATE);
    m_view->SendMessage(WM_COMMAND, ID_TRAY_EXIT);
    EXPECT_EQ(monitor.closes, 1);
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Lang", L"LANG"), L"English");
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Pos", L"x"), L"40");
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Pos", L"cy"), L"480");
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Max", L"IsMax"), L"FALSE");
    EXPECT_EQ(CancelRequested, 0);

    // Taken before pumping, because MFC deletes the frame object together with its window.
    // TearDown looks at m_frame, so the pointer must be cleared once the window is gone.
    HWND frame = m_frame->m_hWnd;
    Pump();
    ASSERT_FALSE(IsWindow(frame));
    m_frame = nullptr; // gone with its window
    // Its end closes the monitor once more and takes the icon away.
    EXPECT_EQ(monitor.closes, 2);
    ASSERT_FALSE(tray.requests.empty());
    EXPECT_EQ(tray.requests.back().operation, DWORD(NIM_DELETE));
}

TEST_F(WindowTest, ExitDuringARunCancelsAndWaitsBeforeSaving) {
    FakeMonitor monitor;
    CreateWindows();
    DeleteFileW(CurrentSetupIniPath);
    // -1 means not closed yet. Only the first close is recorded, because the frame's end closes
    // the monitor again, when the cancel flag is already set.
    int cancelAtMonitorClose = -1;
    monitor.onClose = [&] {
        if (cancelAtMonitorClose < 0)
            cancelAtMonitorClose = CancelRequested;
    };
    HeldRun run = {m_view->m_hWnd, &m_view->Tree, CurrentSetupIniPath.GetString()};
    // HoldRun replaces the real worker, so the test raises the busy marks itself; HoldRun lowers
    // them at its end.
    m_view->Tree.Busy = 1;
    BackupBusy = 1;
    HANDLE thread = CreateThread(nullptr, 0, HoldRun, &run, 0, nullptr);
    // The view's WorkerThread is null after the exit, so the test keeps a duplicate handle with
    // which it can still ask whether the thread ended.
    HANDLE own = nullptr;
    DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &own, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    m_view->WorkerThread = thread;
    // Pumping is what lets the thread's reports through; more than three show that the run is well
    // under way before the exit.
    ASSERT_TRUE(PumpUntil([&] { return run.reports > 3; }));

    m_view->SendMessage(WM_COMMAND, ID_TRAY_EXIT);
    // The monitor went first, then the run was stopped and waited for, and
    // only then were the settings saved.
    EXPECT_EQ(cancelAtMonitorClose, 0);
    EXPECT_EQ(CancelRequested, 1);
    // A timeout of 0 only polls, so the thread must already have ended when the exit command
    // returned.
    EXPECT_EQ(WaitForSingleObject(own, 0), WAIT_OBJECT_0);
    EXPECT_FALSE(run.settingsSavedBeforeEnd);
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Max", L"IsMax"), L"FALSE");
    EXPECT_EQ(m_view->WorkerThread, nullptr);
    // The run's final report reached the log.
    std::vector<std::wstring> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), std::wstring(43, L'-')), lines.end());
    CloseHandle(own);

    HWND frame = m_frame->m_hWnd;
    Pump();
    EXPECT_FALSE(IsWindow(frame));
    // Cleared only if the window is gone; otherwise TearDown still has to destroy it.
    if (!IsWindow(frame))
        m_frame = nullptr;
}
