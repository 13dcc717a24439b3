// Dialogs of the application frame. A dialog window made from a template gets
// the frame's window procedure in front of the dialog manager's from its very
// first message on, so that its message map sees WM_CREATE too.
#pragma once

#include "platform/afx/AfxWnd.h"

class CDialog : public CWnd {
public:
    // Creates the dialog of template templateId of the running module as a
    // modeless window; FALSE when it cannot be made.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);

private:
    static INT_PTR CALLBACK DialogProc(HWND, UINT message, WPARAM, LPARAM);
};
