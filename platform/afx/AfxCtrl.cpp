/*
 * Gives each standard control its system window class name, which CreateControl and
 * PreCreateWindow both use when the window is made.
 */
#include "platform/afx/AfxCtrl.h"

CStatic::CStatic() : CControlWnd(TEXT("Static")) {}
CButton::CButton() : CControlWnd(TEXT("Button")) {}
CComboBox::CComboBox() : CControlWnd(TEXT("ComboBox")) {}
CListBox::CListBox() : CControlWnd(TEXT("ListBox")) {}

BOOL CControlWnd::PreCreateWindow(CREATESTRUCT& cs) {
    cs.lpszClass = m_className;
    return TRUE;
}

BOOL CControlWnd::CreateControl(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent,
                                UINT id) {
    // Turns edges into sizes: left 10 and right 110 give a width of 100. A child window's id
    // travels in the menu argument.
    return CreateEx(0, m_className, text, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr);
}
