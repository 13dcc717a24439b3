/*
 * Runs dialogs from templates, modeless through Create and modal through DoModal. Both refuse a
 * dialog that already has a window, and both hand CreateHooked a callback that makes the Win32
 * call and reports success. OK and Cancel then arrive through the message map.
 */
#include "platform/afx/AfxDialog.h"

#include "platform/afx/AfxApp.h"

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

INT_PTR CALLBACK CDialog::DialogProc(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG; // the default focus
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    if (m_hWnd)
        return FALSE;
    HWND owner = parent ? parent->m_hWnd : nullptr;
    return CreateHooked(this, [templateId, owner] {
        return CreateDialogParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(templateId), owner,
                                 DialogProc, 0) != nullptr;
    });
}

INT_PTR CDialog::DoModal() {
    if (m_hWnd)
        return -1;
    CWnd* parent = m_pParentWnd;
    if (!parent && AfxGetApp())
        parent = AfxGetApp()->m_pMainWnd;
    HWND owner = parent ? parent->m_hWnd : nullptr;
    // Stays -1 unless the callback runs. The callback stores the dialog's result here, because its
    // own return value only tells CreateHooked whether the dialog was made.
    INT_PTR result = -1;
    UINT templateId = m_nIDTemplate;
    CreateHooked(this, [templateId, owner, &result] {
        result = DialogBoxParam(GetModuleHandle(nullptr), MAKEINTRESOURCE(templateId), owner,
                                DialogProc, 0);
        return result != -1;
    });
    return result;
}
