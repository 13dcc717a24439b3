// Dialogs of the application frame. A dialog window made from a template gets
// the frame's window procedure in front of the dialog manager's from its very
// first message on, so that its message map sees WM_CREATE too.
#pragma once

#include "platform/afx/AfxWnd.h"

class CDialog : public CWnd {
public:
    // The dialog of template templateId of the running module, owned by parent
    // (the main window when there is none).
    explicit CDialog(UINT templateId = 0, CWnd* parent = nullptr)
        : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

    // Creates the dialog of template templateId as a modeless window; FALSE when
    // it cannot be made.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    // Shows the dialog modally; the value given to EndDialog, or -1 when the
    // dialog cannot be made.
    INT_PTR DoModal();
    void EndDialog(int result) { ::EndDialog(m_hWnd, result); }

protected:
    // OK and Cancel end the dialog with IDOK and IDCANCEL.
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }

    DECLARE_MESSAGE_MAP()

private:
    static INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM, LPARAM);

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
};
