// The panels on the right of the backup window: flat painting, label colours
// and font, the language box's message to the window, the log list's height.
#include "tests/backup/skin/SkinFixture.h"

#include "backup/skin/PictureControls.h"
#include "backup/settings/Settings.h"

namespace {

// A 24-bit memory picture of the given size, filled with one colour.
class MemoryPicture {
public:
    // Selects the bitmap into a DC of its own, so that controls can paint into it and tests can
    // read single pixels without a visible window.
    MemoryPicture(int width, int height, COLORREF fill) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = width;
        // A negative height puts row 0 at the top, matching window coordinates.
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        void* bits = nullptr;
        m_bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        m_dc = CreateCompatibleDC(nullptr);
        m_old = SelectObject(m_dc, m_bitmap);
        RECT all = {0, 0, width, height};
        HBRUSH brush = CreateSolidBrush(fill);
        FillRect(m_dc, &all, brush);
        DeleteObject(brush);
        m_width = width;
        m_height = height;
    }
    ~MemoryPicture() {
        // A bitmap can't be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(m_dc, m_old);
        DeleteDC(m_dc);
        DeleteObject(m_bitmap);
    }
    HDC dc() const { return m_dc; }
    COLORREF At(int x, int y) const { return GetPixel(m_dc, x, y); }
    // Each comparison adds 1 or 0. Counting over the whole picture lets a test show that no other
    // colour is present.
    int Count(COLORREF colour) const {
        int count = 0;
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                count += At(x, y) == colour;
        return count;
    }

private:
    HBITMAP m_bitmap;
    HDC m_dc;
    HGDIOBJ m_old;
    int m_width = 0;
    int m_height = 0;
};

// A client rectangle starts at 0, 0, so its right and bottom are the size.
SIZE ClientSize(HWND window) {
    RECT rect;
    GetClientRect(window, &rect);
    return {rect.right, rect.bottom};
}

// CLR_INVALID for a null handle, for an object that is no brush and for a brush that isn't solid.
// No RGB value equals it, so it never passes for a panel colour.
COLORREF BrushColour(HBRUSH brush) {
    LOGBRUSH info = {};
    if (!brush || GetObjectW(brush, sizeof(info), &info) != sizeof(info) ||
        info.lbStyle != BS_SOLID)
        return CLR_INVALID;
    return info.lbColor;
}

const COLORREF kBlack = RGB(0, 0, 0);
const COLORREF kRed = RGB(255, 0, 0);

} // namespace

TEST_F(SkinTest, PanelsAreFlatColouredRectanglesWithAThinBorder) {
    CreateWindows();
    CPanelGroupBox* panels[] = {&m_view->languageGroup, &m_view->targetGroup, &m_view->statusGroup};
    for (CPanelGroupBox* panel : panels) {
        SCOPED_TRACE(panel->GetDlgCtrlID());
        SIZE size = ClientSize(*panel);
        // Black is neither of the two panel colours, so a pixel the panel fails to paint is
        // missing from the sum below.
        MemoryPicture picture(size.cx, size.cy, kBlack);
        // Makes the panel paint into the given DC, whatever the screen shows.
        panel->SendMessage(WM_PRINTCLIENT, reinterpret_cast<WPARAM>(picture.dc()), PRF_CLIENT);
        EXPECT_EQ(picture.At(0, 0), kPanelBorderColour);
        EXPECT_EQ(picture.At(size.cx - 1, size.cy - 1), kPanelBorderColour);
        EXPECT_EQ(picture.At(0, size.cy / 2), kPanelBorderColour);
        EXPECT_EQ(picture.At(1, 1), kPanelColour);
        EXPECT_EQ(picture.At(size.cx - 2, size.cy / 2), kPanelColour);
        // Nothing but the panel: no caption and no groove.
        EXPECT_EQ(picture.Count(kPanelColour) + picture.Count(kPanelBorderColour),
                  size.cx * size.cy);

        MemoryPicture untouched(4, 4, kBlack);
        // A result other than 0 says the background is dealt with, yet all 16 pixels of the 4 by 4
        // picture must stay black: the painting itself covers the whole area.
        EXPECT_NE(panel->SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(untouched.dc())), 0);
        EXPECT_EQ(untouched.Count(kBlack), 16);
    }
}

TEST_F(SkinTest, LabelsAreDrawnInTheLabelFontOnThePanelColour) {
    CreateWindows();
    struct Case {
        CWnd* panel;
        UINT id;
        bool red;
    } cases[] = {{&m_view->targetGroup, IDC_TARGET_LABEL, false},
                 {&m_view->targetGroup, IDC_TARGET_HINT, true},
                 {&m_view->statusGroup, IDC_STATUS_LABEL, false}};
    HDC screen = GetDC(nullptr);
    // Turns 9 points into pixels: at 96 dots per inch 9 * 96 / 72 gives 12. The minus sign asks
    // for the height of the characters, not of the whole line.
    const LONG height = -MulDiv(9, GetDeviceCaps(screen, LOGPIXELSY), 72);
    ReleaseDC(nullptr, screen);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        HWND label = GetDlgItem(*c.panel, static_cast<int>(c.id));
        ASSERT_NE(label, nullptr);

        // What the panel answers the label.
        MemoryPicture probe(4, 4, kBlack);
        // A known starting colour, so that red can only have been set by the panel.
        SetTextColor(probe.dc(), kBlack);
        auto brush = reinterpret_cast<HBRUSH>(
            c.panel->SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(probe.dc()),
                                 reinterpret_cast<LPARAM>(label)));
        EXPECT_EQ(BrushColour(brush), kPanelColour);
        EXPECT_EQ(GetBkColor(probe.dc()), kPanelColour);
        EXPECT_EQ(GetTextColor(probe.dc()), c.red ? kRed : kBlack);
        LOGFONTW font = {};
        GetObjectW(GetCurrentObject(probe.dc(), OBJ_FONT), sizeof(font), &font);
        EXPECT_STREQ(font.lfFaceName, L"Microsoft Sans Serif");
        EXPECT_EQ(font.lfHeight, height);

        // The label as it draws itself.
        SIZE size = ClientSize(label);
        // Blue is neither the panel colour nor red, so what is found of those was painted while
        // the label drew itself.
        MemoryPicture picture(size.cx, size.cy, RGB(0, 0, 255));
        SendMessageW(label, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(picture.dc()), PRF_CLIENT);
        EXPECT_EQ(picture.At(size.cx - 1, size.cy - 1), kPanelColour);
        // Red must appear in the hint and in no other label.
        EXPECT_EQ(picture.Count(kRed) > 0, c.red);
        // Text covers only a small part of a label, so more than half of it must show the
        // background.
        EXPECT_GT(picture.Count(kPanelColour), size.cx * size.cy / 2);
    }
}

// Both combo box messages are covered because a combo box can also ask with the message for static
// controls; the panel must not treat it as a label then.
TEST_F(SkinTest, ListsAndComboBoxesKeepTheDefaultColours) {
    CreateWindows();
    struct Case {
        CWnd* panel;
        HWND control;
        UINT message;
    } cases[] = {
        {&m_view->statusGroup, m_view->statusGroup.LogList, WM_CTLCOLORLISTBOX},
        {&m_view->targetGroup, m_view->targetGroup.TargetCombo, WM_CTLCOLORLISTBOX},
        {&m_view->targetGroup, m_view->targetGroup.TargetCombo, WM_CTLCOLORSTATIC},
    };
    for (const Case& c : cases) {
        MemoryPicture probe(4, 4, kBlack);
        auto brush = reinterpret_cast<HBRUSH>(c.panel->SendMessage(
            c.message, reinterpret_cast<WPARAM>(probe.dc()), reinterpret_cast<LPARAM>(c.control)));
        // A brush that isn't solid, or none at all, reads as CLR_INVALID and passes too: only the
        // panel's own colour is ruled out.
        EXPECT_NE(BrushColour(brush), kPanelColour);
        EXPECT_NE(GetBkColor(probe.dc()), kPanelColour);
    }
}

TEST_F(SkinTest, ChoosingAnotherLanguageTellsTheWindowOnce) {
    CreateWindows();
    CComboBox& combo = m_view->languageGroup.LanguageCombo;
    EXPECT_EQ(combo.GetDlgCtrlID(), static_cast<int>(IDC_LANGUAGE_COMBO));
    combo.AddString(L"English");
    combo.AddString(L"Español");
    // Selecting from code raises no change notification, unlike a choice by the user.
    combo.SetCurSel(0);
    EXPECT_TRUE(m_view->languageChanges.empty()); // set by the program: no message
    // Opening and closing the list, or the focus, is no choice.
    combo.SendMessage(CB_SHOWDROPDOWN, TRUE);
    combo.SendMessage(CB_SHOWDROPDOWN, FALSE);
    SetFocus(combo);
    SetFocus(nullptr);
    EXPECT_TRUE(m_view->languageChanges.empty());

    // The user picks the next entry; the window reads the new choice before the box returns.
    combo.SendMessage(WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(m_view->languageChanges, std::vector<std::wstring>{L"Español"});
}

// The heights go up and then down, so the list has to shrink as well as grow; its left, top and
// width stay fixed.
TEST_F(SkinTest, TheLogListGrowsWithTheStatusPanel) {
    CreateWindows();
    TestGroupBox& status = m_view->statusGroup;
    RECT before;
    status.LogList.GetWindowRect(&before);
    for (int height : {235, 400, 123}) {
        SCOPED_TRACE(height);
        status.MoveWindow(0, 0, 233, height);
        RECT rect;
        status.LogList.GetWindowRect(&rect);
        // Turns the rectangle from screen into panel coordinates; the 2 stands for its two corner
        // points.
        MapWindowPoints(nullptr, status, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(rect.left, 14);
        EXPECT_EQ(rect.top, 25);
        EXPECT_EQ(rect.right - rect.left, before.right - before.left);
        // The list keeps to whole lines: it asks for the height less 30.
        int lineHeight = static_cast<int>(status.LogList.SendMessage(LB_GETITEMHEIGHT));
        EXPECT_LE(rect.bottom - rect.top, height - 30);
        // Less than one line may be lost to rounding. At height 235 the list asks for 205; with
        // lines of 13 and no border it gets 15 of them, 195, which lies above 192 and not over
        // 205.
        EXPECT_GT(rect.bottom - rect.top, height - 30 - lineHeight);
    }
}
