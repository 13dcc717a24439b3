#include "platform/afx/AfxDialog.h"

INT_PTR CALLBACK CDialog::DialogProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG; // the default focus
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    if (m_hWnd)
        return FALSE;
    HWND owner = parent ? parent->m_hWnd : nullptr;
    return CreateHooked(this, [templateId, owner] {
               return CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(templateId),
                                        owner, DialogProc, 0);
           }) != nullptr;
}
