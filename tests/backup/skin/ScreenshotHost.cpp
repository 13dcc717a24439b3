// Not run with the other tests: shows the skinned window with the about box for
// a few seconds, so that a picture of it can be taken on a display
// (--gtest_also_run_disabled_tests --gtest_filter=*ForAPicture*).
#include "tests/backup/skin/SkinFixture.h"

#include "backup/skin/PictureControls.h"
#include "backup/settings/ProgramState.h"

namespace {

// Mixes each channel in integers: part 0 gives a, part equal to whole gives b. Red 30 to 90 at 150
// of 300 gives 30 + 60 * 150 / 300 = 60. A part above whole runs past b, and a whole of zero or
// less counts as 1 to avoid dividing by zero.
COLORREF Blend(COLORREF a, COLORREF b, int part, int whole) {
    auto mix = [&](int x, int y) { return x + (y - x) * part / (whole > 0 ? whole : 1); };
    return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)),
               mix(GetBValue(a), GetBValue(b)));
}

// A cross, a bar or a box on a small dark button.
COLORREF Glyph(int x, int y, char kind) {
    // Coordinates run from 0 to 14, so x == 14 - y is the second diagonal of the cross. An unknown
    // kind leaves the plain background.
    bool on = false;
    if (kind == 'x')
        on = x == y || x == 14 - y;
    else if (kind == '_')
        on = y >= 10 && y <= 11 && x >= 3 && x <= 11;
    else if (kind == 'o')
        on = (x == 3 || x == 10 || y == 3 || y == 11) && x >= 3 && x <= 10 && y >= 3 && y <= 11;
    else if (kind == 'i')
        on = x >= 6 && x <= 8 && (y == 3 || (y >= 6 && y <= 11));
    return on ? RGB(255, 255, 255) : RGB(40, 70, 120);
}

} // namespace

TEST_F(SkinTest, DISABLED_ShowTheWindowForAPicture) {
    const CString pic = ProgramFolder + L"Pic\\";
    const COLORREF dark = RGB(30, 55, 100);
    const COLORREF light = RGB(90, 140, 200);
    // These replace the plain pictures from SetUp, so they must be written before CreateWindows
    // loads them.
    WritePicture(pic + L"Banner01.bmp", 300, 88, [&](int x, int y) {
        // Rows 85 to 87 form a border line that continues in Banner02.bmp, which has the same
        // height.
        if (y > 84)
            return kPanelBorderColour;
        // Squares of 12 pixels; every other one takes its shade from 20 columns further right, at
        // most 319 of 300, which still keeps each channel below 256.
        return (x / 12 + y / 12) % 2 ? Blend(dark, light, x, 300) : Blend(dark, light, x + 20, 300);
    });
    WritePicture(pic + L"Banner02.bmp", 64, 88, [&](int, int y) {
        return y > 84 ? kPanelBorderColour : Blend(light, dark, y, 88);
    });
    WritePicture(pic + L"BannerLogo.bmp", 136, 38, [&](int x, int y) {
        bool frame = x < 2 || y < 2 || x > 133 || y > 35;
        // Bands 8 pixels wide, every second one dark: columns 16 to 23 are, 24 to 31 are not.
        bool stripe = y > 12 && y < 24 && (x / 8) % 2 == 0 && x > 10 && x < 126;
        return frame ? kPanelBorderColour : stripe ? dark : kPanelColour;
    });
    WritePicture(pic + L"Mini.bmp", 15, 15, [](int x, int y) { return Glyph(x, y, '_'); });
    WritePicture(pic + L"Max.bmp", 15, 15, [](int x, int y) { return Glyph(x, y, 'o'); });
    WritePicture(pic + L"Maxi.bmp", 15, 15, [](int x, int y) { return Glyph(x, y, 'x'); });
    WritePicture(pic + L"about.bmp", 15, 15, [](int x, int y) { return Glyph(x, y, 'i'); });

    CreateWindows();
    m_view->languageGroup.LanguageCombo.AddString(L"English");
    m_view->languageGroup.LanguageCombo.SetCurSel(0);
    m_view->targetGroup.TargetCombo.AddString(L"E:\\");
    m_view->targetGroup.TargetCombo.SetCurSel(0);
    m_view->statusGroup.LogList.AddString(L"Preparing Copy Files....");
    m_view->statusGroup.LogList.AddString(L"Total Files : 12");
    SetWindowPos(*m_frame, nullptr, 10, 10, 800, 560, SWP_NOZORDER);
    m_frame->ShowWindow(SW_SHOWNORMAL);
    Click(m_view->caption.AboutButton);
    SetWindowPos(m_view->caption.AboutBox, nullptr, 840, 120, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    DWORD end = GetTickCount() + 8000;
    // Messages are handled between short sleeps so that the windows keep painting while they are
    // shown.
    while (GetTickCount() < end) {
        Pump();
        Sleep(50);
    }
}
