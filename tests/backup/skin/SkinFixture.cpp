/*
 * Gives each skin test a fresh program folder and, on request, a real frame with the host view in
 * it. SetUp resets the global state shared by all tests and writes the pictures; CreateWindows
 * then opens an empty document, which creates frame and view, and the view's OnCreate makes the
 * skinned controls. The view hands itself over through its static pointer. A picture meant to be
 * missing at creation has to be removed between these two steps. TearDown takes down the windows
 * before the folder.
 */
#include "tests/backup/skin/SkinFixture.h"

#include "backup/frame/BackupMessages.h"
#include "backup/settings/ProgramState.h"
#include "tests/backup/integration/support/ProgramRunner.h"

#include <vector>

// No two colours are alike, so one pixel tells which file a bitmap came from.
const PictureFile kPictureFiles[7] = {
    {L"Banner01.bmp", RGB(200, 0, 0)},  {L"BannerLogo.bmp", RGB(0, 200, 0)},
    {L"Banner02.bmp", RGB(0, 0, 200)},  {L"Mini.bmp", RGB(200, 200, 0)},
    {L"Max.bmp", RGB(0, 200, 200)},     {L"Maxi.bmp", RGB(200, 0, 200)},
    {L"about.bmp", RGB(100, 100, 100)},
};

// The name must match exactly, including case. An unknown name gives CLR_INVALID, which
// MiddlePixel also returns for a null bitmap, so the two would compare equal.
COLORREF PictureColour(const wchar_t* name) {
    for (const PictureFile& file : kPictureFiles) {
        if (CString(file.name) == name)
            return file.colour;
    }
    return CLR_INVALID;
}

void WritePicture(const CString& path, int width, int height, COLORREF colour) {
    WritePicture(path, width, height, [colour](int, int) { return colour; });
}

COLORREF MiddlePixel(HBITMAP bitmap) {
    if (!bitmap)
        return CLR_INVALID;
    SIZE size = BitmapSize(bitmap);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bitmap);
    COLORREF colour = GetPixel(dc, size.cx / 2, size.cy / 2);
    // The bitmap belongs to the caller: it is selected out again before the DC goes, since a
    // bitmap still selected into a DC cannot be deleted.
    SelectObject(dc, old);
    DeleteDC(dc);
    return colour;
}

SIZE BitmapSize(HBITMAP bitmap) {
    // Zeroed first, so a null handle gives the size 0 by 0.
    BITMAP info = {};
    GetObjectW(bitmap, sizeof(info), &info);
    return {info.bmWidth, info.bmHeight};
}

IMPLEMENT_DYNCREATE(CSkinHostView)
IMPLEMENT_DYNCREATE(CSkinDoc)

CSkinHostView* CSkinHostView::last = nullptr;

BEGIN_MESSAGE_MAP(CSkinHostView, CView)
ON_WM_CREATE()
ON_WM_SIZE()
ON_MESSAGE(WM_LANGUAGE_CHANGED, OnLanguageChanged)
END_MESSAGE_MAP()

int CSkinHostView::OnCreate(LPCREATESTRUCT cs) {
    if (CView::OnCreate(cs) == -1)
        return -1;
    last = this;
    ViewWindow = m_hWnd;
    const DWORD picture = WS_CHILD | WS_VISIBLE | SS_BITMAP;
    banner.Create(L"", picture, {0, 0, 300, 88}, this, 1600);
    logo.Create(L"", picture, {364, 50, 500, 88}, this, 1602);
    // SS_NOTIFY lets the static control receive mouse messages; without it they would pass to the
    // view beneath.
    caption.Create(L"", picture | SS_NOTIFY, {300, 0, 2000, 88}, this, 1601);
    const DWORD group = WS_CHILD | WS_VISIBLE | BS_GROUPBOX;
    languageGroup.Create(L"", group, {264, 117, 497, 157}, this, 1400);
    targetGroup.Create(L"", group, {272, 165, 505, 247}, this, 1401);
    statusGroup.Create(L"", group, {272, 254, 505, 489}, this, 1402);
    return 0;
}

void CSkinHostView::OnSize(UINT type, int cx, int cy) {
    CView::OnSize(type, cx, cy);
    // A size message can come before OnCreate has made the controls.
    if (!caption.m_hWnd)
        return;
    caption.PlaceCaptionButtons(cx);
    RECT rect;
    logo.GetWindowRect(&rect);
    // Kept at a fixed distance from the right edge; the screen rectangle serves only for the width
    // and height.
    logo.MoveWindow(cx - 220, 47, rect.right - rect.left, rect.bottom - rect.top);
    languageGroup.GetWindowRect(&rect);
    languageGroup.MoveWindow(cx - 248, 97, rect.right - rect.left, rect.bottom - rect.top);
    targetGroup.GetWindowRect(&rect);
    targetGroup.MoveWindow(cx - 248, 142, rect.right - rect.left, rect.bottom - rect.top);
    statusGroup.GetWindowRect(&rect);
    // Only this group follows the height: it starts at 232 and ends 45 above the bottom. A client
    // height of 500 makes it 223 high.
    statusGroup.MoveWindow(cx - 248, 232, rect.right - rect.left, cy - 277);
}

LRESULT CSkinHostView::OnLanguageChanged(WPARAM, LPARAM) {
    wchar_t text[64] = {};
    GetWindowTextW(languageGroup.LanguageCombo, text, 64);
    languageChanges.push_back(text);
    return 0;
}

// Created on first use and shared by all tests, because an MFC program has one application object;
// SetUp therefore clears its state.
CSkinTestApp& TestApp() {
    static CSkinTestApp app;
    return app;
}

void SkinTest::SetUp() {
    CSkinTestApp& app = TestApp();
    app.boxes.clear();
    app.realBoxes = false;
    app.m_pMainWnd = nullptr;
    ViewWindow = nullptr;
    CaptionWindow = nullptr;
    FirstActivation = 1;
    CSkinHostView::last = nullptr;

    static int count = 0;
    // Process id and counter keep folders apart, also when one test calls SetUp several times.
    m_folder.Format(L"C:\\vexo-skin-%lu-%d", GetCurrentProcessId(), ++count);
    CreateDirectoryW(m_folder, nullptr);
    CreateDirectoryW(m_folder + L"\\Pic", nullptr);
    for (const PictureFile& file : kPictureFiles)
        WritePicture(m_folder + L"\\Pic\\" + file.name, 32, 24, file.colour);
    // Ends in a backslash because names are appended to it directly.
    ProgramFolder = m_folder + L"\\";
}

void SkinTest::CreateWindows() {
    m_template = new CSingleDocTemplate(128, RUNTIME_CLASS(CSkinDoc), RUNTIME_CLASS(CMainFrame),
                                        RUNTIME_CLASS(CSkinHostView));
    ASSERT_NE(m_template->OpenDocumentFile(nullptr), nullptr);
    // SetUp cleared both this pointer and the view's, so values found here come from this call.
    m_frame = dynamic_cast<CMainFrame*>(TestApp().m_pMainWnd);
    ASSERT_NE(m_frame, nullptr);
    m_view = CSkinHostView::last;
    ASSERT_NE(m_view, nullptr);
}

void SkinTest::TearDown() {
    if (m_frame && IsWindow(m_frame->m_hWnd))
        DestroyWindow(m_frame->m_hWnd);
    delete m_template;
    TestApp().m_pMainWnd = nullptr;
    Pump();
    // RemoveDirectoryW takes only empty folders, hence files first, then Pic, then the folder
    // itself. Files a test already removed do no harm.
    for (const PictureFile& file : kPictureFiles)
        DeleteFileW(m_folder + L"\\Pic\\" + file.name);
    RemoveDirectoryW(m_folder + L"\\Pic");
    RemoveDirectoryW(m_folder);
}

void SkinTest::RemovePicture(const wchar_t* name) {
    DeleteFileW(m_folder + L"\\Pic\\" + name);
}

// Both messages are handled before SendMessageW returns; Pump then deals with what they posted.
// The point is in client coordinates.
void SkinTest::Click(HWND window, int x, int y) {
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    Pump();
}

void SkinTest::Pump() {
    vexotest::PumpMessages();
}
