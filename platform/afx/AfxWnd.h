// Window objects of the application frame. A CWnd is attached to its window
// from the window's first message on; messages go through the object's message
// map, and what the map does not handle goes to the window's own procedure: the
// one of its class (a system control, a dialog), which the frame's procedure
// replaces when the window is made, or the default window procedure.
#pragma once

#include "platform/afx/AfxObject.h"
#include "platform/afx/AfxString.h"

#include <functional>

class CFrameWnd;

class CWnd : public CCmdTarget {
public:
    HWND m_hWnd = nullptr;

    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    // The object attached to a window of this thread, or null.
    static CWnd* FromHandlePermanent(HWND hWnd);
    operator HWND() const { return m_hWnd; }

    // Creates the window after PreCreateWindow has adjusted the creation record.
    // When the window is destroyed during its creation, its PostNcDestroy has
    // already run (a frame or view object is then deleted) and FALSE is returned.
    BOOL CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                  int cx, int cy, HWND parent, HMENU idOrMenu, LPVOID param);
    virtual BOOL PreCreateWindow(CREATESTRUCT& cs);
    // A queued message for this window or one of its children, before it is
    // translated and dispatched: TRUE when the window has dealt with it.
    virtual BOOL PreTranslateMessage(MSG*) { return FALSE; }
    BOOL DestroyWindow();

    BOOL ShowWindow(int nCmdShow) { return ::ShowWindow(m_hWnd, nCmdShow); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL IsZoomed() const { return ::IsZoomed(m_hWnd); }
    BOOL IsIconic() const { return ::IsIconic(m_hWnd); }
    void UpdateWindow() { ::UpdateWindow(m_hWnd); }
    LONG GetStyle() const { return static_cast<LONG>(::GetWindowLong(m_hWnd, GWL_STYLE)); }
    void SetWindowText(LPCTSTR text) { ::SetWindowText(m_hWnd, text); }
    int GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
    void GetClientRect(RECT* rect) const { ::GetClientRect(m_hWnd, rect); }
    void GetWindowRect(RECT* rect) const { ::GetWindowRect(m_hWnd, rect); }
    void MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) {
        ::MoveWindow(m_hWnd, x, y, cx, cy, repaint);
    }
    void SetFont(HFONT font, BOOL redraw = TRUE) {
        ::SendMessage(m_hWnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
    }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) {
        return ::SetTimer(m_hWnd, id, elapse, proc);
    }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessage(m_hWnd, message, wParam, lParam);
    }
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::PostMessage(m_hWnd, message, wParam, lParam);
    }
    // The nearest frame among the window's ancestors, or null.
    CFrameWnd* GetParentFrame() const;

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Dispatches through the message map; FALSE when no entry handles the message.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A reflected WM_NOTIFY from the parent: TRUE and the result when the map handles it.
    BOOL OnReflectedNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Called after the window's last message; frames and views delete themselves here.
    virtual void PostNcDestroy() {}
    // The default processing of the message being handled.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // The window class of the frame's plain windows, with its icons (or none).
    static LPCTSTR RegisterDefaultClass(UINT style, LPCTSTR className, HICON icon,
                                        HICON smallIcon = nullptr);

protected:
    // Runs make; the first window it makes on this thread is attached to wnd
    // before its first message and, when its class has a procedure of its own,
    // subclassed. When make reports failure, a window that is still attached
    // (one refused by another hook) is let go. Calls nest.
    static bool CreateHooked(CWnd* wnd, const std::function<bool()>& make);

    // Default handlers: each gives the message to the default processing.
    int OnCreate(LPCREATESTRUCT cs);
    void OnClose();
    void OnDestroy();
    void OnSize(UINT type, int cx, int cy);
    void OnSysCommand(UINT id, LPARAM lParam);
    void OnShowWindow(BOOL show, UINT status);
    void OnTimer(UINT_PTR id);
    void OnGetMinMaxInfo(MINMAXINFO* info);
    void OnNcLButtonDown(UINT hitTest, POINT point);
    void OnNcLButtonUp(UINT hitTest, POINT point);
    void OnNcMouseMove(UINT hitTest, POINT point);
    BOOL OnCopyData(HWND sender, COPYDATASTRUCT* data);
    BOOL OnDeviceChange(UINT eventType, DWORD_PTR data);
    BOOL OnQueryEndSession();
    void OnEndSession(BOOL ending);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);
    // control is the window that asks, a stand-in object for a window of no class of ours.
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    void OnLButtonDown(UINT flags, POINT point);
    void OnRButtonDown(UINT flags, POINT point);

    DECLARE_MESSAGE_MAP()

private:
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    static LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);
    void Attach(HWND hWnd);
    void Detach();

    // The procedure of the window's class, for a subclassed window.
    WNDPROC m_pfnSuper = nullptr;
};

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
