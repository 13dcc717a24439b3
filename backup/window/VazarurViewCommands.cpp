// What the backup window does at run time: the frame's messages, the
// notification icon and its menu, the buttons, the start of a backup and the
// worker's reports in the log and the progress bar.
#include "backup/window/VazarurView.h"

#include <dbt.h>
#include <shellapi.h>

#include "backup/worker/BackupWorker.h"
#include "backup/settings/ProgramState.h"
#include "backup/settings/Settings.h"
#include "backup/window/TargetDrives.h"
#include "platform/seam/DeviceSeam.h"

namespace {

const int kLogExtent = 2000;
const wchar_t kFailedSuffix[] = L"           Fail!";
const wchar_t kEndLine[] = L"-------------------------------------------";

// Handles the waiting messages; a quit is taken out and noted.
void DispatchWaiting(bool* quit, int* exitCode) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            *quit = true;
            *exitCode = static_cast<int>(msg.wParam);
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

CString WindowText(HWND window) {
    int length = GetWindowTextLengthW(window);
    if (length <= 0)
        return CString();
    std::vector<wchar_t> text(static_cast<size_t>(length) + 1);
    int got = GetWindowTextW(window, text.data(), length + 1);
    return CString(text.data(), got > 0 ? got : 0);
}

// A span of seconds as hours within a day, minutes and seconds, each two digits.
CString FormatSpan(LPCWSTR format, int64_t seconds) {
    if (seconds < 0)
        seconds = 0;
    const int hours = static_cast<int>((seconds / 3600) % 24);
    const int minutes = static_cast<int>((seconds / 60) % 60);
    const int secs = static_cast<int>(seconds % 60);
    CString text;
    text.Format(format, hours, minutes, secs);
    return text;
}

// The width in pixels of the bar's filled part at the position.
int FilledWidth(HWND bar, int position) {
    PBRANGE range = {};
    ::SendMessageW(bar, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    RECT client = {};
    GetClientRect(bar, &client);
    if (range.iHigh <= range.iLow)
        return 0;
    return MulDiv(client.right - client.left, position - range.iLow, range.iHigh - range.iLow);
}

// StepIt, the given number of times. Each step invalidates the bar, which
// under Wine goes to the server: the steps after the first that stay within
// the range are made as one (a step past the end starts the bar over, so
// those are made one by one).
void StepTimes(CProgressCtrl& bar, int steps) {
    if (steps <= 0)
        return;
    const int before = bar.StepIt();
    const int after = bar.GetPos();
    const int step = after - before;
    PBRANGE range = {};
    ::SendMessageW(bar.m_hWnd, PBM_GETRANGE, FALSE, reinterpret_cast<LPARAM>(&range));
    const int rest = steps - 1;
    if (step > 0 && rest > 0 && rest <= (range.iHigh - after) / step) {
        bar.SetPos(after + rest * step);
        return;
    }
    for (int i = 0; i < rest; ++i)
        bar.StepIt();
}

// StepIt, the given number of times, without the bar's own repaint at every
// step, which under Wine costs more than the copy of a small file: the bar is
// repainted, at its next paint, only when the steps change its filled part or
// a repaint was still due.
void StepBar(CProgressCtrl& bar, int steps) {
    HWND window = bar.m_hWnd;
    if (!(GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE)) {
        StepTimes(bar, steps);
        return;
    }
    const bool due = GetUpdateRect(window, nullptr, FALSE) != FALSE;
    const int before = bar.GetPos();
    bar.SendMessage(WM_SETREDRAW, FALSE);
    StepTimes(bar, steps);
    bar.SendMessage(WM_SETREDRAW, TRUE);
    if (due || FilledWidth(window, bar.GetPos()) != FilledWidth(window, before))
        InvalidateRect(window, nullptr, TRUE);
}

} // namespace

LRESULT CVazarurView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_GETFONT:
        // The settings give the labels and the language box this font.
        return reinterpret_cast<LRESULT>(static_cast<HFONT>(Font9));
    case WM_TRAY_NOTIFY:
        OnTrayNotify(static_cast<UINT>(lParam));
        break;
    case WM_DISK_REMOVED:
        OnDiskRemoved();
        break;
    case WM_DISK_ARRIVED:
        OnDiskArrived();
        break;
    case WM_BUTTON_PRESSED:
        OnButtonPressed();
        break;
    case WM_DEVICE_CHANGED:
        OnDeviceChanged(reinterpret_cast<const DeviceChangeRecord*>(wParam));
        break;
    case WM_LANGUAGE_CHANGED:
        OnLanguageChanged();
        break;
    default:
        break;
    }
    return CView::WindowProc(message, wParam, lParam);
}

void CVazarurView::ShowFrame(int nCmdShow) {
    if (CFrameWnd* frame = GetParentFrame())
        frame->ShowWindow(nCmdShow);
}

BOOL CVazarurView::ShowTrayIcon(DWORD operation) {
    NOTIFYICONDATAW data = {};
    static_assert(sizeof(data) == 952, "notification icon data of the shell 5 layout");
    data.cbSize = sizeof(data);
    data.hWnd = m_hWnd;
    data.uID = 0;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_TRAY_NOTIFY;
    data.hIcon =
        static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TRAY_ICON),
                                      IMAGE_ICON, 16, 16, LR_DEFAULTCOLOR));
    lstrcpynW(data.szTip, kTrayTip, ARRAYSIZE(data.szTip));
    BOOL result = Shell_NotifyIconW(operation, &data);
    if (data.hIcon)
        DestroyIcon(data.hIcon);
    return result;
}

void CVazarurView::OnTrayNotify(UINT mouseMessage) {
    if (mouseMessage == WM_RBUTTONDOWN) {
        // The menu handles messages until a choice: a close waits for the end.
        CMainFrame::CloseHold hold(MainFrame());
        HMENU menu = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_TRAY_MENU));
        if (!menu)
            return;
        if (HMENU popup = GetSubMenu(menu, 0)) {
            POINT cursor = {};
            GetCursorPos(&cursor);
            SetForegroundWindow(m_hWnd);
            TrackPopupMenu(popup, TPM_RIGHTBUTTON, cursor.x, cursor.y, 0, m_hWnd, nullptr);
        }
        DestroyMenu(menu);
    } else if (mouseMessage == WM_LBUTTONDOWN) {
        SetForegroundWindow(m_hWnd);
        ShowFrame(SW_SHOW);
    }
}

void CVazarurView::OnDiskRemoved() {
    ShowTrayIcon(NIM_DELETE);
    RemovalSeen = 1;
    // The removed disk's letters may linger, listed or not: a volume the driver
    // refuses is left out without a box, which would hold the monitor's
    // message and with it every enclosure's buttons.
    MarkDrivesGoing();
    RefreshTargets();
    ShowFrame(SW_HIDE);
}

void CVazarurView::OnDiskArrived() {
    ShowTrayIcon(NIM_ADD);
    // Windows needs a moment to mount the new disk's volumes.
    vexo::Devices().Sleep(kArrivalWaitMs);
    RefreshTargets();
    Tree.RebuildTree();
    ShowFrame(SW_SHOW);
}

void CVazarurView::OnButtonPressed() {
    if (BackupBusy != 0)
        return;
    // A press on another enclosure than the one whose drives are listed: its own
    // drives are listed first, so that the copies go to the disk that was pressed.
    // So are they when none was listed: a volume may come after the arrival's wait.
    if (ReportedDiskNumber != TargetsDiskNumber || TargetDriveList.empty())
        RefreshTargets();
    StartBackup();
}

void CVazarurView::RefreshTargets() {
    RefreshTargetDrives(TargetGroup.TargetCombo, Font9);
    TargetsDiskNumber = ReportedDiskNumber;
}

void CVazarurView::OnDeviceChanged(const DeviceChangeRecord* record) {
    if (record && record->EventType == DBT_DEVICEREMOVECOMPLETE)
        DropRemovedVolumes(Tree, record->Data);
}

void CVazarurView::OnLanguageChanged() {
    ApplyLanguage(*this, WindowText(LanguageGroup.LanguageCombo));
}

void CVazarurView::AddLogLine(LPCWSTR line) {
    StatusGroup.LogList.AddString(line);
}

void CVazarurView::CloseWorkerThread() {
    if (WorkerThread) {
        CloseHandle(WorkerThread);
        WorkerThread = nullptr;
    }
}

void CVazarurView::StartBackup() {
    // Changes that waited for the last run are made before its list is read.
    Tree.ApplyDeferredRemovals();
    if (Tree.SelectionList.empty()) {
        AfxMessageBox(kNothingTickedText, MB_OK);
        return;
    }
    // The last run's worker has sent its final report; its last stores of the
    // flags come before this run's.
    if (WorkerThread && BackupBusy == 0)
        WaitForSingleObject(WorkerThread, INFINITE);
    CloseWorkerThread();
    Tree.Busy = 1;
    StatusGroup.LogList.ResetContent();
    AddLogLine(kPreparingLine);
    BackupBusy = 1;
    BackupFailed = 0;
    // A stop asked for an end of the session that did not come is not this run's.
    CancelRequested = 0;
    auto* args = new BackupThreadArgs{m_hWnd, &Tree, TargetGroup.TargetCombo.m_hWnd};
    // Without a target drive or a thread, the flags are cleared again.
    if (StartBackupThread(args, &WorkerThread) == BackupStart::NoTargetDrive)
        AddLogLine(kNoTargetDriveLine);
}

void CVazarurView::OnPush() {
    // As a press: a second worker on the same lists is never started.
    if (BackupBusy != 0)
        return;
    StartBackup();
}

void CVazarurView::OnShowUI() {
    if (Caption.AboutBox.m_hWnd && Caption.AboutBox.IsWindowVisible())
        Caption.AboutBox.ShowWindow(SW_HIDE);
    ShowFrame(SW_SHOW);
}

void CVazarurView::OnAbout() {
    if (Caption.AboutBox.m_hWnd)
        Caption.AboutBox.ShowWindow(SW_SHOW);
}

void CVazarurView::OnRefresh() {
    // The drive queries' boxes handle messages: a close waits for the end.
    CMainFrame::CloseHold hold(MainFrame());
    RefreshTargets();
    Tree.RebuildTree();
}

CMainFrame* CVazarurView::MainFrame() const {
    return dynamic_cast<CMainFrame*>(GetParentFrame());
}

void CVazarurView::OnExit() {
    CMainFrame* frame = MainFrame();
    // A close that comes meanwhile waits until the settings are saved.
    CMainFrame::CloseHold hold(frame);
    CMainFrame::CloseMonitor();
    StopWorker();
    CloseWorkerThread();
    SaveWindowState(*this);
    if (frame)
        frame->PostMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
}

void CVazarurView::StopWorker() {
    // A run that starts while one is waited for is stopped and waited for too.
    while (WorkerThread && WaitForSingleObject(WorkerThread, 0) == WAIT_TIMEOUT) {
        CancelRequested = 1;
        // A handle of the wait's own: a new run closes WorkerThread.
        HANDLE process = GetCurrentProcess();
        HANDLE own = nullptr;
        if (!DuplicateHandle(process, WorkerThread, process, &own, 0, FALSE,
                             DUPLICATE_SAME_ACCESS)) {
            WaitWithMessagePump(WorkerThread);
            return;
        }
        WaitWithMessagePump(own);
        CloseHandle(own);
    }
}

void CVazarurView::SaveForClose() {
    if (Tree.m_hWnd)
        Tree.SaveSelection();
}

void CVazarurView::PumpMessages() {
    bool quit = false;
    int exitCode = 0;
    DispatchWaiting(&quit, &exitCode);
    if (quit)
        PostQuitMessage(exitCode);
}

void CVazarurView::WaitWithMessagePump(HANDLE handle) {
    bool quit = false;
    int exitCode = 0;
    for (;;) {
        DWORD result = MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_ALLINPUT);
        if (result == WAIT_OBJECT_0)
            break;
        DispatchWaiting(&quit, &exitCode);
        if (result == WAIT_FAILED)
            break;
    }
    if (quit)
        PostQuitMessage(exitCode);
}

LRESULT CVazarurView::OnBackupStart(WPARAM wParam, LPARAM) {
    StatusGroup.LogList.SendMessage(LB_SETHORIZONTALEXTENT, kLogExtent);
    CString line;
    line.Format(L"Total Files : %d", *reinterpret_cast<const int*>(wParam));
    AddLogLine(line);
    AddLogLine(L"Coping Files. Please wait....");
    return 1;
}

LRESULT CVazarurView::OnBackupReport(WPARAM wParam, LPARAM) {
    const auto& report = *reinterpret_cast<const BackupReport*>(wParam);
    CListBox& log = StatusGroup.LogList;
    if (report.Finished == 0) {
        // The report may stand for several items; the first of them is item 0.
        if (report.Index - report.Count + 1 <= 0)
            log.SendMessage(LB_SETHORIZONTALEXTENT, kLogExtent);
        if (report.Result == REPORT_COPIED || report.Result == REPORT_UNCHANGED) {
            StepBar(Progress, report.Count);
        } else if (report.Result == REPORT_FAILED) {
            StepBar(Progress, 1);
            AddLogLine(report.Path + kFailedSuffix);
            log.SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(report.Index));
            BackupFailed = 1;
        }
        return 1;
    }
    AddLogLine(kEndLine);
    const int64_t span = SecondsSince1970() - BackupStartTime;
    if (BackupFailed == 0) {
        AddLogLine(FormatSpan(L"Completed! %02d:%02d:%02d", span));
        log.SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(report.Index));
        return 1;
    }
    AddLogLine(L"files Copied failed!");
    AddLogLine(FormatSpan(L"Total hours: %02d, mins: %02d, secs: %02d", span));
    log.SendMessage(LB_SETTOPINDEX, static_cast<WPARAM>(report.Index));
    return 0;
}

void CVazarurView::OnLButtonDown(UINT flags, POINT point) {
    CView::OnLButtonDown(flags, point);
    DragParentFrame(*this, point);
}

void CVazarurView::OnDestroy() {
    CView::OnDestroy();
    ShowTrayIcon(NIM_DELETE);
}
