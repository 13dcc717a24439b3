#include "backup/frame/MainFrame.h"

#include "backup/frame/BackupMessages.h"
#include "backup/settings/ProgramState.h"
#include "backup/window/VazarurView.h"
#include "platform/seam/DeviceSeam.h"

#include <shellapi.h>
#include <algorithm>
#include <cstring>

namespace {

// How often, and how long at most, a new start of the monitor waits for the old one to end.
const UINT_PTR kMonitorRestartTimer = 1;
const UINT kMonitorCheckMs = 100;
const DWORD kMonitorEndWaitMs = 30000;

} // namespace

IMPLEMENT_DYNCREATE(CMainFrame)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
ON_WM_CREATE()
ON_WM_COPYDATA()
ON_WM_DEVICECHANGE()
ON_WM_SYSCOMMAND()
ON_WM_SHOWWINDOW()
ON_WM_GETMINMAXINFO()
ON_WM_NCLBUTTONDOWN()
ON_WM_NCMOUSEMOVE()
ON_WM_NCLBUTTONUP()
ON_WM_SIZE()
ON_WM_CLOSE()
ON_WM_QUERYENDSESSION()
ON_WM_ENDSESSION()
ON_WM_TIMER()
ON_MESSAGE(WM_CREATION_DONE, OnCreationDone)
END_MESSAGE_MAP()

CMainFrame::~CMainFrame() {
    CloseMonitor();
}

bool CMainFrame::CloseMonitor() {
    HWND monitor = FindWindowW(nullptr, kMonitorTitle);
    if (!monitor)
        return false;
    ::SendMessageW(monitor, WM_CLOSE, 0, 0);
    return true;
}

BOOL CMainFrame::PreCreateWindow(CREATESTRUCT& cs) {
    if (!CFrameWnd::PreCreateWindow(cs))
        return FALSE;
    cs.style &= ~static_cast<LONG>(FWS_ADDTOTITLE);
    cs.cx = 529;
    cs.cy = 541;
    cs.lpszName = kFrameTitle;
    return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCT cs) {
    // The view's set-up shows boxes that handle messages: a close waits for its
    // end, and the monitor's messages wait until the frame has been made.
    CloseHold hold(this);
    m_holdButtonMessages = true;
    // The view, and with it the settings and the program folder, exist after this.
    if (CFrameWnd::OnCreate(cs) == -1)
        return -1;
    SetMenu(m_hWnd, nullptr);
    DeleteMenu(GetSystemMenu(m_hWnd, FALSE), SC_CLOSE, MF_BYCOMMAND);
    SetWindowLongW(m_hWnd, GWL_STYLE, GetStyle() & ~WS_CAPTION);
    SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    StartMonitor();
    PostMessage(WM_CREATION_DONE);
    return 0;
}

LRESULT CMainFrame::OnCreationDone(WPARAM, LPARAM) {
    m_holdButtonMessages = false;
    // One that comes while these are handled joins them.
    while (!m_heldButtonMessages.empty()) {
        std::vector<BYTE> bytes = std::move(m_heldButtonMessages.front());
        m_heldButtonMessages.pop_front();
        COPYDATASTRUCT data = {0, static_cast<DWORD>(bytes.size()),
                               bytes.empty() ? nullptr : bytes.data()};
        HandleButtonMessage(&data);
    }
    return 0;
}

void CMainFrame::StartMonitor() {
    // A monitor that cannot be started is not reported.
    CString monitor = ProgramFolder + L"Tamberlo.exe";
    ShellExecuteW(nullptr, L"open", monitor, nullptr, ProgramFolder, SW_HIDE);
}

void CMainFrame::StartMonitorWhenTheOldOneHasEnded() {
    // The old monitor's window goes only at the end of its teardown.
    m_monitorRestartPending = true;
    m_monitorRestartSince = vexo::Devices().GetTickCount();
    SetTimer(kMonitorRestartTimer, kMonitorCheckMs, nullptr);
    OnTimer(kMonitorRestartTimer); // at once when it has ended already
}

void CMainFrame::OnTimer(UINT_PTR id) {
    if (id != kMonitorRestartTimer) {
        CFrameWnd::OnTimer(id);
        return;
    }
    if (!m_monitorRestartPending)
        return;
    if (FindWindowW(nullptr, kMonitorTitle) &&
        vexo::Devices().GetTickCount() - m_monitorRestartSince < kMonitorEndWaitMs)
        return;
    m_monitorRestartPending = false;
    KillTimer(kMonitorRestartTimer);
    StartMonitor();
}

void CMainFrame::ActivateFrame(int nCmdShow) {
    if (FirstActivation) {
        FirstActivation = 0;
        nCmdShow = SW_HIDE;
    }
    CFrameWnd::ActivateFrame(nCmdShow);
}

void CMainFrame::RefuseButtonMessage() {
    // The sender stays blocked until the box is closed.
    AfxMessageBox(L"Not Correct ID", MB_OK);
}

BOOL CMainFrame::OnCopyData(HWND, COPYDATASTRUCT* data) {
    // A held message's sender gets its answer now.
    if (m_holdButtonMessages || !m_heldButtonMessages.empty())
        HoldButtonMessage(data);
    else
        HandleButtonMessage(data);
    return static_cast<BOOL>(Default());
}

void CMainFrame::HoldButtonMessage(const COPYDATASTRUCT* data) {
    // Only the first bytes are read; a shorter block is refused as it was.
    std::vector<BYTE> bytes;
    if (data && data->lpData) {
        const BYTE* first = static_cast<const BYTE*>(data->lpData);
        bytes.assign(first, first + std::min<DWORD>(data->cbData, sizeof(ButtonMessage)));
    }
    m_heldButtonMessages.push_back(std::move(bytes));
}

void CMainFrame::HandleButtonMessage(const COPYDATASTRUCT* data) {
    // Its boxes and the view's reactions handle messages: a close waits for the end.
    CloseHold hold(this);
    if (!data || !data->lpData || data->cbData < sizeof(ButtonMessage)) {
        RefuseButtonMessage();
        return;
    }
    ButtonMessage message;
    std::memcpy(&message, data->lpData, sizeof(message));
    if (std::memcmp(message.Magic, kButtonMagic, sizeof(message.Magic)) != 0) {
        RefuseButtonMessage();
        return;
    }
    BYTE state = message.State;
    // A second instance's show request names no disk: the target drives stay
    // those of the disk that reported last.
    if (!IsShowRequest(message))
        ReportedDiskNumber = message.DiskNumber;
    if (state == kStateRemoved) {
        DiskPresent = 0;
        ::SendMessageW(ViewWindow, WM_DISK_REMOVED, 0, 0);
    } else if (state == kStateArrived) {
        DiskPresent = 1;
        ::SendMessageW(ViewWindow, WM_DISK_ARRIVED, 0, 0);
    } else if (IsShowRequest(message)) {
        if (DiskPresent == 1)
            ShowWindow(SW_SHOW);
    } else if ((state & 0x01) && !(state & kLongPressBit)) {
        ShowWindow(SW_SHOW);
        ::SendMessageW(ViewWindow, WM_BUTTON_PRESSED, 0, 0);
    }
}

BOOL CMainFrame::OnDeviceChange(UINT eventType, DWORD_PTR data) {
    DeviceChangeRecord record = {data, eventType};
    ::SendMessageW(ViewWindow, WM_DEVICE_CHANGED, reinterpret_cast<WPARAM>(&record), 0);
    return TRUE; // a removal is never vetoed
}

void CMainFrame::OnSysCommand(UINT id, LPARAM lParam) {
    if (id == SC_MINIMIZE) {
        ShowWindow(SW_HIDE);
        return;
    }
    CFrameWnd::OnSysCommand(id, lParam);
}

void CMainFrame::OnShowWindow(BOOL show, UINT status) {
    CFrameWnd::OnShowWindow(show, status);
    if (show && m_maximizeWhenShown) {
        m_maximizeWhenShown = false;
        PostMessage(WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    }
}

void CMainFrame::OnGetMinMaxInfo(MINMAXINFO* info) {
    info->ptMinTrackSize.x = 640;
    info->ptMinTrackSize.y = 400;
    RECT work;
    if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0)) {
        info->ptMaxPosition.x = work.left;
        info->ptMaxPosition.y = work.top;
        info->ptMaxSize.x = work.right - work.left;
        info->ptMaxSize.y = work.bottom - work.top;
    }
    CFrameWnd::OnGetMinMaxInfo(info);
}

bool CMainFrame::SwallowWhileMaximized() {
    if (!IsZoomed())
        return false;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return true;
}

void CMainFrame::OnNcLButtonDown(UINT hitTest, POINT point) {
    if (!SwallowWhileMaximized())
        CFrameWnd::OnNcLButtonDown(hitTest, point);
}

void CMainFrame::OnNcMouseMove(UINT hitTest, POINT point) {
    if (!SwallowWhileMaximized())
        CFrameWnd::OnNcMouseMove(hitTest, point);
}

void CMainFrame::OnNcLButtonUp(UINT hitTest, POINT point) {
    if (!SwallowWhileMaximized())
        CFrameWnd::OnNcLButtonUp(hitTest, point);
}

void CMainFrame::OnSize(UINT type, int cx, int cy) {
    CFrameWnd::OnSize(type, cx, cy);
    if (!CaptionWindow)
        return;
    if (type == SIZE_MAXIMIZED)
        ::SendMessageW(CaptionWindow, WM_FRAME_MAXIMIZED, 0, 0);
    else if (type == SIZE_RESTORED)
        ::SendMessageW(CaptionWindow, WM_FRAME_RESTORED, 0, 0);
}

CMainFrame::CloseHold::CloseHold(CMainFrame* frame) : m_frame(frame) {
    if (m_frame)
        ++m_frame->m_closeHolds;
}

CMainFrame::CloseHold::~CloseHold() {
    if (!m_frame || --m_frame->m_closeHolds > 0 || !m_frame->m_closeHeld)
        return;
    m_frame->m_closeHeld = false;
    m_frame->PostMessage(WM_CLOSE);
}

CVazarurView* CMainFrame::View() {
    return dynamic_cast<CVazarurView*>(GetActiveView());
}

void CMainFrame::StopWorker() {
    if (CVazarurView* view = View())
        view->StopWorker();
}

bool CMainFrame::ReadyToClose() {
    if (m_closeHolds > 0) {
        m_closeHeld = true;
        return false;
    }
    // A close that comes while the worker is waited for is this one.
    ++m_closeHolds;
    StopWorker();
    --m_closeHolds;
    m_closeHeld = false;
    return true;
}

void CMainFrame::OnClose() {
    if (ReadyToClose())
        CFrameWnd::OnClose();
}

BOOL CMainFrame::OnQueryEndSession() {
    if (!CFrameWnd::OnQueryEndSession())
        return FALSE;
    // Another program may still refuse the log-off: a run goes on. A monitor
    // that waits to be started again counts as closed.
    if (CloseMonitor() || m_monitorRestartPending)
        m_monitorClosedForSession = true;
    m_monitorRestartPending = false;
    KillTimer(kMonitorRestartTimer);
    return TRUE;
}

void CMainFrame::OnEndSession(BOOL ending) {
    if (!ending) {
        // The session goes on: the monitor that the query closed is needed again.
        if (m_monitorClosedForSession)
            StartMonitorWhenTheOldOneHasEnded();
        m_monitorClosedForSession = false;
        return;
    }
    if (m_closeHolds > 0) {
        // The process may end soon after this message: the run stops and what
        // the close saves is saved now; the window closes when the hold ends.
        StopWorker();
        if (CVazarurView* view = View())
            view->SaveForClose();
        m_closeHeld = true;
        return;
    }
    if (ReadyToClose())
        CFrameWnd::OnEndSession(ending);
}
