// Object base, run-time classes and message maps of the application frame.
#pragma once

#include <windows.h>

class CObject;

// Lets a template create documents, frames and views by class.
struct CRuntimeClass {
    const char* m_lpszClassName;
    CObject* (*m_pfnCreateObject)();
    CObject* CreateObject() const { return m_pfnCreateObject ? m_pfnCreateObject() : nullptr; }
};

class CObject {
public:
    virtual ~CObject() = default;
    virtual const CRuntimeClass* GetRuntimeClass() const = 0;
};

#define RUNTIME_CLASS(theClass) (&theClass::classObject)

#define DECLARE_DYNCREATE(theClass)                                                                \
public:                                                                                            \
    static const CRuntimeClass classObject;                                                        \
    static CObject* CreateObject();                                                                \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNCREATE(theClass)                                                              \
    const CRuntimeClass theClass::classObject = {#theClass, &theClass::CreateObject};              \
    CObject* theClass::CreateObject() {                                                            \
        return new theClass;                                                                       \
    }                                                                                              \
    const CRuntimeClass* theClass::GetRuntimeClass() const {                                       \
        return &classObject;                                                                       \
    }

// Message maps. Every entry names a window message (or a command id with
// WM_COMMAND), the shape of its handler and the handler itself; a class's map
// chains to its base class's map, and the most derived entry wins.
class CCmdTarget;
class CWnd;
class CDC;

enum AfxSig {
    AfxSig_end = 0,
    AfxSig_lwl,   // LRESULT (WPARAM, LPARAM)
    AfxSig_is,    // int (LPCREATESTRUCT)
    AfxSig_vv,    // void ()
    AfxSig_bv,    // BOOL ()
    AfxSig_vb,    // void (BOOL)
    AfxSig_vbw,   // void (BOOL, UINT)
    AfxSig_vwii,  // void (UINT, int, int)
    AfxSig_vwl,   // void (UINT, LPARAM)
    AfxSig_vt,    // void (UINT_PTR)
    AfxSig_vwp,   // void (UINT, POINT)
    AfxSig_bwl,   // BOOL (UINT, DWORD_PTR)
    AfxSig_bhcds, // BOOL (HWND, COPYDATASTRUCT*)
    AfxSig_vmmi,  // void (MINMAXINFO*)
    AfxSig_bD,    // BOOL (CDC*)
    AfxSig_hDWu,  // HBRUSH (CDC*, CWnd*, UINT)
    AfxSig_cmd,   // void () of any command target: a command (WM_COMMAND)
};

// The handler of an entry, as the member of the shape that the entry's AfxSig names.
union AfxHandler {
    void (CCmdTarget::*none)();
    LRESULT (CWnd::*lwl)(WPARAM, LPARAM);
    int (CWnd::*is)(LPCREATESTRUCT);
    void (CWnd::*vv)();
    BOOL (CWnd::*bv)();
    void (CWnd::*vb)(BOOL);
    void (CWnd::*vbw)(BOOL, UINT);
    void (CWnd::*vwii)(UINT, int, int);
    void (CWnd::*vwl)(UINT, LPARAM);
    void (CWnd::*vt)(UINT_PTR);
    void (CWnd::*vwp)(UINT, POINT);
    BOOL (CWnd::*bwl)(UINT, DWORD_PTR);
    BOOL (CWnd::*bhcds)(HWND, COPYDATASTRUCT*);
    void (CWnd::*vmmi)(MINMAXINFO*);
    BOOL (CWnd::*bD)(CDC*);
    HBRUSH (CWnd::*hDWu)(CDC*, CWnd*, UINT);

    AfxHandler() : none(nullptr) {}
    AfxHandler(void (CCmdTarget::*f)()) : none(f) {}
    AfxHandler(LRESULT (CWnd::*f)(WPARAM, LPARAM)) : lwl(f) {}
    AfxHandler(int (CWnd::*f)(LPCREATESTRUCT)) : is(f) {}
    AfxHandler(void (CWnd::*f)()) : vv(f) {}
    AfxHandler(BOOL (CWnd::*f)()) : bv(f) {}
    AfxHandler(void (CWnd::*f)(BOOL)) : vb(f) {}
    AfxHandler(void (CWnd::*f)(BOOL, UINT)) : vbw(f) {}
    AfxHandler(void (CWnd::*f)(UINT, int, int)) : vwii(f) {}
    AfxHandler(void (CWnd::*f)(UINT, LPARAM)) : vwl(f) {}
    AfxHandler(void (CWnd::*f)(UINT_PTR)) : vt(f) {}
    AfxHandler(void (CWnd::*f)(UINT, POINT)) : vwp(f) {}
    AfxHandler(BOOL (CWnd::*f)(UINT, DWORD_PTR)) : bwl(f) {}
    AfxHandler(BOOL (CWnd::*f)(HWND, COPYDATASTRUCT*)) : bhcds(f) {}
    AfxHandler(void (CWnd::*f)(MINMAXINFO*)) : vmmi(f) {}
    AfxHandler(BOOL (CWnd::*f)(CDC*)) : bD(f) {}
    AfxHandler(HBRUSH (CWnd::*f)(CDC*, CWnd*, UINT)) : hDWu(f) {}
};

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;
    UINT nID; // for WM_COMMAND its wParam (id, and the notification code in the high word), else 0
    AfxSig nSig;
    AfxHandler pfn;
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

class CCmdTarget : public CObject {
public:
    const CRuntimeClass* GetRuntimeClass() const override { return nullptr; }
    virtual const AFX_MSGMAP* GetMessageMap() const { return GetThisMessageMap(); }
    // The most derived entry for the message (and command id), or null.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT message, UINT id) const;
    // Handles command id with notification code (0 for menus and accelerators)
    // through the map; frames, views and documents pass on what they leave.
    // TRUE when a handler ran.
    virtual BOOL OnCmdMsg(UINT id, int code);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
};

#define DECLARE_MESSAGE_MAP()                                                                      \
protected:                                                                                         \
    static const AFX_MSGMAP* GetThisMessageMap();                                                  \
                                                                                                   \
public:                                                                                            \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                                     \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                                            \
        return GetThisMessageMap();                                                                \
    }                                                                                              \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                              \
        typedef theClass ThisClass;                                                                \
        typedef baseClass TheBaseClass;                                                            \
        static const AFX_MSGMAP_ENTRY entries[] = {

#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, AfxSig_end, AfxHandler() }                                                             \
    }                                                                                              \
    ;                                                                                              \
    static_assert(sizeof(ThisClass) > 0, "complete class");                                        \
    static const AFX_MSGMAP map = {&TheBaseClass::GetThisMessageMap, &entries[0]};                 \
    return &map;                                                                                   \
    }

// An entry whose handler must have exactly the given member type of CWnd.
#define AFX_MSG_ENTRY(message, id, sig, type, handler)                                             \
    {message, id, sig, AfxHandler(static_cast<type>(&ThisClass::handler))},

#define ON_MESSAGE(message, handler)                                                               \
    AFX_MSG_ENTRY(message, 0, AfxSig_lwl, LRESULT (CWnd::*)(WPARAM, LPARAM), handler)
#define ON_WM_CREATE()                                                                             \
    AFX_MSG_ENTRY(WM_CREATE, 0, AfxSig_is, int (CWnd::*)(LPCREATESTRUCT), OnCreate)
#define ON_WM_CLOSE() AFX_MSG_ENTRY(WM_CLOSE, 0, AfxSig_vv, void (CWnd::*)(), OnClose)
#define ON_WM_DESTROY() AFX_MSG_ENTRY(WM_DESTROY, 0, AfxSig_vv, void (CWnd::*)(), OnDestroy)
#define ON_WM_SIZE() AFX_MSG_ENTRY(WM_SIZE, 0, AfxSig_vwii, void (CWnd::*)(UINT, int, int), OnSize)
#define ON_WM_SYSCOMMAND()                                                                         \
    AFX_MSG_ENTRY(WM_SYSCOMMAND, 0, AfxSig_vwl, void (CWnd::*)(UINT, LPARAM), OnSysCommand)
#define ON_WM_SHOWWINDOW()                                                                         \
    AFX_MSG_ENTRY(WM_SHOWWINDOW, 0, AfxSig_vbw, void (CWnd::*)(BOOL, UINT), OnShowWindow)
#define ON_WM_TIMER() AFX_MSG_ENTRY(WM_TIMER, 0, AfxSig_vt, void (CWnd::*)(UINT_PTR), OnTimer)
#define ON_WM_GETMINMAXINFO()                                                                      \
    AFX_MSG_ENTRY(WM_GETMINMAXINFO, 0, AfxSig_vmmi, void (CWnd::*)(MINMAXINFO*), OnGetMinMaxInfo)
#define ON_WM_NCLBUTTONDOWN()                                                                      \
    AFX_MSG_ENTRY(WM_NCLBUTTONDOWN, 0, AfxSig_vwp, void (CWnd::*)(UINT, POINT), OnNcLButtonDown)
#define ON_WM_NCLBUTTONUP()                                                                        \
    AFX_MSG_ENTRY(WM_NCLBUTTONUP, 0, AfxSig_vwp, void (CWnd::*)(UINT, POINT), OnNcLButtonUp)
#define ON_WM_NCMOUSEMOVE()                                                                        \
    AFX_MSG_ENTRY(WM_NCMOUSEMOVE, 0, AfxSig_vwp, void (CWnd::*)(UINT, POINT), OnNcMouseMove)
#define ON_WM_COPYDATA()                                                                           \
    AFX_MSG_ENTRY(WM_COPYDATA, 0, AfxSig_bhcds, BOOL (CWnd::*)(HWND, COPYDATASTRUCT*), OnCopyData)
#define ON_WM_DEVICECHANGE()                                                                       \
    AFX_MSG_ENTRY(WM_DEVICECHANGE, 0, AfxSig_bwl, BOOL (CWnd::*)(UINT, DWORD_PTR), OnDeviceChange)
#define ON_WM_QUERYENDSESSION()                                                                    \
    AFX_MSG_ENTRY(WM_QUERYENDSESSION, 0, AfxSig_bv, BOOL (CWnd::*)(), OnQueryEndSession)
// A WM_NOTIFY that the parent hands back to the control that sent it; the
// entry's id is the notification code, its handler gets the WM_NOTIFY's
// wParam and NMHDR and returns the result for the parent.
const UINT WM_REFLECT_NOTIFY = 0x2000 + 0x004E;
#define ON_NOTIFY_REFLECT(code, handler)                                                           \
    AFX_MSG_ENTRY(WM_REFLECT_NOTIFY, static_cast<UINT>(code), AfxSig_lwl,                          \
                  LRESULT (CWnd::*)(WPARAM, LPARAM), handler)
#define ON_WM_ENDSESSION()                                                                         \
    AFX_MSG_ENTRY(WM_ENDSESSION, 0, AfxSig_vb, void (CWnd::*)(BOOL), OnEndSession)
#define ON_WM_PAINT() AFX_MSG_ENTRY(WM_PAINT, 0, AfxSig_vv, void (CWnd::*)(), OnPaint)
#define ON_WM_ERASEBKGND()                                                                         \
    AFX_MSG_ENTRY(WM_ERASEBKGND, 0, AfxSig_bD, BOOL (CWnd::*)(CDC*), OnEraseBkgnd)
#define ON_WM_LBUTTONDOWN()                                                                        \
    AFX_MSG_ENTRY(WM_LBUTTONDOWN, 0, AfxSig_vwp, void (CWnd::*)(UINT, POINT), OnLButtonDown)
#define ON_WM_RBUTTONDOWN()                                                                        \
    AFX_MSG_ENTRY(WM_RBUTTONDOWN, 0, AfxSig_vwp, void (CWnd::*)(UINT, POINT), OnRButtonDown)
// The WM_CTLCOLORxxx messages, all in one entry; the handler gets the kind
// (CTLCOLOR_STATIC and so on) as its last argument.
const UINT WM_CTLCOLOR = 0x0019;
#define ON_WM_CTLCOLOR()                                                                           \
    AFX_MSG_ENTRY(WM_CTLCOLOR, 0, AfxSig_hDWu, HBRUSH (CWnd::*)(CDC*, CWnd*, UINT), OnCtlColor)
// WM_COMMAND from a control or menu: the control's notification code and id.
// Applications and documents have command entries too.
#define ON_CONTROL(code, id, handler)                                                              \
    AFX_MSG_ENTRY(WM_COMMAND, static_cast<UINT>(MAKELONG(id, code)), AfxSig_cmd,                   \
                  void (CCmdTarget::*)(), handler)
#define ON_COMMAND(id, handler) ON_CONTROL(0, id, handler)
#define ON_BN_CLICKED(id, handler) ON_CONTROL(BN_CLICKED, id, handler)
#define ON_STN_CLICKED(id, handler) ON_CONTROL(STN_CLICKED, id, handler)
#define ON_CBN_SELCHANGE(id, handler) ON_CONTROL(CBN_SELCHANGE, id, handler)
