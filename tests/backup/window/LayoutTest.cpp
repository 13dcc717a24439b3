// The backup window's controls, where they go when the window is resized,
// its colours and the tree's deaf ear for keys.
#include "tests/backup/window/WindowFixture.h"

#include "backup/settings/Settings.h"

namespace {

// googletest runs SetUp once, before the first test and on the thread that runs the tests. That
// matters because OleInitialize prepares only the thread that calls it. The registration below
// runs while globals are initialised, before main, and googletest owns the object from then on.
class OleEnvironment : public ::testing::Environment {
public:
    void SetUp() override { OleInitialize(nullptr); }
};
::testing::Environment* const g_ole = ::testing::AddGlobalTestEnvironment(new OleEnvironment);

// Gives a window's outer rectangle in its parent's client coordinates, the system in which the
// expected rectangles are written. Right and bottom lie one past the last pixel, as in any RECT.
RECT ChildRect(HWND child) {
    RECT rect;
    GetWindowRect(child, &rect);
    // The RECT is handed over as two points, its top left and bottom right corners, hence the
    // count of 2; a null source window means screen coordinates.
    MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

// A name over 63 characters comes back cut off, and a failed call leaves the zeroed buffer, so the
// result is then empty.
std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

} // namespace

TEST_F(WindowTest, CreatesEveryControlHiddenInItsFrame) {
    CreateWindows();
    EXPECT_EQ(ViewWindow, m_view->m_hWnd);
    EXPECT_EQ(ProgressBar, m_view->Progress.m_hWnd);
    EXPECT_FALSE(FrameVisible());
    EXPECT_TRUE(GetWindowLongW(m_view->m_hWnd, GWL_STYLE) & WS_CLIPCHILDREN);

    const struct {
        UINT id;
        const wchar_t* text; // null: not looked at
        bool visible;
    } controls[] = {
        {IDC_BANNER, nullptr, true},
        {IDC_LOGO, nullptr, true},
        {IDC_CAPTION, nullptr, true},
        {IDC_SHELL_TREE, nullptr, true},
        {IDC_LANGUAGE_GROUP, nullptr, true},
        {IDC_TARGET_GROUP, nullptr, true},
        {IDC_STATUS_GROUP, nullptr, true},
        {IDC_REFRESH, L"Refresh", true},
        {IDC_PUSH, L"push", false},
        {IDC_PROGRESS, nullptr, true},
        {IDC_VERSION, L"Version 1.1.0", true},
    };
    for (const auto& control : controls) {
        SCOPED_TRACE(control.id);
        HWND window = GetDlgItem(m_view->m_hWnd, int(control.id));
        // Without this stop a missing control could pass as a hidden one, since the style read
        // from a null window is 0.
        ASSERT_NE(window, nullptr);
        // The control's own style bit is read because IsWindowVisible also asks the parents, and
        // the frame is still hidden here: it would answer no for every control.
        EXPECT_EQ((GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE) != 0, control.visible);
        if (control.text) {
            EXPECT_EQ(Text(control.id), control.text);
        }
    }
    // The source label and the panels' labels come from the saved language.
    EXPECT_EQ(Text(IDC_SOURCE_LABEL), L"Sources:");
    EXPECT_EQ(Text(IDC_STATUS_LABEL), L"Status:");
    EXPECT_EQ(Text(IDC_LANGUAGE_COMBO), L"English");
    EXPECT_EQ(ClassOf(m_view->Progress.m_hWnd), PROGRESS_CLASSW);
    // The log uses the larger font, the labels the window's own.
    EXPECT_EQ(HFONT(m_view->StatusGroup.LogList.SendMessage(WM_GETFONT)), HFONT(m_view->Font93));
    EXPECT_EQ(HFONT(m_view->SendMessage(WM_GETFONT)), HFONT(m_view->Font9));
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(WindowTest, ResizingKeepsTheRightColumnAndFillsTheTree) {
    CreateWindows();
    // Place names the control's expected rectangle for a client area cx x cy;
    // the banner, the caption bar and the hidden button never move.
    struct Expect {
        UINT id;
        // The lambdas below capture nothing, so each converts to this plain function pointer.
        RECT (*at)(int cx, int cy);
    };
    const Expect expects[] = {
        {IDC_BANNER,
         [](int, int) {
             return RECT{0, 0, 300, 88};
         }},
        {IDC_CAPTION,
         [](int, int) {
             return RECT{300, 0, 2000, 88};
         }},
        {IDC_PUSH,
         [](int, int) {
             return RECT{300, 100, 375, 120};
         }},
        {IDC_LOGO,
         [](int cx, int) {
             return RECT{cx - 220, 47, cx - 220 + 136, 47 + 38};
         }},
        {IDC_LANGUAGE_GROUP,
         [](int cx, int) {
             return RECT{cx - 248, 97, cx - 15, 137};
         }},
        {IDC_TARGET_GROUP,
         [](int cx, int) {
             return RECT{cx - 248, 142, cx - 15, 224};
         }},
        {IDC_STATUS_GROUP,
         [](int cx, int cy) {
             // Top and bottom are both fixed distances from the client's edges, so the panel takes
             // up the change in height: at cy = 600 it runs from 232 to 555, and the progress bar
             // starts 11 pixels lower at 566.
             return RECT{cx - 248, 232, cx - 15, cy - 45};
         }},
        {IDC_PROGRESS,
         [](int cx, int cy) {
             return RECT{cx - 248, cy - 34, cx - 15, cy - 17};
         }},
        {IDC_VERSION,
         [](int cx, int cy) {
             // The label is 200 wide but only its first 82 pixels lie inside the client area; the
             // rest, and its last row, are cut off by the window's edge.
             return RECT{cx - 82, cy - 14, cx + 118, cy + 1};
         }},
        {IDC_SOURCE_LABEL,
         [](int, int) {
             return RECT{19, 97, 219, 112};
         }},
        {IDC_REFRESH,
         [](int cx, int) {
             return RECT{cx - 333, 97, cx - 267, 115};
         }},
        {IDC_SHELL_TREE,
         [](int cx, int cy) {
             // For a client area of 800 x 600 this is {19, 117, 533, 583}: 19 pixels remain before
             // the right column at 552, and the bottom lines up with the progress bar's.
             return RECT{19, 117, cx - 267, cy - 17};
         }},
    };
    // The frame grows and then shrinks, so a layout that only follows one direction, or adds up
    // differences wrongly, shows itself.
    for (SIZE frame : {SIZE{640, 400}, SIZE{900, 700}, SIZE{760, 520}}) {
        SetWindowPos(m_frame->m_hWnd, nullptr, 0, 0, frame.cx, frame.cy,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        // Expectations start from the view's client area, as the frame's size also includes its
        // borders and title.
        RECT client;
        m_view->GetClientRect(&client);
        for (const Expect& expect : expects) {
            SCOPED_TRACE(testing::Message()
                         << "frame " << frame.cx << "x" << frame.cy << ", id " << expect.id);
            RECT want = expect.at(client.right, client.bottom);
            RECT got = ChildRect(GetDlgItem(m_view->m_hWnd, int(expect.id)));
            EXPECT_EQ(got.left, want.left);
            EXPECT_EQ(got.top, want.top);
            EXPECT_EQ(got.right, want.right);
            EXPECT_EQ(got.bottom, want.bottom);
        }
        // The caption bar's buttons follow the width.
        EXPECT_EQ(ChildRect(m_view->Caption.AboutButton.m_hWnd).left, client.right - 360);
    }
}

TEST_F(WindowTest, KeysForTheTreeAreSwallowedOthersPass) {
    CreateWindows();
    const struct {
        HWND window;
        UINT message;
        BOOL swallowed;
    } cases[] = {
        {m_view->Tree.m_hWnd, WM_KEYDOWN, TRUE},
        {m_view->Tree.m_hWnd, WM_CHAR, FALSE},
        {m_view->Tree.m_hWnd, WM_LBUTTONDOWN, FALSE},
        {m_view->RefreshButton.m_hWnd, WM_KEYDOWN, FALSE},
        {m_view->m_hWnd, WM_KEYDOWN, FALSE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        MSG msg = {c.window, c.message, VK_DOWN, 0, 0, {}};
        // The application offers the message to the tree, then to its window.
        EXPECT_EQ(AfxGetApp()->PreTranslateMessage(&msg), c.swallowed);
    }
    // A key sent through the queue changes nothing in the tree.
    HTREEITEM root = m_view->Tree.GetRootItem();
    ASSERT_NE(root, nullptr);
    m_view->Tree.SelectItem(root);
    // The keys are posted because SendMessage calls the window procedure directly and would bypass
    // PreTranslateMessage.
    PostMessageW(m_view->Tree.m_hWnd, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(m_view->Tree.m_hWnd, WM_KEYDOWN, VK_LEFT, 0);
    Pump();
    EXPECT_EQ(m_view->Tree.GetSelectedItem(), root);
}

TEST_F(WindowTest, PaintsThePanelColourAndTheGreyVersion) {
    CreateWindows();
    HDC screen = GetDC(nullptr);
    // A memory DC is enough for the colour checks: the handler sets the text and background
    // colours in the DC it is given, and they are read back from there.
    HDC dc = CreateCompatibleDC(screen);
    const struct {
        UINT id;
        COLORREF text; // CLR_INVALID: not looked at
        COLORREF back;
    } cases[] = {
        {IDC_VERSION, RGB(168, 168, 168), CLR_INVALID},
        {IDC_SOURCE_LABEL, CLR_INVALID, RGB(237, 230, 210)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        HWND control = GetDlgItem(m_view->m_hWnd, int(c.id));
        HBRUSH brush =
            HBRUSH(SendMessageW(m_view->m_hWnd, WM_CTLCOLORSTATIC, WPARAM(dc), LPARAM(control)));
        EXPECT_EQ(brush, HBRUSH(m_view->BackgroundBrush));
        if (c.text != CLR_INVALID) {
            EXPECT_EQ(GetTextColor(dc), c.text);
        }
        if (c.back != CLR_INVALID) {
            EXPECT_EQ(GetBkColor(dc), c.back);
        }
    }
    LOGBRUSH info = {};
    GetObjectW(m_view->BackgroundBrush, sizeof(info), &info);
    EXPECT_EQ(info.lbColor, RGB(237, 230, 210));
    // The background is filled with it.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 50, 50);
    // A new memory DC holds a bitmap of a single pixel, so pixel (10, 10) exists only once this
    // one is selected. It is made from the screen's DC, as one made from the new memory DC would
    // be monochrome.
    HGDIOBJ old = SelectObject(dc, bitmap);
    EXPECT_EQ(SendMessageW(m_view->m_hWnd, WM_ERASEBKGND, WPARAM(dc), 0), TRUE);
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(237, 230, 210));
    // A bitmap cannot be deleted while a DC holds it, so the old one goes back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
}
