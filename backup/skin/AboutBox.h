// The backup program's about box: a modeless dialog without caption or border
// that shows a picture with the credits over it, and hides itself when clicked.
#pragma once

#include "backup/skin/AboutBoxIds.h"
#include "platform/afx/Afx.h"

const wchar_t kDialogCreateError[] = L"Error creating Dialog";

class CShowAboutDlg : public CDialog {
    DECLARE_DYNCREATE(CShowAboutDlg)

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnLButtonDown(UINT flags, POINT point);
    void OnRButtonDown(UINT flags, POINT point);
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    void OnPictureCommand() {}

    DECLARE_MESSAGE_MAP()
};
