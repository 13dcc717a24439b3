// Not run with the other tests: shows the backup window after an arrival and a
// small run for a few seconds, so that a picture of it can be taken on a
// display (--gtest_also_run_disabled_tests --gtest_filter=*ForAPicture*).
#include "tests/backup/window/WindowFixture.h"

#include "backup/skin/PictureControls.h"
#include "backup/settings/Settings.h"

namespace {

COLORREF Blend(int part, int whole) {
    return RGB(30 + 60 * part / whole, 55 + 85 * part / whole, 100 + 100 * part / whole);
}

} // namespace

TEST_F(WindowTest, DISABLED_ShowTheWindowForAPicture) {
    const CString pic = GetProgramFolder(nullptr) + L"Pic\\";
    WritePicture(pic + L"Banner01.bmp", 300, 88,
                 [](int x, int y) { return y > 84 ? kPanelBorderColour : Blend(x, 300); });
    WritePicture(pic + L"Banner02.bmp", 64, 88,
                 [](int, int y) { return y > 84 ? kPanelBorderColour : Blend(300, 300); });
    WritePicture(pic + L"BannerLogo.bmp", 136, 38, [](int x, int y) {
        bool stripe = y > 12 && y < 24 && (x / 8) % 2 == 0 && x > 10 && x < 126;
        return stripe ? RGB(30, 55, 100) : kPanelColour;
    });
    for (const wchar_t* name : {L"Mini.bmp", L"Max.bmp", L"Maxi.bmp", L"about.bmp"})
        WritePicture(pic + name, 15, 15, [](int x, int y) {
            return x > 3 && x < 11 && y > 3 && y < 11 ? RGB(255, 255, 255) : RGB(40, 70, 120);
        });

    CreateWindows();
    SendButton(3, 0);
    // A run of the test program's own folder onto C:, shown in the log.
    CString folder = GetProgramFolder(nullptr);
    m_view->Tree.SelectionList = {folder.Left(folder.GetLength() - 1) + L"\\Pic"};
    SendButton(3, 1);
    PumpUntil([] { return BackupBusy == 0; });
    SetWindowPos(m_frame->m_hWnd, nullptr, 10, 10, 780, 560, SWP_NOZORDER);
    m_frame->ShowWindow(SW_SHOWNORMAL);
    DWORD end = GetTickCount() + 8000;

    while (GetTickCount() < end) {
        Pump();
        Sleep(50);
    }
}
