// The about box that the caption bar owns: created hidden without caption or
// taskbar button, shown by the about button, hidden by any click on it.
#include "tests/backup/skin/SkinFixture.h"

namespace {

// Global because the hook procedure gets no context of its own; set only by the test that refuses
// the box.
HHOOK g_refuseHook = nullptr;

// Refuses every dialog window, so that the about box cannot be made.
LRESULT CALLBACK RefuseDialogs(int code, WPARAM wParam, LPARAM lParam) {
    // For this code wParam is the window being created, and a result other than 0 makes its
    // creation fail. "#32770" is the system's class name for dialogs, so other windows still come
    // into being.
    if (code == HCBT_CREATEWND) {
        wchar_t name[16] = {};
        GetClassNameW(reinterpret_cast<HWND>(wParam), name, 16);
        if (lstrcmpW(name, L"#32770") == 0)
            return 1;
    }
    return CallNextHookEx(g_refuseHook, code, wParam, lParam);
}

} // namespace

TEST_F(SkinTest, TheAboutBoxIsMadeHiddenAsAToolWindowOfItsOwn) {
    CreateWindows();
    CShowAboutDlg& about = m_view->caption.AboutBox;
    ASSERT_TRUE(IsWindow(about));
    EXPECT_FALSE(about.IsWindowVisible());
    // With neither owner nor parent, the box does not depend on the frame window.
    EXPECT_EQ(GetWindow(about, GW_OWNER), nullptr);
    EXPECT_EQ(GetParent(about), nullptr);
    DWORD style = static_cast<DWORD>(GetWindowLongW(about, GWL_STYLE));
    EXPECT_TRUE(style & WS_POPUP);
    EXPECT_FALSE(style & (WS_CAPTION | WS_BORDER | WS_THICKFRAME));
    // The topmost bit is masked out, so the box may have it or not; any other extended style
    // besides the tool window one fails the test.
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(about, GWL_EXSTYLE)) & ~WS_EX_TOPMOST,
              static_cast<DWORD>(WS_EX_TOOLWINDOW));

    // The background picture fills the box.
    HWND background = GetDlgItem(about, IDC_ABOUT_BACKGROUND);
    auto picture =
        reinterpret_cast<HBITMAP>(SendMessageW(background, STM_GETIMAGE, IMAGE_BITMAP, 0));
    SIZE size = BitmapSize(picture);
    EXPECT_EQ(size.cx, 320);
    EXPECT_EQ(size.cy, 249);
    for (int id : {IDC_ABOUT_LOGO, IDC_ABOUT_ICON, IDC_ABOUT_TEXT1, IDC_ABOUT_TEXT2,
                   IDC_ABOUT_TEXT3, IDC_ABOUT_TEXT4, IDC_ABOUT_TEXT5})
        EXPECT_NE(GetDlgItem(about, id), nullptr) << id;
}

TEST_F(SkinTest, AnyClickOnTheAboutBoxHidesIt) {
    CreateWindows();
    CShowAboutDlg& about = m_view->caption.AboutBox;
    // Each round opens the box again through the button, which also shows that a hidden box can be
    // reused.
    for (UINT press : {WM_LBUTTONDOWN, WM_RBUTTONDOWN}) {
        SCOPED_TRACE(press);
        Click(m_view->caption.AboutButton);
        ASSERT_TRUE(about.IsWindowVisible());
        SendMessageW(about, press, 0, MAKELPARAM(100, 100));
        EXPECT_FALSE(about.IsWindowVisible());
        EXPECT_TRUE(IsWindow(about)); // hidden, not destroyed
    }
}

TEST_F(SkinTest, CreditsAreWhiteOverThePicture) {
    CreateWindows();
    CShowAboutDlg& about = m_view->caption.AboutBox;
    HBRUSH none = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    struct Case {
        int id;
        bool credit;
    } cases[] = {{IDC_ABOUT_TEXT1, true}, {IDC_ABOUT_TEXT2, true},      {IDC_ABOUT_TEXT3, true},
                 {IDC_ABOUT_TEXT4, true}, {IDC_ABOUT_TEXT5, true},      {IDC_ABOUT_ICON, false},
                 {IDC_ABOUT_LOGO, false}, {IDC_ABOUT_BACKGROUND, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        // A new DC starts with opaque black text, so white and transparent can only come from the
        // dialog's answer.
        HDC dc = CreateCompatibleDC(nullptr);
        auto brush = reinterpret_cast<HBRUSH>(
            SendMessageW(about, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                         reinterpret_cast<LPARAM>(GetDlgItem(about, c.id))));
        // Each comparison works both ways: a credit needs the null brush, transparent mode and
        // white, and the other controls must have none of them.
        EXPECT_EQ(brush == none, c.credit);
        EXPECT_EQ(GetBkMode(dc) == TRANSPARENT, c.credit);
        EXPECT_EQ(GetTextColor(dc) == RGB(255, 255, 255), c.credit);
        DeleteDC(dc);
    }
}

TEST_F(SkinTest, AnAboutBoxThatCannotBeMadeIsReportedAndShowsNothing) {
    // Set for this thread only, and before CreateWindows, because the box is made together with
    // the caption.
    g_refuseHook = SetWindowsHookExW(WH_CBT, RefuseDialogs, nullptr, GetCurrentThreadId());
    CreateWindows();
    // Removed before the first check, so that a failing one can't leave dialogs blocked for later
    // tests.
    UnhookWindowsHookEx(g_refuseHook);
    EXPECT_EQ(TestApp().boxes, std::vector<std::wstring>{L"Error creating Dialog"});
    CTitleStatic& caption = m_view->caption;
    EXPECT_TRUE(IsWindow(caption));
    EXPECT_EQ(caption.AboutBox.m_hWnd, nullptr);

    m_frame->ShowWindow(SW_SHOWNORMAL);
    // Must do nothing harmful without a box. The click on the next button then shows that the
    // caption still works: it hides the frame.
    Click(caption.AboutButton);
    Click(caption.MinimizeButton);
    EXPECT_FALSE(m_frame->IsWindowVisible());
}
