/*
 * Builds the backup window's view, lays out its controls and paints the surface behind them. The
 * constructor makes the fonts and brush, and OnCreate then sets the folders, creates the controls
 * and finally restores the window's state. The rectangles given at creation are mostly
 * provisional, because OnSize places the controls again from the client area. One background brush
 * serves both the erased area and the static controls, so they look like a single surface.
 */
#include "backup/window/VazarurView.h"

#include "backup/settings/ProgramState.h"
#include "backup/settings/Settings.h"

namespace {

const COLORREF kBackgroundColour = RGB(237, 230, 210);
const COLORREF kVersionColour = RGB(168, 168, 168);
const wchar_t kFontFace[] = L"Microsoft Sans Serif";
const wchar_t kSourceLabelText[] = L"選取備份來源:";
const wchar_t kVersionText[] = L"Version 1.1.0";

} // namespace

IMPLEMENT_DYNCREATE(CVazarurView)

BEGIN_MESSAGE_MAP(CVazarurView, CView)
ON_WM_CREATE()
ON_COMMAND(ID_TRAY_EXIT, OnExit)
ON_COMMAND(ID_TRAY_SHOWUI, OnShowUI)
ON_WM_DESTROY()
ON_WM_CTLCOLOR()
ON_MESSAGE(WM_BACKUP_REPORT, OnBackupReport)
ON_MESSAGE(WM_BACKUP_START, OnBackupStart)
ON_WM_ERASEBKGND()
ON_WM_SIZE()
ON_WM_LBUTTONDOWN()
ON_COMMAND(IDC_REFRESH, OnRefresh)
ON_COMMAND(IDC_PUSH, OnPush)
ON_COMMAND(ID_TRAY_ABOUT, OnAbout)
END_MESSAGE_MAP()

CVazarurView::CVazarurView() {
    // CreatePointFont takes tenths of a point, so 90 is 9 points and 93 is 9.3.
    Font9.CreatePointFont(90, kFontFace);
    Font93.CreatePointFont(93, kFontFace);
    m_versionFont.CreatePointFont(85, kFontFace);
    BackgroundBrush.CreateSolidBrush(kBackgroundColour);
}

CVazarurView::~CVazarurView() {
    CloseWorkerThread();
}

BOOL CVazarurView::PreCreateWindow(CREATESTRUCT& cs) {
    // WS_CLIPCHILDREN keeps the fill in OnEraseBkgnd from painting over the child controls.
    cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    return CView::PreCreateWindow(cs);
}

int CVazarurView::OnCreate(LPCREATESTRUCT cs) {
    if (CView::OnCreate(cs) == -1)
        return -1;
    ViewWindow = m_hWnd;

    ProgramFolder = GetProgramFolder(AfxGetApp() ? AfxGetApp()->m_hInstance : nullptr);
    // DataFolder has to be set before the two calls below, which build their file names from it.
    DataFolder = GetDataFolder();
    UseIniIfExists(LangIniPath, DataFolder + L"\\LANG.ini");
    UseIniIfExists(CurrentSetupIniPath, DataFolder + L"\\CurrentSetup.ini");

    const DWORD visible = WS_CHILD | WS_VISIBLE;
    Banner.Create(L"", visible | SS_BITMAP, {0, 0, 300, 88}, this, IDC_BANNER);
    Logo.Create(L"", visible | SS_BITMAP, {364, 50, 500, 88}, this, IDC_LOGO);
    Caption.Create(L"", visible | SS_NOTIFY | SS_BITMAP, {300, 0, 2000, 88}, this, IDC_CAPTION);

    Tree.Create(visible, {10, 117, 254, 486}, this, IDC_SHELL_TREE);
    Tree.InitShellTree();

    LanguageGroup.Create(L"", visible | BS_GROUPBOX, {264, 117, 497, 157}, this,
                         IDC_LANGUAGE_GROUP);
    TargetGroup.Create(L"", visible | BS_GROUPBOX, {272, 165, 505, 247}, this, IDC_TARGET_GROUP);
    StatusGroup.Create(L"", visible | BS_GROUPBOX, {272, 254, 505, 489}, this, IDC_STATUS_GROUP);
    StatusGroup.LogList.SetFont(Font93, TRUE);

    SourceLabel.Create(kSourceLabelText, visible | SS_LEFT, {0, 97, 200, 112}, this,
                       IDC_SOURCE_LABEL);
    RefreshButton.Create(L"Refresh", visible | BS_PUSHBUTTON, {264, 97, 330, 115}, this,
                         IDC_REFRESH);
    // Created without WS_VISIBLE, so unlike its neighbours this button starts hidden; OnSize does
    // not place it either.
    PushButton.Create(L"push", WS_CHILD, {300, 100, 375, 120}, this, IDC_PUSH);
    Progress.Create(visible, {272, 250, 505, 267}, this, IDC_PROGRESS);
    // The handle can be copied only now, as it is null until Create has run.
    ProgressBar = Progress.m_hWnd;
    VersionText.Create(kVersionText, visible | SS_LEFT, {0, 97, 200, 112}, this, IDC_VERSION);

    FillLanguageList(*this);
    RestoreWindowState(*this);
    return 0;
}

// Does nothing for a control that has no window yet, as a size message may come before the
// controls exist. A negative cx or cy keeps the present width or height; only differences of the
// screen rectangle are used, so it needs no conversion to client coordinates.
void CVazarurView::Place(CWnd& control, int x, int y, int cx, int cy) {
    if (!control.m_hWnd)
        return;
    RECT rect;
    control.GetWindowRect(&rect);
    control.MoveWindow(x, y, cx >= 0 ? cx : rect.right - rect.left,
                       cy >= 0 ? cy : rect.bottom - rect.top, TRUE);
}

void CVazarurView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    if (Caption.m_hWnd)
        Caption.PlaceCaptionButtons(cx);
    Place(Logo, cx - 220, 47);
    Place(LanguageGroup, cx - 248, 97);
    Place(TargetGroup, cx - 248, 142);
    // In a client area 600 high the group runs from 232 to 555, which leaves the progress bar at
    // 566 clear below it.
    Place(StatusGroup, cx - 248, 232, -1, cy - 277);
    Place(Progress, cx - 248, cy - 34);
    Place(VersionText, cx - 82, cy - 14);
    Place(SourceLabel, 19, 97);
    Place(RefreshButton, cx - 333, 97);
    // In a client area 800 wide the tree ends at 533, short of the groups that start at 552.
    Place(Tree, 19, 117, cx - 286, cy - 134);
}

BOOL CVazarurView::OnEraseBkgnd(CDC* dc) {
    RECT rect;
    GetClientRect(&rect);
    HRGN region = CreateRectRgnIndirect(&rect);
    FillRgn(*dc, region, BackgroundBrush);
    DeleteObject(region);
    // TRUE tells Windows that the background is done, so it does not erase it again.
    return TRUE;
}

HBRUSH CVazarurView::OnCtlColor(CDC* dc, CWnd* control, UINT kind) {
    HBRUSH brush = CView::OnCtlColor(dc, control, kind);
    // Tested before the general case, because the version label is a static control too and would
    // otherwise get the common font and no grey text.
    if (control->GetDlgCtrlID() == static_cast<int>(IDC_VERSION)) {
        dc->SelectObject(m_versionFont);
        dc->SetTextColor(kVersionColour);
        return BackgroundBrush;
    }
    if (kind == CTLCOLOR_STATIC) {
        dc->SelectObject(Font9);
        dc->SetBkColor(kBackgroundColour);
        return BackgroundBrush;
    }
    return brush;
}

BOOL CVazarurView::PreTranslateMessage(MSG* msg) {
    // Returning TRUE drops the key press before it is dispatched, so keys cannot move the tree's
    // selection or change its boxes. Messages for other windows take the usual way.
    if (msg->message == WM_KEYDOWN && Tree.m_hWnd && msg->hwnd == Tree.m_hWnd)
        return TRUE;
    return CView::PreTranslateMessage(msg);
}
