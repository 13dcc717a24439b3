// Pictures of the backup window's top row and the caption bar's buttons: loaded
// from the program folder's "Pic" folder, one message box for each missing file.
#include "tests/backup/skin/SkinFixture.h"

#include "backup/frame/BackupMessages.h"
#include "backup/skin/PictureControls.h"
#include "backup/settings/ProgramState.h"
#include "tests/backup/integration/support/ProgramRunner.h"

namespace {

const std::vector<std::wstring> kNoBoxes;
// The recorded prompt names no file, so the tests tell which picture failed by looking at the
// controls.
const std::vector<std::wstring> kOneBox = {L"Error:Load bitmap from file"};

// Asks the control itself for the bitmap it shows now; null when it has none.
HBITMAP ButtonPicture(CStatic& button) {
    return button.GetBitmap();
}

} // namespace

TEST_F(SkinTest, EveryPictureComesFromItsFileInThePicFolder) {
    CreateWindows();
    EXPECT_EQ(TestApp().boxes, kNoBoxes);
    CTitleStatic& caption = m_view->caption;

    // Banner and logo at their natural size, as DIB sections.
    struct Natural {
        CPictureStatic* control;
        const wchar_t* file;
    } natural[] = {{&m_view->banner, L"Banner01.bmp"}, {&m_view->logo, L"BannerLogo.bmp"}};
    for (const Natural& row : natural) {
        SCOPED_TRACE(row.file);
        DIBSECTION dib = {};
        // The returned size is the test of the kind: GetObjectW fills a whole DIBSECTION only for
        // a DIB section, and returns the smaller size of a BITMAP for other bitmaps.
        EXPECT_EQ(GetObjectW(row.control->Bitmap, sizeof(dib), &dib),
                  static_cast<int>(sizeof(dib)));
        // The size at which SetUp writes each picture, so nothing was stretched.
        EXPECT_EQ(dib.dsBm.bmWidth, 32);
        EXPECT_EQ(dib.dsBm.bmHeight, 24);
        EXPECT_EQ(MiddlePixel(row.control->Bitmap), PictureColour(row.file));
    }

    // The caption bar's picture stretched to the bar, the buttons' to the buttons.
    SIZE banner = BitmapSize(caption.BannerBitmap);
    // The bar is created from x 300 to 2000, hence 1700 wide, and 88 high; the file is only 32 by
    // 24.
    EXPECT_EQ(banner.cx, 1700);
    EXPECT_EQ(banner.cy, 88);
    EXPECT_EQ(MiddlePixel(caption.BannerBitmap), PictureColour(L"Banner02.bmp"));
    struct Button {
        CStatic* control;
        UINT id;
        const wchar_t* file;
        LONG width;
    } buttons[] = {{&caption.MinimizeButton, 1603, L"Mini.bmp", 15},
                   {&caption.MaximizeButton, 1604, L"Max.bmp", 14},
                   {&caption.AboutButton, 1605, L"about.bmp", 15}};
    for (const Button& row : buttons) {
        SCOPED_TRACE(row.file);
        EXPECT_EQ(GetDlgItem(caption, static_cast<int>(row.id)), row.control->m_hWnd);
        // Compares the whole style word, so an added style bit fails as well as a lost one.
        EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(*row.control, GWL_STYLE)), 0x5000010Eu);
        SIZE size = BitmapSize(ButtonPicture(*row.control));
        EXPECT_EQ(size.cx, row.width);
        EXPECT_EQ(size.cy, 15);
        // Stretching does not disturb this check, since each test picture has one plain colour.
        EXPECT_EQ(MiddlePixel(ButtonPicture(*row.control)), PictureColour(row.file));
    }
    EXPECT_EQ(CaptionWindow, caption.m_hWnd);
}

// Each missing file: one box, and only its own control goes without a picture.
TEST_F(SkinTest, AMissingPictureShowsOneBoxAndLeavesItsControlEmpty) {
    struct Case {
        const wchar_t* file;
        size_t boxes;
    } cases[] = {{L"Banner01.bmp", 1}, {L"BannerLogo.bmp", 1}, {L"Banner02.bmp", 1},
                 {L"Mini.bmp", 1},     {L"Max.bmp", 1},        {L"about.bmp", 1},
                 {L"Maxi.bmp", 0}}; // needed only once the frame is maximised
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // The framework runs SetUp once per test, not per row, so each pass drops the previous
        // windows and folder and starts again with all seven pictures. The framework's own
        // TearDown then clears up after the last pass.
        TearDown();
        SetUp();
        // Has to come before CreateWindows, which is when the pictures are loaded.
        RemovePicture(c.file);
        CreateWindows();
        // As many copies of the text as the row asks for; with 0, for Maxi.bmp, the list is empty.
        std::vector<std::wstring> expected(c.boxes, kOneBox[0]);
        EXPECT_EQ(TestApp().boxes, expected);
        CTitleStatic& caption = m_view->caption;
        const std::pair<const wchar_t*, bool> shown[] = {
            {L"Banner01.bmp", m_view->banner.Bitmap != nullptr},
            {L"BannerLogo.bmp", m_view->logo.Bitmap != nullptr},
            {L"Banner02.bmp", caption.BannerBitmap != nullptr},
            {L"Mini.bmp", ButtonPicture(caption.MinimizeButton) != nullptr},
            {L"Max.bmp", ButtonPicture(caption.MaximizeButton) != nullptr},
            {L"about.bmp", ButtonPicture(caption.AboutButton) != nullptr}};
        // CString compares the text, not the pointers. For Mini.bmp only the Mini.bmp row may be
        // empty; Maxi.bmp matches no row, so all six pictures must be there.
        for (const auto& control : shown)
            EXPECT_EQ(control.second, CString(control.first) != c.file) << control.first;
        // The caption bar and its buttons are there all the same.
        EXPECT_TRUE(IsWindow(caption.MaximizeButton));
        EXPECT_EQ(CaptionWindow, caption.m_hWnd);
    }
}

TEST_F(SkinTest, MaximizePressedTwiceMaximizesThenRestoresAndSwapsItsPicture) {
    CreateWindows();
    m_frame->ShowWindow(SW_SHOWNORMAL);
    CStatic& maximize = m_view->caption.MaximizeButton;

    Click(maximize);
    EXPECT_TRUE(m_frame->IsZoomed());
    EXPECT_EQ(MiddlePixel(maximize.GetBitmap()), PictureColour(L"Maxi.bmp"));
    // Still the button's width, not the 32 pixels of the file.
    EXPECT_EQ(BitmapSize(maximize.GetBitmap()).cx, 14);

    Click(maximize);
    EXPECT_FALSE(m_frame->IsZoomed());
    EXPECT_EQ(MiddlePixel(maximize.GetBitmap()), PictureColour(L"Max.bmp"));
    EXPECT_EQ(TestApp().boxes, kNoBoxes);
}

TEST_F(SkinTest, AFailedPictureSwapKeepsTheButtonsPicture) {
    CreateWindows();
    // Removed only after the windows exist, so creation succeeds with Max.bmp and the first
    // failure is the swap below.
    RemovePicture(L"Maxi.bmp");
    CStatic& maximize = m_view->caption.MaximizeButton;
    // Sent straight to the caption bar: the swap is tested without maximising the frame.
    SendMessageW(CaptionWindow, WM_FRAME_MAXIMIZED, 0, 0);
    EXPECT_EQ(TestApp().boxes, kOneBox);
    // The old bitmap must still be selectable and keep its colour, so it may be given up only once
    // the new one has loaded.
    EXPECT_EQ(MiddlePixel(maximize.GetBitmap()), PictureColour(L"Max.bmp"));
}

TEST_F(SkinTest, APressOnTheCaptionDragsTheFrameUnlessItIsMaximized) {
    CreateWindows();
    m_frame->ShowWindow(SW_SHOWNORMAL);
    // Handles what showing the frame has posted, before the queue is searched for the press.
    Pump();
    HWND caption = m_view->caption;
    // Presses at client point (40, 30) and reports whether a caption press was posted to the
    // frame. Taking the message off the queue matters: if it were dispatched, the default handling
    // would enter the modal move loop and hold up the test. It also leaves nothing behind for the
    // second call to find.
    auto pressPosts = [&](MSG* posted) {
        SendMessageW(caption, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(40, 30));
        return PeekMessageW(posted, m_frame->m_hWnd, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN,
                            PM_REMOVE) != FALSE;
    };
    MSG posted = {};
    ASSERT_TRUE(pressPosts(&posted));
    EXPECT_EQ(posted.wParam, static_cast<WPARAM>(HTCAPTION));
    // WM_NCLBUTTONDOWN carries screen coordinates, while the press was given in the caption's
    // client coordinates.
    POINT screen = {40, 30};
    ClientToScreen(caption, &screen);
    EXPECT_EQ(posted.lParam, MAKELPARAM(screen.x, screen.y));

    m_frame->ShowWindow(SW_MAXIMIZE);
    Pump();
    ASSERT_TRUE(m_frame->IsZoomed());
    EXPECT_FALSE(pressPosts(&posted));
}

TEST_F(SkinTest, MinimizeHidesTheFrameAndTheAboutBox) {
    CreateWindows();
    m_frame->ShowWindow(SW_SHOWNORMAL);
    CTitleStatic& caption = m_view->caption;
    ASSERT_FALSE(caption.AboutBox.IsWindowVisible());

    Click(caption.AboutButton);
    EXPECT_TRUE(caption.AboutBox.IsWindowVisible());

    Click(caption.MinimizeButton);
    EXPECT_FALSE(caption.AboutBox.IsWindowVisible());
    EXPECT_FALSE(m_frame->IsWindowVisible());
    // Hidden outright, not turned into an icon: both checks together tell the two apart.
    EXPECT_FALSE(m_frame->IsIconic());
}

TEST_F(SkinTest, CaptionButtonsFollowTheRightEdgeOfTheWindow) {
    CreateWindows();
    struct Case {
        int width;
    } cases[] = {{600}, {640}, {1024}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        // Resizing the view sends it WM_SIZE, whose handler passes the new width to
        // PlaceCaptionButtons.
        MoveWindow(*m_view, 0, 0, c.width, 400, TRUE);
        CTitleStatic& caption = m_view->caption;
        // The buttons stand 20 pixels apart: at width 600 their left edges are at 540, 560 and
        // 580.
        const std::pair<CStatic*, int> places[] = {{&caption.AboutButton, c.width - 60},
                                                   {&caption.MinimizeButton, c.width - 40},
                                                   {&caption.MaximizeButton, c.width - 20}};
        for (const auto& place : places) {
            RECT rect;
            place.first->GetWindowRect(&rect);
            // The buttons are children of the caption bar, which itself starts at x 300, so their
            // screen rectangles are mapped to the view. The RECT is passed as its two corner
            // points.
            MapWindowPoints(nullptr, *m_view, reinterpret_cast<POINT*>(&rect), 2);
            EXPECT_EQ(rect.left, place.second);
            EXPECT_EQ(rect.top, 4);
        }
    }
}

// The frame reports every resize of a restored frame; a missing picture is
// reported once per change of state, not once per resize.
TEST_F(SkinTest, ResizingARestoredFrameDoesNotReloadTheMaximizePicture) {
    RemovePicture(L"Max.bmp");
    CreateWindows();
    m_frame->ShowWindow(SW_SHOWNORMAL);
    // Three resizes without a change of state; the single box expected below is the one from
    // creation.
    for (int width : {700, 720, 740})
        SetWindowPos(*m_frame, nullptr, 0, 0, width, 500, SWP_NOMOVE | SWP_NOZORDER);
    EXPECT_EQ(TestApp().boxes, kOneBox);

    SendMessageW(CaptionWindow, WM_FRAME_MAXIMIZED, 0, 0);
    // Maxi.bmp loaded without a box. The first restore tries the missing Max.bmp and adds the
    // second box; the repeated restore changes no state and adds none.
    SendMessageW(CaptionWindow, WM_FRAME_RESTORED, 0, 0);
    SendMessageW(CaptionWindow, WM_FRAME_RESTORED, 0, 0);
    EXPECT_EQ(TestApp().boxes, std::vector<std::wstring>(2, kOneBox[0]));
    // The failed swap back leaves the maximised picture on the button.
    EXPECT_EQ(MiddlePixel(m_view->caption.MaximizeButton.GetBitmap()), PictureColour(L"Maxi.bmp"));
}

// The real box: modal, with an OK button; the controls are made once it is closed.
TEST_F(SkinTest, TheMissingPictureBoxWaitsForOk) {
    RemovePicture(L"about.bmp");
    TestApp().realBoxes = true;
    // Must be running before CreateWindows, which does not return while a real box waits for its
    // OK.
    vexotest::BoxAnswerer boxes(L"SkinTest");
    CreateWindows();
    EXPECT_EQ(boxes.Stop(), kOneBox);
    EXPECT_EQ(m_view->caption.AboutButton.GetBitmap(), nullptr);
    // The about box exists, so creation went on after the message was closed.
    EXPECT_TRUE(IsWindow(m_view->caption.AboutBox));
}

TEST_F(SkinTest, TheCaptionBarDeletesEveryPictureItLoadedWhenItGoes) {
    CreateWindows();
    CTitleStatic& caption = m_view->caption;
    SendMessageW(CaptionWindow, WM_FRAME_MAXIMIZED, 0, 0); // the maximise button swapped once
    // The handles are copied now because the controls cannot be asked once their windows are gone.
    // The maximise button's entry is the swapped picture.
    const HBITMAP pictures[] = {caption.BannerBitmap, ButtonPicture(caption.MinimizeButton),
                                ButtonPicture(caption.MaximizeButton),
                                ButtonPicture(caption.AboutButton)};
    // Shows that the handles are live bitmaps first; otherwise the zeros expected at the end would
    // prove nothing.
    for (HBITMAP picture : pictures)
        ASSERT_EQ(GetObjectType(picture), static_cast<DWORD>(OBJ_BITMAP));

    DestroyWindow(m_frame->m_hWnd);
    Pump();
    // GetObjectType returns 0 for a handle that no longer names a GDI object.
    for (HBITMAP picture : pictures)
        EXPECT_EQ(GetObjectType(picture), 0u);
}
