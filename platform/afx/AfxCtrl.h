// Standard controls of the application frame: static, button, combo box and
// list box. Each is a window of the system's control class, subclassed when it
// is made, so that a derived class's message map sees the control's messages
// first; what the map leaves goes to the system control's own procedure. The
// class name stays the system's, by which accessibility tools know the control.
#pragma once

#include "platform/afx/AfxWnd.h"

// A window of one of the system's control classes.
class CControlWnd : public CWnd {
public:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;

protected:
    explicit CControlWnd(LPCTSTR className) : m_className(className) {}
    BOOL CreateControl(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id);

private:
    LPCTSTR m_className;
};

class CStatic : public CControlWnd {
public:
    CStatic();
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xffff) {
        return CreateControl(text, style, rect, parent, id);
    }
    // Shows the bitmap (SS_BITMAP); answers the bitmap shown before, which the caller owns.
    HBITMAP SetBitmap(HBITMAP bitmap) {
        return reinterpret_cast<HBITMAP>(
            SendMessage(STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap)));
    }
    HBITMAP GetBitmap() const {
        return reinterpret_cast<HBITMAP>(::SendMessage(m_hWnd, STM_GETIMAGE, IMAGE_BITMAP, 0));
    }
};

class CButton : public CControlWnd {
public:
    CButton();
    BOOL Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CreateControl(text, style, rect, parent, id);
    }
};

class CComboBox : public CControlWnd {
public:
    CComboBox();
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CreateControl(TEXT(""), style, rect, parent, id);
    }
    int AddString(LPCTSTR text) {
        return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    int GetCount() const { return static_cast<int>(::SendMessage(m_hWnd, CB_GETCOUNT, 0, 0)); }
    int GetCurSel() const { return static_cast<int>(::SendMessage(m_hWnd, CB_GETCURSEL, 0, 0)); }
    int SetCurSel(int index) { return static_cast<int>(SendMessage(CB_SETCURSEL, index)); }
    void ResetContent() { SendMessage(CB_RESETCONTENT); }
};

class CListBox : public CControlWnd {
public:
    CListBox();
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
        return CreateControl(TEXT(""), style, rect, parent, id);
    }
    int AddString(LPCTSTR text) {
        return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text)));
    }
    int GetCount() const { return static_cast<int>(::SendMessage(m_hWnd, LB_GETCOUNT, 0, 0)); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }
};
