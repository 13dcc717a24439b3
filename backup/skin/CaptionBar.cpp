/*
 * Builds the caption bar and turns clicks on its child statics into frame commands. OnCreate loads
 * the banner, makes the buttons and then the about box. Painting copies the banner to the bar,
 * while a press on the bar itself is handed to DragParentFrame. The maximise button's picture
 * follows the state messages that reach WindowProc, not the click itself. Pictures given to the
 * buttons remain the bar's to delete, before the buttons lose their windows.
 */
#include "backup/skin/CaptionBar.h"

#include "backup/frame/BackupMessages.h"
#include "backup/settings/ProgramState.h"

namespace {

// Without SS_NOTIFY a static sends its parent no STN_CLICKED, and the buttons would not react;
// SS_BITMAP lets it show a bitmap.
const DWORD kButtonStyle = WS_CHILD | WS_VISIBLE | SS_NOTIFY | SS_BITMAP;

} // namespace

IMPLEMENT_DYNCREATE(CTitleStatic)

BEGIN_MESSAGE_MAP(CTitleStatic, CStatic)
ON_WM_PAINT()
ON_WM_CREATE()
ON_WM_DESTROY()
ON_WM_LBUTTONDOWN()
ON_STN_CLICKED(IDC_CAPTION_MINIMIZE, OnMinimize)
ON_STN_CLICKED(IDC_CAPTION_MAXIMIZE, OnMaximize)
ON_STN_CLICKED(IDC_CAPTION_ABOUT, OnAbout)
END_MESSAGE_MAP()

CTitleStatic::~CTitleStatic() {
    FreeButtonPictures(); // when the object goes before its window
    if (BannerBitmap)
        DeleteObject(BannerBitmap);
}

BOOL CTitleStatic::PreCreateWindow(CREATESTRUCT& cs) {
    cs.style |= WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
    return CStatic::PreCreateWindow(cs);
}

int CTitleStatic::OnCreate(LPCREATESTRUCT cs) {
    if (CStatic::OnCreate(cs) == -1)
        return -1;
    CaptionWindow = m_hWnd;

    RECT rect;
    GetWindowRect(&rect);
    BannerBitmap = static_cast<HBITMAP>(LoadImageW(nullptr, PicturePath(L"Banner02.bmp"),
                                                   IMAGE_BITMAP, rect.right - rect.left,
                                                   rect.bottom - rect.top, LR_LOADFROMFILE));
    if (!BannerBitmap)
        AfxMessageBox(kLoadBitmapError, MB_OK);

    // Each button is created at its size first, because SetPictureButton stretches the file to the
    // control's window. The place 0, 0 is provisional until PlaceCaptionButtons runs.
    MinimizeButton.Create(L"", kButtonStyle, {0, 0, 15, 15}, this, IDC_CAPTION_MINIMIZE);
    SetPictureButton(PicturePath(L"Mini.bmp"), MinimizeButton);
    MaximizeButton.Create(L"", kButtonStyle, {0, 0, 14, 15}, this, IDC_CAPTION_MAXIMIZE);
    SetPictureButton(PicturePath(L"Max.bmp"), MaximizeButton);
    AboutButton.Create(L"", kButtonStyle, {0, 0, 15, 15}, this, IDC_CAPTION_ABOUT);
    SetPictureButton(PicturePath(L"about.bmp"), AboutButton);

    if (!AboutBox.Create(IDD_ABOUT_TEMPLATE, nullptr))
        AfxMessageBox(kDialogCreateError, MB_OK);
    return 0;
}

void CTitleStatic::OnDestroy() {
    // The buttons still have their windows here; a static does not delete its picture.
    FreeButtonPictures();
    CStatic::OnDestroy();
}

void CTitleStatic::FreeButtonPictures() {
    for (CStatic* button : {&MinimizeButton, &MaximizeButton, &AboutButton}) {
        if (!button->m_hWnd)
            continue;
        // SetBitmap(nullptr) answers the picture it takes away, so a second run finds none and
        // deletes nothing twice.
        if (HBITMAP picture = button->SetBitmap(nullptr))
            DeleteObject(picture);
    }
}

void CTitleStatic::PlaceCaptionButtons(int cx) {
    struct Place {
        CStatic* button;
        int x;
    };
    const Place places[] = {
        {&AboutButton, cx - 360}, {&MinimizeButton, cx - 340}, {&MaximizeButton, cx - 320}};
    for (const Place& place : places) {
        RECT rect;
        // Only the size is taken from these screen coordinates; the new place is relative to the
        // bar. For cx = 1000 the buttons go to x = 640, 660 and 680.
        place.button->GetWindowRect(&rect);
        place.button->MoveWindow(place.x, 4, rect.right - rect.left, rect.bottom - rect.top, TRUE);
    }
}

void CTitleStatic::OnPaint() {
    CPaintDC dc(this);
    // The width asked for is the whole screen's; what lies outside the window is clipped.
    PaintPicture(*this, dc, BannerBitmap, GetSystemMetrics(SM_CXSCREEN), kCaptionHeight);
}

void CTitleStatic::OnLButtonDown(UINT flags, POINT point) {
    CStatic::OnLButtonDown(flags, point);
    DragParentFrame(*this, point);
}

void CTitleStatic::OnMinimize() {
    // The frame only hides; the notification icon brings it back.
    if (AboutBox.m_hWnd && AboutBox.IsWindowVisible())
        AboutBox.ShowWindow(SW_HIDE);
    if (CFrameWnd* frame = GetParentFrame())
        frame->ShowWindow(SW_HIDE);
}

void CTitleStatic::OnMaximize() {
    // Posted, so the click handler returns before the frame changes its size.
    if (CFrameWnd* frame = GetParentFrame())
        frame->PostMessage(WM_SYSCOMMAND, frame->IsZoomed() ? SC_RESTORE : SC_MAXIMIZE, 0);
}

void CTitleStatic::OnAbout() {
    if (AboutBox.m_hWnd)
        AboutBox.ShowWindow(SW_SHOW);
}

void CTitleStatic::ShowFrameState(bool maximized) {
    // The frame reports every resize of a restored frame: the picture is
    // loaded (or its failure shown) once per change of state.
    if (maximized == m_showsMaximized)
        return;
    m_showsMaximized = maximized;
    SetPictureButton(PicturePath(maximized ? L"Maxi.bmp" : L"Max.bmp"), MaximizeButton);
}

LRESULT CTitleStatic::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_FRAME_MAXIMIZED)
        ShowFrameState(true);
    else if (message == WM_FRAME_RESTORED)
        ShowFrameState(false);
    return CStatic::WindowProc(message, wParam, lParam);
}
