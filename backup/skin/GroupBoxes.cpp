/*
 * Paints the panels and lets each of them create its own controls. Both paint messages share
 * PaintPanel, and erasing draws nothing because that routine covers the whole client area. The
 * controls are children of their panel, so their colour requests and notifications arrive there:
 * the labelled panels answer for their labels with LabelColours, and the language panel passes a
 * new choice on to ViewWindow.
 */
#include "backup/skin/GroupBoxes.h"

#include "backup/frame/BackupMessages.h"
#include "backup/skin/PictureControls.h"
#include "backup/settings/ProgramState.h"
#include "backup/settings/Settings.h"

BEGIN_MESSAGE_MAP(CPanelGroupBox, CButton)
ON_WM_PAINT()
ON_MESSAGE(WM_PRINTCLIENT, OnPrintClient)
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

BOOL CPanelGroupBox::PreCreateWindow(CREATESTRUCT& cs) {
    // WS_CLIPCHILDREN keeps the panel's fill from painting over the controls inside it.
    cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    return CButton::PreCreateWindow(cs);
}

void CPanelGroupBox::OnPaint() {
    CPaintDC dc(this);
    PaintPanel(dc);
}

LRESULT CPanelGroupBox::OnPrintClient(WPARAM dc, LPARAM) {
    CDC target(reinterpret_cast<HDC>(dc));
    PaintPanel(target);
    return 0;
}

void CPanelGroupBox::PaintPanel(CDC& dc) {
    RECT rect;
    GetClientRect(&rect);
    CPen pen;
    pen.CreatePen(PS_SOLID, 1, kPanelBorderColour);
    CBrush brush;
    brush.CreateSolidBrush(kPanelColour);
    HGDIOBJ oldPen = dc.SelectObject(pen);
    HGDIOBJ oldBrush = dc.SelectObject(brush);
    dc.Rectangle(rect);
    // The old objects go back before the pen and brush are destroyed, since a GDI object must not
    // be deleted while it is selected.
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldPen);
}

BOOL CPanelGroupBox::OnEraseBkgnd(CDC*) {
    // TRUE tells Windows that the background is done; filling it twice would flicker.
    return TRUE;
}

CLabelledGroupBox::CLabelledGroupBox() {
    PanelBrush.CreateSolidBrush(kPanelColour);
    LabelFont.CreatePointFont(90, L"Microsoft Sans Serif");
}

HBRUSH CLabelledGroupBox::LabelColours(CDC* dc) {
    dc->SelectObject(LabelFont);
    dc->SetBkColor(kPanelColour);
    return PanelBrush;
}

IMPLEMENT_DYNCREATE(BackupDiskGroupBox)

BEGIN_MESSAGE_MAP(BackupDiskGroupBox, CLabelledGroupBox)
ON_WM_CREATE()
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

int BackupDiskGroupBox::OnCreate(LPCREATESTRUCT cs) {
    if (CLabelledGroupBox::OnCreate(cs) == -1)
        return -1;
    TargetLabel.Create(L"備份目標磁碟:", WS_CHILD | WS_VISIBLE, {14, 9, 214, 24}, this,
                       IDC_TARGET_LABEL);
    WarningLabel.Create(L"*建議選用預設磁碟備份*", WS_CHILD | WS_VISIBLE, {14, 60, 228, 75}, this,
                        IDC_TARGET_HINT);
    // For a drop-down list the height, here 122, includes the opened list and not just the visible
    // field.
    TargetCombo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, {14, 27, 153, 149}, this,
                       IDC_TARGET_COMBO);
    return 0;
}

HBRUSH BackupDiskGroupBox::OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
    // The base call comes first: it may set colours of its own, which the cases below then
    // replace.
    HBRUSH brush = CLabelledGroupBox::OnCtlColor(dc, control, kind);
    switch (control->GetDlgCtrlID()) {
    case IDC_TARGET_LABEL:
        return LabelColours(dc);
    case IDC_TARGET_HINT:
        dc->SetTextColor(kWarningTextColour);
        return LabelColours(dc);
    default:
        return brush;
    }
}

IMPLEMENT_DYNCREATE(LangGroupBox)

BEGIN_MESSAGE_MAP(LangGroupBox, CPanelGroupBox)
ON_WM_CREATE()
ON_CBN_SELCHANGE(IDC_LANGUAGE_COMBO, OnLanguageChanged)
END_MESSAGE_MAP()

int LangGroupBox::OnCreate(LPCREATESTRUCT cs) {
    if (CPanelGroupBox::OnCreate(cs) == -1)
        return -1;
    LanguageCombo.Create(WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, {14, 8, 153, 150}, this,
                         IDC_LANGUAGE_COMBO);
    return 0;
}

void LangGroupBox::OnLanguageChanged() {
    ::SendMessageW(ViewWindow, WM_LANGUAGE_CHANGED, 0, 0);
}

IMPLEMENT_DYNCREATE(TestGroupBox)

BEGIN_MESSAGE_MAP(TestGroupBox, CLabelledGroupBox)
ON_WM_CREATE()
ON_WM_CTLCOLOR()
ON_WM_SIZE()
END_MESSAGE_MAP()

int TestGroupBox::OnCreate(LPCREATESTRUCT cs) {
    if (CLabelledGroupBox::OnCreate(cs) == -1)
        return -1;
    LogList.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | WS_HSCROLL | LBS_DISABLENOSCROLL,
                   {14, 25, 221, 230}, this, IDC_LOG_LIST);
    StatusLabel.Create(L"狀態訊息:", WS_CHILD | WS_VISIBLE, {14, 5, 214, 20}, this,
                       IDC_STATUS_LABEL);
    return 0;
}

HBRUSH TestGroupBox::OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
    HBRUSH brush = CLabelledGroupBox::OnCtlColor(dc, control, kind);
    if (control->GetDlgCtrlID() == static_cast<int>(IDC_STATUS_LABEL))
        return LabelColours(dc);
    return brush;
}

void TestGroupBox::OnSize(UINT type, int cx, int cy) {
    CLabelledGroupBox::OnSize(type, cx, cy);
    // WM_SIZE can come while the panel is still being created, before OnCreate has made the list.
    if (!LogList.m_hWnd)
        return;
    RECT rect;
    LogList.GetWindowRect(&rect);
    // The list keeps its width and follows the panel's height, leaving 5 below it: for cy = 240 it
    // is 210 high and runs from 25 to 235.
    LogList.MoveWindow(14, 25, rect.right - rect.left, cy - 30, TRUE);
}
