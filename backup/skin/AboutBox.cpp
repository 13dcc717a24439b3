/*
 * The message map routes creation, mouse presses and control colouring to the handlers here. A
 * press hides the window without destroying it, so the same dialog can be shown again later.
 * Commands from the mapped pictures and texts end in an empty handler.
 */
#include "backup/skin/AboutBox.h"

IMPLEMENT_DYNCREATE(CShowAboutDlg)

BEGIN_MESSAGE_MAP(CShowAboutDlg, CDialog)
ON_WM_CREATE()
ON_WM_LBUTTONDOWN()
ON_WM_RBUTTONDOWN()
ON_WM_CTLCOLOR()
ON_COMMAND(IDC_ABOUT_BACKGROUND, OnPictureCommand)
ON_COMMAND(IDC_ABOUT_LOGO, OnPictureCommand)
ON_COMMAND(IDC_ABOUT_ICON, OnPictureCommand)
ON_COMMAND(IDC_ABOUT_TEXT1, OnPictureCommand)
ON_COMMAND(IDC_ABOUT_TEXT2, OnPictureCommand)
END_MESSAGE_MAP()

int CShowAboutDlg::OnCreate(LPCREATESTRUCT cs) {
    if (CDialog::OnCreate(cs) == -1)
        return -1;
    // A tool window: no taskbar button.
    SetWindowLongW(m_hWnd, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    return 0;
}

void CShowAboutDlg::OnLButtonDown(UINT flags, POINT point) {
    ShowWindow(SW_HIDE);
    CDialog::OnLButtonDown(flags, point);
}

void CShowAboutDlg::OnRButtonDown(UINT flags, POINT point) {
    ShowWindow(SW_HIDE);
    CDialog::OnRButtonDown(flags, point);
}

HBRUSH CShowAboutDlg::OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
    switch (control->GetDlgCtrlID()) {
    case IDC_ABOUT_TEXT1:
    case IDC_ABOUT_TEXT2:
    case IDC_ABOUT_TEXT3:
    case IDC_ABOUT_TEXT4:
    case IDC_ABOUT_TEXT5:
        // The credits are drawn straight over the background picture.
        dc->SelectStockObject(NULL_BRUSH);
        dc->SetBkMode(TRANSPARENT);
        dc->SetTextColor(RGB(255, 255, 255));
        // Windows erases the control with the brush answered here; the null brush paints nothing,
        // so the picture below stays. As a stock object it needs no deleting.
        return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    default:
        return CDialog::OnCtlColor(dc, control, kind);
    }
}
