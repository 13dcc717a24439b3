/*
 * Ties windows to C++ objects and turns their messages into member calls. CreateEx lets
 * PreCreateWindow adjust the request, then CreateHooked makes the window while a CBT hook attaches
 * it to the waiting object. From then on AfxWndProc finds the object in a per-thread map and runs
 * WindowProc, which tries the sending control for a notification, then the message map through
 * OnWndMsg, then DefWindowProc. The map is thread-local, so an object is found only on the thread
 * that attached it. After WM_NCDESTROY the object is detached and PostNcDestroy runs.
 */
#include "platform/afx/AfxWnd.h"

#include "platform/afx/AfxApp.h"
#include "platform/afx/AfxFrame.h"
#include "platform/afx/AfxGdi.h"

#include <map>

namespace {

// Windows of this thread and their objects, while it has any (a thread-local
// object with a destructor needs a run-time hook that Windows 2000 lacks); the
// object whose window is being made, and the creation hook that attaches it.
thread_local std::map<HWND, CWnd*>* t_windows = nullptr;
thread_local CWnd* t_creating = nullptr;
// Points at a local of the running CreateHooked call, which learns from it that a window was
// attached even when the creation then fails.
thread_local HWND* t_attached = nullptr;
thread_local HHOOK t_createHook = nullptr;
thread_local int t_createDepth = 0;

// The message being handled, for Default().
struct CurrentMessage {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
thread_local CurrentMessage t_current = {0, 0, 0};

// Stands in, for one call, for a window that has no object of ours; it leaves the window alone.
class CTempWnd : public CWnd {
public:
    explicit CTempWnd(HWND hWnd) { m_hWnd = hWnd; }
    // The base destructor destroys whatever window m_hWnd still names, so the handle is cleared
    // before it runs.
    ~CTempWnd() override { m_hWnd = nullptr; }
};

// The halves are signed: on a monitor left of the primary one x can be negative, and a low word of
// 0xFFF6 must become -10, not 65526.
POINT PointFrom(LPARAM lParam) {
    POINT point = {static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    return point;
}

} // namespace

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

CWnd::~CWnd() {
    // A handle still set here means the object goes before its window. The window is detached
    // before it is destroyed, so its last messages do not reach a half-destroyed object through
    // AfxWndProc, and PostNcDestroy is not called on this path.
    if (m_hWnd) {
        // Detach clears both m_hWnd and m_pfnSuper, so the handle is copied and the old procedure
        // put back before it is called.
        HWND hWnd = m_hWnd;
        // The window ends with its class's own procedure.
        if (m_pfnSuper)
            SetWindowLongPtr(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
        Detach();
        ::DestroyWindow(hWnd);
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (t_windows == nullptr)
        return nullptr;
    auto found = t_windows->find(hWnd);
    return found == t_windows->end() ? nullptr : found->second;
}

void CWnd::Attach(HWND hWnd) {
    m_hWnd = hWnd;
    if (t_windows == nullptr)
        t_windows = new std::map<HWND, CWnd*>;
    (*t_windows)[hWnd] = this;
}

// The map is freed with its last window, since the raw thread-local pointer has no destructor to
// do it at thread end. Calling this without a window only clears the two fields.
void CWnd::Detach() {
    if (m_hWnd && t_windows) {
        t_windows->erase(m_hWnd);
        if (t_windows->empty()) {
            delete t_windows;
            t_windows = nullptr;
        }
    }
    m_hWnd = nullptr;
    m_pfnSuper = nullptr;
}

// The first window made while an object waits is that object's window: it is
// attached before its first message, and a window of another class's procedure
// gets the frame's procedure in front of its own.
LRESULT CALLBACK CWnd::CreationHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && t_creating) {
        CWnd* wnd = t_creating;
        // Cleared at once, so that child windows made while this one handles its creation messages
        // are not attached to the same object.
        t_creating = nullptr;
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        *t_attached = hWnd;
        wnd->Attach(hWnd);
        auto proc = reinterpret_cast<WNDPROC>(GetWindowLongPtr(hWnd, GWLP_WNDPROC));
        // A class registered by RegisterDefaultClass already has AfxWndProc. Saving that as
        // m_pfnSuper would make DefWindowProc call back into AfxWndProc without end, so it stays
        // null and the system default is used.
        if (proc != AfxWndProc) {
            wnd->m_pfnSuper = proc;
            SetWindowLongPtr(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AfxWndProc));
        }
    }
    return CallNextHookEx(t_createHook, code, wParam, lParam);
}

bool CWnd::CreateHooked(CWnd* wnd, const std::function<bool()>& make) {
    // Creations can nest, as when a window makes its children in OnCreate, and they share one
    // hook. The depth goes 0 to 1 and installs it, 1 to 2 for a child and back, and the return to
    // 0 removes it.
    if (t_createDepth++ == 0)
        t_createHook = SetWindowsHookEx(WH_CBT, CreationHook, nullptr, GetCurrentThreadId());
    HWND attached = nullptr;
    t_creating = wnd;
    t_attached = &attached;
    bool made = make();
    t_creating = nullptr; // a window that was never made takes no later one
    t_attached = nullptr;
    if (--t_createDepth == 0) {
        UnhookWindowsHookEx(t_createHook);
        t_createHook = nullptr;
    }
    // A window refused by another hook gets no WM_NCDESTROY: its object lets go
    // of it here. One destroyed while it was made has let go already.
    if (!made && attached) {
        // The lookup goes by handle and not through wnd, because an object whose window was
        // destroyed during creation may have deleted itself in PostNcDestroy.
        if (CWnd* still = FromHandlePermanent(attached))
            still->Detach();
    }
    return made;
}

LPCTSTR CWnd::RegisterDefaultClass(UINT style, LPCTSTR className, HICON icon, HICON smallIcon) {
    WNDCLASS existing;
    HINSTANCE instance = GetModuleHandle(nullptr);
    // A class is registered once per name; later calls with the same name get the existing class,
    // and their style and icons have no effect.
    if (!GetClassInfo(instance, className, &existing)) {
        WNDCLASSEX wc = {};
        wc.cbSize = sizeof(wc);
        wc.style = style;
        wc.lpfnWndProc = AfxWndProc;
        wc.hInstance = instance;
        wc.hIcon = icon;
        wc.hIconSm = smallIcon;
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        // A system colour given in place of a brush must be its index plus one.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = className;
        RegisterClassEx(&wc);
    }
    return className;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT& cs) {
    // Only a request without a class name gets the default one. An override may change any field
    // of cs, and returning FALSE stops the creation before a window exists.
    if (!cs.lpszClass)
        cs.lpszClass = RegisterDefaultClass(CS_DBLCLKS, TEXT("VexoAfxWnd"), nullptr);
    return TRUE;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCTSTR className, LPCTSTR windowName, DWORD style, int x, int y,
                    int cx, int cy, HWND parent, HMENU idOrMenu, LPVOID param) {
    CREATESTRUCT cs = {};
    cs.dwExStyle = exStyle;
    cs.lpszClass = className;
    cs.lpszName = windowName;
    cs.style = static_cast<LONG>(style);
    cs.x = x;
    cs.y = y;
    cs.cx = cx;
    cs.cy = cy;
    cs.hwndParent = parent;
    cs.hMenu = idOrMenu;
    cs.hInstance = GetModuleHandle(nullptr);
    cs.lpCreateParams = param;
    if (!PreCreateWindow(cs))
        return FALSE;
    // The lambda may hold cs by reference because CreateHooked runs it before returning.
    return CreateHooked(this, [&cs] {
        return ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName,
                                static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx, cs.cy,
                                cs.hwndParent, cs.hMenu, cs.hInstance,
                                cs.lpCreateParams) != nullptr;
    });
}

BOOL CWnd::DestroyWindow() {
    return m_hWnd ? ::DestroyWindow(m_hWnd) : FALSE;
}

CFrameWnd* CWnd::GetParentFrame() const {
    // The search starts above this window, so a frame does not find itself, and it passes over
    // parents that have no object on this thread.
    for (HWND parent = ::GetParent(m_hWnd); parent; parent = ::GetParent(parent)) {
        if (CFrameWnd* frame = dynamic_cast<CFrameWnd*>(FromHandlePermanent(parent)))
            return frame;
    }
    return nullptr;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // A subclassed control must fall back to its own class's procedure; the system default would
    // leave it without its drawing and input.
    if (m_pfnSuper)
        return CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Resends the message as AfxWndProc received it, so changes a handler makes to its own parameters
// do not reach the default procedure.
LRESULT CWnd::Default() {
    return DefWindowProc(t_current.message, t_current.wParam, t_current.lParam);
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (message == WM_NOTIFY && lParam) {
        // A control of the frame answers its own notifications first.
        CWnd* child = FromHandlePermanent(reinterpret_cast<const NMHDR*>(lParam)->hwndFrom);
        // When the control has no matching entry, the notification goes on to this window's own
        // map.
        if (child && child != this && child->OnReflectedNotify(wParam, lParam, &result))
            return result;
    }
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnReflectedNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
    // The notification code takes the place of a command code in the map search, so one control
    // can have a separate handler for each notification.
    const AFX_MSGMAP_ENTRY* entry =
        FindMessageEntry(WM_REFLECT_NOTIFY, static_cast<UINT>(header->code));
    if (!entry || entry->nSig != AfxSig_lwl)
        return FALSE;
    *result = (this->*entry->pfn.lwl)(wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    UINT ctlColorKind = 0;
    if (message == WM_COMMAND) {
        int code = HIWORD(wParam);
        // Only a null lParam marks a menu or accelerator. A control's notification can also carry
        // code 1, such as LBN_SELCHANGE, and must keep it.
        if (!lParam && code == 1)
            code = 0; // an accelerator's command is the menu command
        if (!OnCmdMsg(LOWORD(wParam), code))
            return FALSE;
        *result = 0;
        return TRUE;
    }
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // The seven colour messages share one map entry, and the offset tells them apart:
        // WM_CTLCOLORSTATIC is 0x138, less 0x132 gives 6, which is CTLCOLOR_STATIC. Only the local
        // message changes, so Default still sends the original one.
        ctlColorKind = message - WM_CTLCOLORMSGBOX;
        message = WM_CTLCOLOR;
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message, 0);
    if (!entry)
        return FALSE;
    const AfxHandler& pfn = entry->pfn;
    LRESULT r = 0;
    // nSig says which member of pfn holds the handler and how to unpack the parameters, so a new
    // signature needs a case here. Handlers without a return value leave r at 0.
    switch (entry->nSig) {
    case AfxSig_lwl:
        r = (this->*pfn.lwl)(wParam, lParam);
        break;
    case AfxSig_is:
        r = (this->*pfn.is)(reinterpret_cast<LPCREATESTRUCT>(lParam));
        break;
    case AfxSig_vv:
        (this->*pfn.vv)();
        break;
    case AfxSig_bv:
        r = (this->*pfn.bv)();
        break;
    case AfxSig_vb:
        (this->*pfn.vb)(static_cast<BOOL>(wParam));
        break;
    case AfxSig_vbw:
        (this->*pfn.vbw)(static_cast<BOOL>(wParam), static_cast<UINT>(lParam));
        break;
    case AfxSig_vwii:
        (this->*pfn.vwii)(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)),
                          static_cast<short>(HIWORD(lParam)));
        break;
    case AfxSig_vwl:
        (this->*pfn.vwl)(static_cast<UINT>(wParam), lParam);
        break;
    case AfxSig_vt:
        (this->*pfn.vt)(static_cast<UINT_PTR>(wParam));
        break;
    case AfxSig_vwp:
        (this->*pfn.vwp)(static_cast<UINT>(wParam), PointFrom(lParam));
        break;
    case AfxSig_bwl:
        r = (this->*pfn.bwl)(static_cast<UINT>(wParam), static_cast<DWORD_PTR>(lParam));
        break;
    case AfxSig_bhcds:
        r = (this->*pfn.bhcds)(reinterpret_cast<HWND>(wParam),
                               reinterpret_cast<COPYDATASTRUCT*>(lParam));
        break;
    case AfxSig_vmmi:
        (this->*pfn.vmmi)(reinterpret_cast<MINMAXINFO*>(lParam));
        break;
    case AfxSig_bD: {
        CDC dc(reinterpret_cast<HDC>(wParam));
        r = (this->*pfn.bD)(&dc);
        break;
    }
    case AfxSig_hDWu: {
        CDC dc(reinterpret_cast<HDC>(wParam));
        HWND control = reinterpret_cast<HWND>(lParam);
        // The handler gets a usable CWnd even for a control without an object; it lasts only for
        // this call, so the pointer must not be kept.
        CTempWnd standIn(control);
        CWnd* wnd = FromHandlePermanent(control);
        r = reinterpret_cast<LRESULT>((this->*pfn.hDWu)(&dc, wnd ? wnd : &standIn, ctlColorKind));
        break;
    }
    // These entries do not describe window messages; FALSE sends the message to the default
    // procedure.
    case AfxSig_cmd:
    case AfxSig_end:
        return FALSE;
    }
    *result = r;
    return TRUE;
}

// This and the base handlers below ignore their parameters, because Default takes the message from
// t_current. A derived handler calls them to add the default behaviour to its own.
int CWnd::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnDestroy() {
    Default();
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
void CWnd::OnShowWindow(BOOL, UINT) {
    Default();
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
void CWnd::OnGetMinMaxInfo(MINMAXINFO*) {
    Default();
}
void CWnd::OnNcLButtonDown(UINT, POINT) {
    Default();
}
void CWnd::OnNcLButtonUp(UINT, POINT) {
    Default();
}
void CWnd::OnNcMouseMove(UINT, POINT) {
    Default();
}
BOOL CWnd::OnCopyData(HWND, COPYDATASTRUCT*) {
    return static_cast<BOOL>(Default());
}
BOOL CWnd::OnDeviceChange(UINT, DWORD_PTR) {
    return static_cast<BOOL>(Default());
}
BOOL CWnd::OnQueryEndSession() {
    return static_cast<BOOL>(Default());
}
void CWnd::OnEndSession(BOOL) {
    Default();
}
void CWnd::OnPaint() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) {
    return reinterpret_cast<HBRUSH>(Default());
}
void CWnd::OnLButtonDown(UINT, POINT) {
    Default();
}
void CWnd::OnRButtonDown(UINT, POINT) {
    Default();
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* wnd = CWnd::FromHandlePermanent(hWnd);
    // Reached for a window whose object has already detached, as during the DestroyWindow in the
    // CWnd destructor.
    if (!wnd)
        return ::DefWindowProc(hWnd, message, wParam, lParam);

    // Handling one message often sends another to a window of the same thread. The outer one is
    // put back afterwards, so that a handler calling Default after, say, a resize still forwards
    // its own message and not WM_SIZE.
    CurrentMessage outer = t_current;
    t_current = {message, wParam, lParam};
    LRESULT result = wnd->WindowProc(message, wParam, lParam);
    t_current = outer;

    // WM_NCDESTROY is the last message a window gets. For other messages wnd is not touched after
    // WindowProc returns.
    if (message == WM_NCDESTROY) {
        // The window is gone: the main window's end ends the message loop, and the
        // object lets go of its window before it may delete itself.
        CWinApp* app = AfxGetApp();
        if (app && app->m_pMainWnd == wnd) {
            app->m_pMainWnd = nullptr;
            ::PostQuitMessage(0);
        }
        wnd->Detach();
        // With m_hWnd already null, an override that deletes the object does not make the
        // destructor destroy the window again. Nothing may use wnd after this call.
        wnd->PostNcDestroy();
    }
    return result;
}
