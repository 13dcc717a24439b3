// Every way the window closes waits for the backup worker's thread, and a
// close that comes while Exit, a button message, Refresh or the icon's menu is
// being handled is carried out only after it.
#include "tests/backup/window/WindowFixture.h"

#include "backup/settings/Settings.h"
#include "backup/worker/BackupWorker.h"

namespace {

// Stands in for the worker: reports until it is asked to stop, clears its
// flags as the worker does, and only then, a while later, ends its thread.
class StandInWorker {
public:
    StandInWorker(CVazarurView& view, DWORD lingerMs) : m_view(view), m_lingerMs(lingerMs) {
        flagsCleared = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        view.Tree.Busy = 1;
        BackupBusy = 1;
        HANDLE thread = CreateThread(nullptr, 0, Run, this, 0, nullptr);
        DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &m_thread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
        view.WorkerThread = thread;
    }
    ~StandInWorker() {
        WaitForSingleObject(m_thread, 10000);
        CloseHandle(m_thread);
        CloseHandle(flagsCleared);
    }
    bool Ended() const { return WaitForSingleObject(m_thread, 0) == WAIT_OBJECT_0; }

    HANDLE flagsCleared;
    std::atomic<int> reports{0};
    // Sent by the worker itself between clearing its flags and its end.
    HWND closeTo = nullptr;

private:
    static DWORD WINAPI Run(LPVOID param) {
        auto* self = static_cast<StandInWorker*>(param);
        HWND view = self->m_view.m_hWnd;
        BackupReport report;
        report.Result = REPORT_COPIED;
        while (!CancelRequested) {
            SendMessageW(view, WM_BACKUP_REPORT, WPARAM(&report), 0);
            ++self->reports;
            Sleep(5);
        }
        report.Finished = 1;
        SendMessageW(view, WM_BACKUP_REPORT, WPARAM(&report), 0);
        self->m_view.Tree.ClearBusy();
        BackupBusy = 0;
        BackupFailed = 0;
        SetEvent(self->flagsCleared);
        Sleep(self->m_lingerMs);
        if (self->closeTo)
            SendMessageW(self->closeTo, WM_CLOSE, 0, 0);
        return 0;
    }

    CVazarurView& m_view;
    DWORD m_lingerMs;
    HANDLE m_thread = nullptr;
};

// A test name made of the case's name.
template <typename Case> std::string CaseName(const ::testing::TestParamInfo<Case>& info) {
    std::string name = info.param.name;
    for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

struct Message {
    UINT message;
    WPARAM wParam;
};

struct CloseCase {
    const char* name;
    std::vector<Message> messages;
    bool quitWaiting; // a quit is already posted when the close comes
    bool frameGoes;
};

const CloseCase kCloses[] = {
    {"close from another program", {{WM_CLOSE, 0}}, false, true},
    {"close with a quit waiting", {{WM_CLOSE, 0}}, true, true},
    {"end of the session", {{WM_QUERYENDSESSION, 0}, {WM_ENDSESSION, TRUE}}, false, true},
    {"end of the session without a query", {{WM_ENDSESSION, TRUE}}, false, true},
    {"end of the session with a quit waiting", {{WM_ENDSESSION, TRUE}}, true, true},
};

class EveryClose : public WindowTest, public ::testing::WithParamInterface<CloseCase> {};

} // namespace

TEST_P(EveryClose, StopsTheRunAndWaitsForItsThread) {
    const CloseCase& c = GetParam();
    FakeMonitor monitor;
    CreateWindows();
    StandInWorker worker(*m_view, 150);
    ASSERT_TRUE(PumpUntil([&] { return worker.reports > 3; }));
    bool endedAtMonitorClose = false;
    monitor.onClose = [&] { endedAtMonitorClose = worker.Ended(); };
    if (c.quitWaiting)
        PostQuitMessage(7);

    HWND frame = m_frame->m_hWnd;
    for (const Message& m : c.messages)
        SendMessageW(frame, m.message, m.wParam, 0);

    EXPECT_EQ(CancelRequested, 1);
    EXPECT_TRUE(worker.Ended());
    EXPECT_EQ(monitor.closes > 0, c.frameGoes || c.messages[0].message == WM_QUERYENDSESSION);
    EXPECT_TRUE(monitor.closes == 0 || endedAtMonitorClose);
    EXPECT_EQ(IsWindow(frame) == FALSE, c.frameGoes);
    if (!IsWindow(frame))
        m_frame = nullptr;
    // The quit is still there for the program's loop.
    MSG quit;
    EXPECT_EQ(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE,
              c.quitWaiting || c.frameGoes);
}

INSTANTIATE_TEST_SUITE_P(Closes, EveryClose, ::testing::ValuesIn(kCloses), CaseName<CloseCase>);

namespace {

// A run that starts while a close waits for the last one: made from a timer
// that fires in the wait's message loop once the first worker has cleared its flags.
struct RunDuringTheWait {
    CVazarurView* view = nullptr;
    HANDLE firstCleared = nullptr;
    std::unique_ptr<StandInWorker> second;
};
RunDuringTheWait g_during;

void CALLBACK StartSecondRun(HWND, UINT, UINT_PTR timer, DWORD) {
    if (WaitForSingleObject(g_during.firstCleared, 0) != WAIT_OBJECT_0)
        return;
    KillTimer(nullptr, timer);
    CloseHandle(g_during.view->WorkerThread);
    g_during.second = std::make_unique<StandInWorker>(*g_during.view, 3000);
}

} // namespace

TEST_F(WindowTest, CloseWaitsForARunStartedDuringItsWait) {
    CreateWindows();
    HWND frame = m_frame->m_hWnd;
    auto first = std::make_unique<StandInWorker>(*m_view, 300);
    ASSERT_TRUE(PumpUntil([&] { return first->reports > 3; }));
    g_during.view = m_view;
    g_during.firstCleared = first->flagsCleared;
    SetTimer(nullptr, 0, 10, StartSecondRun);

    SendMessageW(frame, WM_CLOSE, 0, 0);

    EXPECT_TRUE(first->Ended());
    ASSERT_NE(g_during.second, nullptr);
    EXPECT_TRUE(g_during.second->Ended());
    EXPECT_FALSE(IsWindow(frame));
    m_frame = nullptr;
    g_during.second.reset();
}

namespace {

enum class Sender { EndingWorker, OtherThread };

struct ExitCase {
    const char* name;
    Sender sender;
    std::vector<Message> messages;
};

const ExitCase kExitCloses[] = {
    {"close from the ending worker", Sender::EndingWorker, {{WM_CLOSE, 0}}},
    {"close from another program", Sender::OtherThread, {{WM_CLOSE, 0}}},
    {"end of the session", Sender::OtherThread, {{WM_QUERYENDSESSION, 0}, {WM_ENDSESSION, TRUE}}},
};

class CloseDuringExit : public WindowTest, public ::testing::WithParamInterface<ExitCase> {};

} // namespace

TEST_P(CloseDuringExit, WaitsUntilTheSettingsAreSaved) {
    const ExitCase& c = GetParam();
    FakeMonitor monitor;
    CreateWindows();
    DeleteFileW(CurrentSetupIniPath);
    SetWindowPos(m_frame->m_hWnd, nullptr, 40, 50, 720, 480, SWP_NOZORDER | SWP_NOACTIVATE);
    HWND frame = m_frame->m_hWnd;
    StandInWorker worker(*m_view, 200);
    if (c.sender == Sender::EndingWorker)
        worker.closeTo = frame;
    ASSERT_TRUE(PumpUntil([&] { return worker.reports > 3; }));
    vexotest::TestThread closer;
    if (c.sender == Sender::OtherThread) {
        closer.Start([&] {
            WaitForSingleObject(worker.flagsCleared, 10000);
            for (const Message& m : c.messages)
                SendMessageW(frame, m.message, m.wParam, 0);
        });
    }

    m_view->SendMessage(WM_COMMAND, ID_TRAY_EXIT);

    EXPECT_TRUE(worker.Ended());
    EXPECT_TRUE(IsWindow(frame));
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Lang", L"LANG"), L"English");
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Pos", L"x"), L"40");
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Pos", L"cx"), L"720");
    PumpUntil([&] { return !IsWindow(frame); }, 5000);
    closer.Join();
    Pump();
    EXPECT_FALSE(IsWindow(frame));
    if (!IsWindow(frame))
        m_frame = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Closes, CloseDuringExit, ::testing::ValuesIn(kExitCloses),
                         CaseName<ExitCase>);

class NestedClose;

namespace {

HWND g_frameToClose = nullptr;
UINT g_close = WM_CLOSE;
WPARAM g_closeWParam = 0;
bool g_closeSent = false;
// Whether the ticked paths were saved when the close message returned.
bool g_savedAtReturn = false;

void SendTheClose() {
    g_closeSent = true;
    SendMessageW(g_frameToClose, g_close, g_closeWParam, 0);
    g_savedAtReturn = GetFileAttributesW(BackPathIniPath) != INVALID_FILE_ATTRIBUTES;
}

// Runs inside the menu's own loop: closes the frame, then the menu.
void CALLBACK CloseInMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    SendTheClose();
    EndMenu();
}

struct NestedCase {
    const char* name;
    UINT close;
    WPARAM closeWParam;
    // Opens a box or the menu; the close comes while it is open.
    void (*handle)(NestedClose& test);
    // What the handling does after the box, read once it has returned.
    bool (*finished)(NestedClose& test);
};

} // namespace

class NestedClose : public WindowTest, public ::testing::WithParamInterface<NestedCase> {
public:
    CMainFrame& Frame() { return *m_frame; }
    CVazarurView& View() { return *m_view; }
    void Send(BYTE disk, BYTE state) { SendButton(disk, state); }
    // The drive queries fail: every refresh shows boxes.
    void FailDriveQueries() { volumes['C']->openError = ERROR_FILE_NOT_FOUND; }
    // The driver hands out no handle: every refresh shows boxes, a removal's too.
    void FailDriverHandles() { driver.refuseHandle = true; }
    void SendForeign() {
        BYTE bytes[6] = {'V', 'E', 'X', 'A', 3, 0};
        COPYDATASTRUCT data = {0, sizeof(bytes), bytes};
        SendMessageW(m_frame->m_hWnd, WM_COPYDATA, 0, LPARAM(&data));
    }
};

namespace {

bool Shown(NestedClose& test) {
    return test.Frame().IsWindowVisible() != FALSE;
}
bool HiddenAfterRemoval(NestedClose& test) {
    return test.Frame().IsWindowVisible() == FALSE && RemovalSeen == 1;
}
bool NothingToSee(NestedClose&) {
    return true;
}
void ArrivalWithBoxes(NestedClose& test) {
    test.FailDriveQueries();
    test.Send(3, 0);
}

const NestedCase kNested[] = {
    {"arrival with a driver box", WM_CLOSE, 0, ArrivalWithBoxes, Shown},
    {"arrival with a driver box at the end of the session", WM_ENDSESSION, TRUE, ArrivalWithBoxes,
     Shown},
    {"removal with a driver box", WM_CLOSE, 0,
     [](NestedClose& test) {
         test.Frame().ShowWindow(SW_SHOW);
         test.FailDriverHandles();
         test.Send(3, 255);
     },
     HiddenAfterRemoval},
    {"press with nothing ticked", WM_CLOSE, 0,
     [](NestedClose& test) {
         test.View().Tree.SelectionList.clear();
         test.Send(3, 1);
     },
     Shown},
    {"message of another sender", WM_CLOSE, 0, [](NestedClose& test) { test.SendForeign(); },
     NothingToSee},
    {"refresh with a driver box", WM_CLOSE, 0,
     [](NestedClose& test) {
         test.FailDriveQueries();
         test.View().SendMessage(WM_COMMAND, IDC_REFRESH);
     },
     NothingToSee},
    {"the icon's menu", WM_CLOSE, 0,
     [](NestedClose& test) {
         SetTimer(nullptr, 0, 100, CloseInMenu);
         test.View().SendMessage(WM_TRAY_NOTIFY, 0, WM_RBUTTONDOWN);
     },
     NothingToSee},
};

} // namespace

TEST_P(NestedClose, IsCarriedOutAfterTheHandling) {
    const NestedCase& c = GetParam();
    CreateWindows();
    HWND frame = m_frame->m_hWnd;
    g_frameToClose = frame;
    g_close = c.close;
    g_closeWParam = c.closeWParam;
    g_closeSent = false;
    DeleteFileW(BackPathIniPath);
    TestApp().onBox = SendTheClose;

    c.handle(*this);

    EXPECT_TRUE(g_closeSent);
    // Windows may end the process once the end of the session is answered.
    EXPECT_TRUE(c.close != WM_ENDSESSION || g_savedAtReturn);
    ASSERT_TRUE(IsWindow(frame));
    EXPECT_TRUE(c.finished(*this));
    Pump();
    EXPECT_FALSE(IsWindow(frame));
    if (!IsWindow(frame))
        m_frame = nullptr;
}

INSTANTIATE_TEST_SUITE_P(Closes, NestedClose, ::testing::ValuesIn(kNested), CaseName<NestedCase>);

namespace {

HWND FrameWindow() {
    return FindWindowW(nullptr, kFrameTitle);
}

} // namespace

// A close that comes while a box of the window's set-up is open is carried
// out once the frame has been made.
TEST_F(WindowTest, CloseDuringTheSetUpsBoxWaitsForTheFrame) {
    CString pictures = GetProgramFolder(nullptr) + L"Pic";
    DeleteFileW(pictures + L"\\Banner01.bmp");
    bool closeSent = false;
    TestApp().onBox = [&] {
        closeSent = FrameWindow() != nullptr;
        SendMessageW(FrameWindow(), WM_CLOSE, 0, 0);
    };
    m_template = new CSingleDocTemplate(128, RUNTIME_CLASS(CWindowDoc), RUNTIME_CLASS(CMainFrame),
                                        RUNTIME_CLASS(CVazarurView));
    CDocument* document = m_template->OpenDocumentFile(nullptr);

    EXPECT_TRUE(closeSent);
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"Error:Load bitmap from file"});
    ASSERT_NE(document, nullptr);
    HWND frame = FrameWindow();
    ASSERT_NE(frame, nullptr);
    Pump();
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(FrameWindow(), nullptr);
}
