// The caption bar of the backup window, which has no Windows caption: a
// picture across the top with the about, minimise and maximise buttons. A
// press on its face drags the frame; it owns the about box.
#pragma once

#include "backup/skin/AboutBox.h"
#include "backup/skin/PictureControls.h"

const UINT IDC_CAPTION_MINIMIZE = 1603;
const UINT IDC_CAPTION_MAXIMIZE = 1604;
const UINT IDC_CAPTION_ABOUT = 1605;
// Height of the picture row along the top of the backup window.
const int kCaptionHeight = 88;

class CTitleStatic : public CStatic {
    DECLARE_DYNCREATE(CTitleStatic)

public:
    ~CTitleStatic() override;
    BOOL PreCreateWindow(CREATESTRUCT& cs) override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Moves the buttons for a backup window cx wide: about at cx - 360,
    // minimise at cx - 340, maximise at cx - 320, 4 below the top.
    void PlaceCaptionButtons(int cx);

    HBITMAP BannerBitmap = nullptr;
    CStatic MinimizeButton;
    CStatic MaximizeButton;
    CStatic AboutButton;
    // Created hidden with the caption bar; without a window when that failed.
    CShowAboutDlg AboutBox;

protected:
    int OnCreate(LPCREATESTRUCT cs);
    void OnDestroy();
    void OnPaint();
    void OnLButtonDown(UINT flags, POINT point);
    void OnMinimize();
    void OnMaximize();
    void OnAbout();

    DECLARE_MESSAGE_MAP()

private:
    // Takes back the pictures handed to the buttons and deletes them.
    void FreeButtonPictures();
    // Shows the maximise button's picture for the frame's state when that changed.
    void ShowFrameState(bool maximized);

    bool m_showsMaximized = false;
};
