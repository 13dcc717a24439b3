/*
 * Loads bitmap files and shows them in two ways. SetPictureButton gives the bitmap to a static
 * that draws it itself, while CPictureStatic keeps its own bitmap and draws it through
 * PaintPicture. In both, the new file is loaded before the old picture is let go, so a failed load
 * leaves the old one in place.
 */
#include "backup/skin/PictureControls.h"

#include "backup/settings/ProgramState.h"

CString PicturePath(LPCWSTR fileName) {
    // ProgramFolder ends in a backslash; Windows takes the doubled one.
    return ProgramFolder + L"\\Pic\\" + fileName;
}

BOOL SetPictureButton(LPCWSTR path, CStatic& control) {
    RECT rect;
    control.GetWindowRect(&rect);
    HBITMAP bitmap =
        static_cast<HBITMAP>(LoadImageW(nullptr, path, IMAGE_BITMAP, rect.right - rect.left,
                                        rect.bottom - rect.top, LR_LOADFROMFILE));
    if (!bitmap) {
        AfxMessageBox(kLoadBitmapError, MB_OK);
        return FALSE;
    }
    // The control lets go of the old picture here; only then may it be deleted.
    HBITMAP previous = control.SetBitmap(bitmap);
    if (previous && previous != bitmap)
        DeleteObject(previous);
    return TRUE;
}

void DragParentFrame(CWnd& window, POINT point) {
    CFrameWnd* frame = window.GetParentFrame();
    if (!frame || frame->IsZoomed())
        return;
    // The move starts from the press; Windows takes it in screen coordinates.
    ClientToScreen(window.m_hWnd, &point);
    // The frame gets the press as if it were on a title bar, and Windows runs its own move loop.
    frame->PostMessage(WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(point.x, point.y));
}

BEGIN_MESSAGE_MAP(CPictureStatic, CStatic)
ON_WM_CREATE()
ON_WM_PAINT()
ON_WM_ERASEBKGND()
END_MESSAGE_MAP()

CPictureStatic::~CPictureStatic() {
    if (Bitmap)
        DeleteObject(Bitmap);
}

BOOL CPictureStatic::LoadBitmapFile(LPCWSTR path) {
    // Width and height 0 without LR_DEFAULTSIZE keep the size stored in the file.
    HBITMAP bitmap = static_cast<HBITMAP>(
        LoadImageW(nullptr, path, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!bitmap) {
        AfxMessageBox(kLoadBitmapError, MB_OK);
        return FALSE;
    }
    if (Bitmap)
        DeleteObject(Bitmap);
    Bitmap = bitmap;
    return TRUE;
}

int CPictureStatic::OnCreate(LPCREATESTRUCT cs) {
    if (CStatic::OnCreate(cs) == -1)
        return -1;
    // A failed load does not stop the creation; PaintPicture then fills the window with the panel
    // colour.
    LoadBitmapFile(PicturePath(m_fileName));
    return 0;
}

void PaintPicture(CWnd& window, CPaintDC& dc, HBITMAP bitmap, int width, int height) {
    if (!bitmap) {
        RECT rect;
        window.GetClientRect(&rect);
        CBrush brush;
        brush.CreateSolidBrush(kPanelColour);
        FillRect(dc, &rect, brush);
        return;
    }
    CDC memory;
    memory.CreateCompatibleDC(&dc);
    HGDIOBJ old = memory.SelectObject(bitmap);
    dc.BitBlt(0, 0, width, height, &memory, 0, 0, SRCCOPY);
    memory.SelectObject(old);
}

void CPictureStatic::OnPaint() {
    CPaintDC dc(this);
    BITMAP info = {};
    if (Bitmap)
        GetObjectW(Bitmap, sizeof(info), &info);
    PaintPicture(*this, dc, Bitmap, info.bmWidth, info.bmHeight);
}

BOOL CPictureStatic::OnEraseBkgnd(CDC*) {
    return TRUE;
}

// The base keeps only the pointer to the file name, which therefore has to outlive the control, as
// a string literal does.
IMPLEMENT_DYNCREATE(CHeadPic)
CHeadPic::CHeadPic() : CPictureStatic(L"Banner01.bmp") {}

IMPLEMENT_DYNCREATE(CHeadPic2)
CHeadPic2::CHeadPic2() : CPictureStatic(L"BannerLogo.bmp") {}
