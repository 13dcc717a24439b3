// The backup program's hidden main frame: it receives the button message,
// forwards device changes to the backup window and starts and closes the monitor.
#pragma once

#include "platform/afx/Afx.h"

#include <deque>
#include <vector>

class CVazarurView;

class CMainFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CMainFrame)

public:
    ~CMainFrame() override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    // The first activation keeps the frame hidden.
    void ActivateFrame(int nCmdShow = -1) override;
    // A maximised state restored from the settings: applied when the frame is next shown.
    void MaximizeWhenShown() { m_maximizeWhenShown = true; }

    // Sends WM_CLOSE to the monitor's window, if there is one: false without it.
    static bool CloseMonitor();

    // While a hold lives (Exit, a button message being handled) a close of the
    // frame waits; the last hold to end posts it again.
    class CloseHold {
    public:
        explicit CloseHold(CMainFrame* frame);
        ~CloseHold();
        CloseHold(const CloseHold&) = delete;
        CloseHold& operator=(const CloseHold&) = delete;

    private:
        CMainFrame* m_frame;
    };

protected:
    int OnCreate(LPCREATESTRUCT cs);
    BOOL OnCopyData(HWND sender, COPYDATASTRUCT* data);
    BOOL OnDeviceChange(UINT eventType, DWORD_PTR data);
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnShowWindow(BOOL show, UINT status);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnNcLButtonDown(UINT hitTest, POINT point);
    void OnNcMouseMove(UINT hitTest, POINT point);
    void OnNcLButtonUp(UINT hitTest, POINT point);
    void OnSize(UINT type, int cx, int cy);
    void OnClose();
    BOOL OnQueryEndSession();
    void OnEndSession(BOOL ending);
    void OnTimer(UINT_PTR id);
    LRESULT OnCreationDone(WPARAM wParam, LPARAM lParam);

    DECLARE_MESSAGE_MAP()

private:
    void StartMonitor();
    // Starts the monitor once the one that the log-off query closed has ended
    // (a new one would find its window and quit), or when the wait is too long.
    void StartMonitorWhenTheOldOneHasEnded();
    void HandleButtonMessage(const COPYDATASTRUCT* data);
    // A copy of a message that came while the frame was being made: its data
    // lives only during the send.
    void HoldButtonMessage(const COPYDATASTRUCT* data);
    void RefuseButtonMessage();
    // Border clicks and moves do nothing while the frame is maximised.
    bool SwallowWhileMaximized();

    CVazarurView* View();
    // Asks a running backup to stop and waits for its thread, handling messages.
    void StopWorker();
    // Every close goes through here: false while a hold lives (the close is
    // then carried out later), otherwise true once the worker has ended.
    bool ReadyToClose();

    bool m_maximizeWhenShown = false;
    int m_closeHolds = 0;
    bool m_closeHeld = false;
    // The log-off query closed the monitor; a session that goes on starts it again.
    bool m_monitorClosedForSession = false;
    // Since when the monitor waits to be started again, while it does.
    bool m_monitorRestartPending = false;
    DWORD m_monitorRestartSince = 0;
    // From the start of the frame's creation until the program's message loop
    // takes over, the monitor's messages are kept and handled afterwards, in order.
    bool m_holdButtonMessages = false;
    std::deque<std::vector<BYTE>> m_heldButtonMessages;
};
