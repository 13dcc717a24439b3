// Button 1 and a backup run as the window shows it: the refusals, the log and
// the progress bar for a run on real files, and the summary of each ending.
#include "tests/backup/window/WindowFixture.h"
#include "tests/backup/integration/support/ProgramRunner.h"

#include "backup/worker/BackupWorker.h"
#include "sim/enclosure/EnclosureVolumes.h"

#include <shlobj.h>

#include <ctime>

using vexotest::HostTempFolder;
using vexotest::RemoveEmptyFoldersAbove;
using vexotest::RemoveTree;

namespace {

void Write(const std::wstring& path, const char* text) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, text, DWORD(strlen(text)), &written, nullptr);
    CloseHandle(file);
}

bool StartsWith(const std::wstring& text, const std::wstring& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

const std::wstring kEndLine(43, L'-');

// The last run's worker after its final report: it clears the failure mark
// when it is let go, or after a while.
HANDLE g_letGo = nullptr;
DWORD WINAPI EndingWorker(LPVOID) {
    WaitForSingleObject(g_letGo, 300);
    BackupFailed = 0;
    return 0;
}

// The log list of the window: as the summary begins, the last run's worker is
// let go and has ended.
WNDPROC g_logProc = nullptr;
HANDLE g_endingWorker = nullptr;
LRESULT CALLBACK LogBeforeSummary(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == LB_ADDSTRING && reinterpret_cast<const wchar_t*>(lParam) == kEndLine) {
        SetEvent(g_letGo);
        WaitForSingleObject(g_endingWorker, 5000);
    }
    return CallWindowProcW(g_logProc, hwnd, message, wParam, lParam);
}

} // namespace

TEST_F(WindowTest, PressWithNothingTickedShowsAndAsks) {
    CreateWindows();
    SendButton(3, 0);
    m_view->Tree.SelectionList.clear();
    SendButton(3, 1);
    EXPECT_TRUE(FrameVisible());
    EXPECT_EQ(Boxes(), std::vector<std::wstring>{L"Please Choice at least One Item ! "});
    EXPECT_EQ(BackupBusy, 0);
    EXPECT_EQ(m_view->Tree.Busy, 0);
    EXPECT_EQ(m_view->WorkerThread, nullptr);
    EXPECT_TRUE(LogLines().empty());
}

// Button 1 and the hidden "push" button alike.
TEST_F(WindowTest, PressOrPushWhileABackupRunsStartsNothing) {
    CreateWindows();
    SendButton(3, 0);
    m_view->Tree.SelectionList = {L"Z:\\tmp"};
    const struct {
        const char* name;
        std::function<void()> start;
    } ways[] = {{"press", [&] { SendButton(3, 1); }},
                {"push", [&] { m_view->SendMessage(WM_COMMAND, IDC_PUSH); }}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        m_view->StatusGroup.LogList.ResetContent();
        m_view->StatusGroup.LogList.AddString(L"earlier");
        BackupBusy = 1;
        way.start();
        EXPECT_EQ(LogLines(), std::vector<std::wstring>{L"earlier"});
        EXPECT_EQ(m_view->WorkerThread, nullptr);
        EXPECT_TRUE(Boxes().empty());
        BackupBusy = 0;
    }
    EXPECT_TRUE(FrameVisible());
}

TEST_F(WindowTest, PressWithoutTargetDriveIsRefusedWithALogLine) {
    CreateWindows();
    volumes['C']->openError = ERROR_FILE_NOT_FOUND; // no drive on the disk
    SendButton(3, 0);
    ASSERT_TRUE(TargetItems().empty());
    m_view->Tree.SelectionList = {L"Z:\\tmp"};
    SendButton(3, 1);
    EXPECT_EQ(LogLines(),
              (std::vector<std::wstring>{L"Preparing Copy Files....", kNoTargetDriveLine}));
    EXPECT_EQ(BackupBusy, 0);
    EXPECT_EQ(m_view->Tree.Busy, 0);
    EXPECT_EQ(m_view->WorkerThread, nullptr);
}

class BackupRunTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        // The sources lie on Z: (the build machine's files); C: is the backup disk.
        base = HostTempFolder() + L"\\vexo-window-" + std::to_wstring(GetCurrentProcessId());
        source = base + L"\\src";
        RemoveTree(base);
        CreateDirectoryW(base.c_str(), nullptr);
        CreateDirectoryW(source.c_str(), nullptr);
        CreateDirectoryW((source + L"\\sub").c_str(), nullptr);
        CreateDirectoryW((source + L"\\empty").c_str(), nullptr);
        Write(source + L"\\a.txt", "alpha");
        Write(source + L"\\sub\\b.txt", "beta");
        copies = L"C:\\VexoBRV\\Z" + source.substr(2);
    }
    void TearDown() override {
        WindowTest::TearDown();
        RemoveTree(base);
        RemoveTree(L"C:\\VexoBRV\\Z" + base.substr(2));
        RemoveEmptyFoldersAbove(L"C:\\VexoBRV\\Z" + base.substr(2), L"C:\\VexoBRV");
    }
    // Presses button 1 and handles messages until the run has ended.
    void RunBackup() {
        SendButton(3, 1);
        ASSERT_TRUE(PumpUntil([] { return BackupBusy == 0; }));
        WaitForSingleObject(m_view->WorkerThread, 10000);
        Pump();
    }

    // Held open without sharing, the source file cannot be read.
    HANDLE HoldUnreadable(const wchar_t* name) const {
        return CreateFileW((source + L"\\" + name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           0, nullptr);
    }

    std::wstring base, source, copies;
};

TEST_F(BackupRunTest, RunOnRealFilesLogsAndMovesTheBar) {
    CreateWindows();
    SendButton(3, 0);
    ASSERT_EQ(Text(IDC_TARGET_COMBO), L"C:\\");
    m_view->Tree.SelectionList = {source.c_str()};
    RunBackup();

    std::vector<std::wstring> lines = LogLines();
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], L"Preparing Copy Files....");
    EXPECT_EQ(lines[1], L"Total Files : 2");
    EXPECT_EQ(lines[2], L"Coping Files. Please wait....");
    EXPECT_EQ(lines[3], kEndLine);
    EXPECT_TRUE(StartsWith(lines[4], L"Completed! 00:00:")) << lines[4];
    // Two files copied; the empty folder made moves nothing.
    EXPECT_EQ(m_view->Progress.GetPos(), 2);
    EXPECT_EQ(GetFileAttributesW((copies + L"\\sub\\b.txt").c_str()) != INVALID_FILE_ATTRIBUTES,
              true);
    EXPECT_EQ(BackupBusy, 0);
    EXPECT_EQ(BackupFailed, 0);
    EXPECT_EQ(m_view->Tree.Busy, 0);
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(BackupRunTest, FailedFileIsListedAndTheSummarySaysSo) {
    CreateWindows();
    SendButton(3, 0);
    m_view->Tree.SelectionList = {source.c_str()};
    HANDLE held = HoldUnreadable(L"a.txt");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    RunBackup();
    CloseHandle(held);

    std::vector<std::wstring> lines = LogLines();
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[3], source + L"\\a.txt" + L"           Fail!");
    EXPECT_EQ(lines[4], kEndLine);
    EXPECT_EQ(lines[5], L"files Copied failed!");
    EXPECT_TRUE(StartsWith(lines[6], L"Total hours: 00, mins: 00, secs: 0")) << lines[6];
    EXPECT_EQ(m_view->Progress.GetPos(), 2);
    // The worker clears the mark after the summary.
    EXPECT_EQ(BackupFailed, 0);
}

// A log-off that another program refuses: the query closes the monitor only,
// the run goes on to its summary, and afterwards a press and an unplug are
// handled as before.
TEST_F(BackupRunTest, LogOffThatAnotherProgramRefusesKeepsTheRunAndWhatFollows) {
    FakeMonitor monitor;
    CreateWindows();
    SendButton(3, 0);
    m_view->Tree.SelectionList = {source.c_str()};
    // The worker waits for this thread's first answer, so the query finds it running.
    SendButton(3, 1);
    HWND frame = m_frame->m_hWnd;
    EXPECT_TRUE(SendMessageW(frame, WM_QUERYENDSESSION, 0, 0));
    EXPECT_EQ(CancelRequested, 0);
    EXPECT_EQ(monitor.closes, 1);
    SendMessageW(frame, WM_ENDSESSION, FALSE, 0);
    ASSERT_TRUE(IsWindow(frame));
    ASSERT_TRUE(PumpUntil([] { return BackupBusy == 0; }));
    std::vector<std::wstring> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(StartsWith(lines.back(), L"Completed! 00:00:")) << lines.back();
    EXPECT_EQ(GetFileAttributesW((copies + L"\\sub\\b.txt").c_str()) != INVALID_FILE_ATTRIBUTES,
              true);

    DeleteFileW((copies + L"\\sub\\b.txt").c_str());
    RunBackup();
    lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(StartsWith(lines.back(), L"Completed! 00:00:")) << lines.back();
    EXPECT_EQ(GetFileAttributesW((copies + L"\\sub\\b.txt").c_str()) != INVALID_FILE_ATTRIBUTES,
              true);

    volumes['C']->openError = ERROR_FILE_NOT_FOUND;
    SendButton(3, 255);
    EXPECT_FALSE(FrameVisible());
    EXPECT_TRUE(TargetItems().empty());
    EXPECT_EQ(monitor.closes, 1);
}

TEST_F(WindowTest, ReportsMoveTheBarAndListFailuresOnly) {
    CreateWindows();
    m_view->Progress.SetRange(0, 10);
    m_view->Progress.SetStep(1);
    // A report may stand for several items in a row (all copied or unchanged,
    // or all folders made); a failed item comes alone.
    const struct {
        int result;
        int count;
        int steps;
        bool line;
    } cases[] = {{REPORT_COPIED, 1, 1, false},      {REPORT_UNCHANGED, 1, 1, false},
                 {REPORT_FOLDER_MADE, 1, 0, false}, {REPORT_FAILED, 1, 1, true},
                 {REPORT_COPIED, 4, 4, false},      {REPORT_UNCHANGED, 3, 3, false},
                 {REPORT_FOLDER_MADE, 2, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.result << " x " << c.count);
        m_view->Progress.SetPos(0);
        m_view->StatusGroup.LogList.ResetContent();
        BackupFailed = 0;
        BackupReport report;
        report.Index = 3;
        report.Path = L"Z:\\x.txt";
        report.Result = c.result;
        report.Count = c.count;
        EXPECT_EQ(m_view->SendMessage(WM_BACKUP_REPORT, WPARAM(&report)), 1);
        EXPECT_EQ(m_view->Progress.GetPos(), c.steps);
        EXPECT_EQ(LogLines().size(), c.line ? 1u : 0u);
        EXPECT_EQ(BackupFailed, c.line ? 1 : 0);
    }
    BackupFailed = 0;

    // Steps that reach or pass the end of the range move the bar as that many
    // StepIts do (past the end it starts over).
    for (int start : {6, 7, 8}) {
        SCOPED_TRACE(start);
        m_view->Progress.SetPos(start);
        for (int i = 0; i < 4; ++i)
            m_view->Progress.StepIt();
        const int expected = m_view->Progress.GetPos();
        m_view->Progress.SetPos(start);
        BackupReport report;
        report.Index = 9;
        report.Result = REPORT_COPIED;
        report.Count = 4;
        m_view->SendMessage(WM_BACKUP_REPORT, WPARAM(&report));
        EXPECT_EQ(m_view->Progress.GetPos(), expected);
    }
}

// The bar is stepped without its own repaint: a shown bar stays shown and a
// hidden one hidden, and each steps as before.
TEST_F(WindowTest, ReportsKeepTheBarShownOrHidden) {
    CreateWindows();
    m_view->Progress.SetRange(0, 10);
    m_view->Progress.SetStep(1);
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown);
        m_view->Progress.SetPos(0);
        m_view->Progress.ShowWindow(shown ? SW_SHOW : SW_HIDE);
        BackupReport report;
        report.Result = REPORT_COPIED;
        for (int i = 0; i < 3; ++i)
            m_view->SendMessage(WM_BACKUP_REPORT, WPARAM(&report));
        EXPECT_EQ(m_view->Progress.GetPos(), 3);
        EXPECT_EQ((m_view->Progress.GetStyle() & WS_VISIBLE) != 0, shown);
    }
    m_view->Progress.ShowWindow(SW_SHOW);
}

// A step is repainted when it changes the filled part of the bar, or when a
// repaint was due anyway; other steps leave the bar as painted.
TEST_F(WindowTest, ReportsRepaintTheBarOnlyWhenItsFillChanges) {
    CreateWindows();
    m_frame->ShowWindow(SW_SHOW);
    HWND bar = m_view->Progress.m_hWnd;
    const struct {
        const char* name;
        int range; // a step of 1 in this range
        bool due;  // a repaint was due before the step
        bool repaint;
    } cases[] = {{"fill grows", 10, false, true},
                 {"fill stays", 1000, false, false},
                 {"fill stays, repaint due", 1000, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_view->Progress.SetRange(0, static_cast<short>(c.range));
        m_view->Progress.SetStep(1);
        m_view->Progress.SetPos(0);
        UpdateWindow(m_frame->m_hWnd);
        ValidateRect(bar, nullptr);
        if (c.due)
            InvalidateRect(bar, nullptr, TRUE);
        BackupReport report;
        report.Result = REPORT_COPIED;
        m_view->SendMessage(WM_BACKUP_REPORT, WPARAM(&report));
        EXPECT_EQ(m_view->Progress.GetPos(), 1);
        EXPECT_EQ(GetUpdateRect(bar, nullptr, FALSE) != FALSE, c.repaint);
    }
}

TEST_F(WindowTest, SummaryShowsHoursWithinTheLastDay) {
    CreateWindows();
    BackupReport last;
    last.Finished = 1;
    const struct {
        int failed;
        LRESULT result;
        const wchar_t* prefix;
    } cases[] = {{0, 1, L"Completed! 01:01:0"}, {1, 0, L"Total hours: 01, mins: 01, secs: 0"}};
    for (const auto& c : cases) {
        m_view->StatusGroup.LogList.ResetContent();
        BackupFailed = c.failed;
        // A day, an hour, a minute and a second ago.
        BackupStartTime = SecondsSince1970() - (24 * 3600 + 3600 + 61);
        EXPECT_EQ(m_view->SendMessage(WM_BACKUP_REPORT, WPARAM(&last)), c.result);
        std::vector<std::wstring> lines = LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(StartsWith(lines.back(), c.prefix)) << lines.back();
    }
    BackupFailed = 0;
}

TEST_F(BackupRunTest, LastStoresOfThePreviousRunCannotHideAFailure) {
    CreateWindows();
    SendButton(3, 0);
    m_view->Tree.SelectionList = {source.c_str()};
    HANDLE held = HoldUnreadable(L"a.txt");
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The previous run has cleared BackupBusy; its thread is still ending.
    g_letGo = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    g_endingWorker = CreateThread(nullptr, 0, EndingWorker, nullptr, 0, nullptr);
    HANDLE own = nullptr;
    DuplicateHandle(GetCurrentProcess(), g_endingWorker, GetCurrentProcess(), &own, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    m_view->WorkerThread = own;
    HWND log = m_view->StatusGroup.LogList.m_hWnd;
    g_logProc = WNDPROC(SetWindowLongPtrW(log, GWLP_WNDPROC, LONG_PTR(LogBeforeSummary)));

    RunBackup();
    CloseHandle(held);
    SetWindowLongPtrW(log, GWLP_WNDPROC, LONG_PTR(g_logProc));
    CloseHandle(g_endingWorker);
    CloseHandle(g_letGo);

    std::vector<std::wstring> lines = LogLines();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], L"files Copied failed!");
}

// The documents folders, which the shell need not list below My Computer
// (Wine does not, and holds their profiles folder back below C:), are ticked
// there and copied from their real paths to the enclosure's drive V:.
TEST_F(WindowTest, DocumentsFoldersAreTickedBelowMyComputerAndBackedUp) {
    ASSERT_TRUE(vexo::sim::MountVolume('V', L""));
    AddVolume('C', 0, 3);
    AddVolume('V', 3, 7);
    CreateWindows();
    SendButton(3, 0);
    ASSERT_EQ(TargetItems(), std::vector<std::wstring>{L"V:\\"});

    CBrowserTree& tree = m_view->Tree;
    std::vector<std::wstring> sources;
    for (int csidl : {CSIDL_PERSONAL, CSIDL_COMMON_DOCUMENTS}) {
        wchar_t folder[MAX_PATH] = {};
        ASSERT_TRUE(
            SUCCEEDED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, folder)));
        HTREEITEM item = nullptr;
        for (HTREEITEM child = tree.GetChildItem(tree.GetRootItem()); child && !item;
             child = tree.GetNextSiblingItem(child))
            if (CString(tree.GetItemRecord(child)->Path) == folder)
                item = child;
        ASSERT_NE(item, nullptr) << folder << " is not below My Computer";
        EXPECT_EQ(tree.GetStateImage(item), CHECK_UNTICKED);
        tree.ToggleCheck(item);
        EXPECT_EQ(tree.GetStateImage(item), CHECK_TICKED);
        std::wstring source =
            std::wstring(folder) + L"\\vexo-documents-" + std::to_wstring(GetCurrentProcessId());
        Write(source, "in the documents");
        sources.push_back(source);
    }
    EXPECT_EQ(tree.SelectionList.size(), 2u);

    SendButton(3, 1);
    ASSERT_TRUE(PumpUntil([] { return BackupBusy == 0; }));
    WaitForSingleObject(m_view->WorkerThread, 10000);
    Pump();
    for (const std::wstring& source : sources) {
        // V:\VexoBRV\ and the source without its drive colon.
        std::wstring copy = L"V:\\VexoBRV\\" + source.substr(0, 1) + source.substr(2);
        HANDLE file = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        EXPECT_NE(file, INVALID_HANDLE_VALUE) << copy;
        char text[32] = {};
        DWORD read = 0;
        ReadFile(file, text, sizeof(text) - 1, &read, nullptr);
        CloseHandle(file);
        EXPECT_STREQ(text, "in the documents") << copy;
        DeleteFileW(source.c_str());
    }
    std::vector<std::wstring> lines = LogLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(StartsWith(lines.back(), L"Completed! 00:00:")) << lines.back();
    RemoveTree(L"V:\\VexoBRV");
    vexo::sim::UnmountVolume('V', L"");
}
