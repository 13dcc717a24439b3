#include "platform/afx/AfxCtrl.h"

namespace {

AfxControlClass g_static = {TEXT("STATIC"), TEXT("VexoAfxStatic"), nullptr};
AfxControlClass g_button = {TEXT("BUTTON"), TEXT("VexoAfxButton"), nullptr};
AfxControlClass g_comboBox = {TEXT("COMBOBOX"), TEXT("VexoAfxComboBox"), nullptr};
AfxControlClass g_listBox = {TEXT("LISTBOX"), TEXT("VexoAfxListBox"), nullptr};

BOOL RegisterControlClass(AfxControlClass& controlClass) {
    if (controlClass.systemProc)
        return TRUE;
    WNDCLASS wc = {};
    if (!GetClassInfo(nullptr, controlClass.systemName, &wc))
        return FALSE;
    WNDPROC systemProc = wc.lpfnWndProc;
    wc.lpfnWndProc = AfxWndProc;
    wc.hInstance = GetModuleHandle(nullptr);
    wc.lpszClassName = controlClass.ownName;
    wc.style &= ~static_cast<UINT>(CS_GLOBALCLASS);
    if (!RegisterClass(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return FALSE;
    controlClass.systemProc = systemProc;
    return TRUE;
}

} // namespace

CStatic::CStatic() : CControlWnd(g_static) {}
CButton::CButton() : CControlWnd(g_button) {}
CComboBox::CComboBox() : CControlWnd(g_comboBox) {}
CListBox::CListBox() : CControlWnd(g_listBox) {}

BOOL CControlWnd::PreCreateWindow(CREATESTRUCT& cs) {
    if (!RegisterControlClass(m_class))
        return FALSE;
    cs.lpszClass = m_class.ownName;
    return TRUE;
}

LRESULT CControlWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_class.systemProc)
        return CallWindowProc(m_class.systemProc, m_hWnd, message, wParam, lParam);
    return CWnd::DefWindowProc(message, wParam, lParam);
}

BOOL CControlWnd::CreateControl(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent,
                                UINT id) {
    return CreateEx(0, m_class.ownName, text, style, rect.left, rect.top, rect.right - rect.left,
                    rect.bottom - rect.top, parent ? parent->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)), nullptr);
}
