// Picture controls of the backup window: the banner and the logo along its top,
// and the small picture buttons of the caption bar. Their pictures are bitmap
// files in the "Pic" folder below the program's folder, loaded at run time.
#pragma once

#include "platform/afx/AfxCtrl.h"
#include "platform/afx/AfxGdi.h"

const wchar_t kLoadBitmapError[] = L"Error:Load bitmap from file";

// Panel colours of the skinned controls.
const COLORREF kPanelColour = RGB(237, 230, 210);
const COLORREF kPanelBorderColour = RGB(209, 200, 178);

// The full path of a picture file: the program's folder + "\Pic\" + name.
CString PicturePath(LPCWSTR fileName);

// Loads the file stretched to the control's window size and shows it in the
// control (SS_BITMAP); the picture shown before is deleted. When the file
// cannot be loaded: the message box "Error:Load bitmap from file", and the
// control keeps its picture. FALSE then.
BOOL SetPictureButton(LPCWSTR path, CStatic& control);

// Paints the picture at the window's top left, width by height, or, without a
// picture, fills the window with the panel colour.
void PaintPicture(CWnd& window, CPaintDC& dc, HBITMAP bitmap, int width, int height);

// Lets the user drag the frame of the window by a press at point (in the
// window's coordinates), unless the frame is maximised.
void DragParentFrame(CWnd& window, POINT point);

// A static that paints one bitmap file at its natural size, loaded when it is created.
class CPictureStatic : public CStatic {
public:
    ~CPictureStatic() override;
    // Loads the file as a DIB section at its natural size into Bitmap; when that
    // fails, the message box "Error:Load bitmap from file" and Bitmap stays empty.
    BOOL LoadBitmapFile(LPCWSTR path);

    HBITMAP Bitmap = nullptr;

protected:
    explicit CPictureStatic(LPCWSTR fileName) : m_fileName(fileName) {}
    int OnCreate(LPCREATESTRUCT cs);
    void OnPaint();
    BOOL OnEraseBkgnd(CDC* dc);

    DECLARE_MESSAGE_MAP()

private:
    LPCWSTR m_fileName;
};

// The left banner, "Banner01.bmp".
class CHeadPic : public CPictureStatic {
    DECLARE_DYNCREATE(CHeadPic)

public:
    CHeadPic();
};

// The logo, "BannerLogo.bmp".
class CHeadPic2 : public CPictureStatic {
    DECLARE_DYNCREATE(CHeadPic2)

public:
    CHeadPic2();
};
