// Zided's job and the invisible tool shell it runs in, with Zided's resources.
#include "tests/backup/integration/support/TestDesktop.h"
#include "tools/check/CheckTool.h"

#include <vector>

VEXO_TESTS_ON_OWN_DESKTOP();

namespace {

// Zided's application with its commands; the test makes its template.
class CTestApp : public CCheckApp {};
CTestApp g_app;

std::vector<DWORD> g_pauses;

// Zided's view with the wait recorded instead of slept.
class CTimedCheckView : public CCheckView {
    DECLARE_DYNCREATE(CTimedCheckView)

protected:
    void Pause(DWORD ms) override { g_pauses.push_back(ms); }
};
IMPLEMENT_DYNCREATE(CTimedCheckView)

// A window titled like the backup program's frame that counts its WM_CLOSE.
int g_closes = 0;
LRESULT CALLBACK FakeBackupProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE) {
        ++g_closes;
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class CheckToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_pauses.clear();
        g_closes = 0;
        g_app.m_pMainWnd = nullptr;
        m_template =
            new CSingleDocTemplate(IDR_MAINFRAME, RUNTIME_CLASS(CCheckDoc),
                                   RUNTIME_CLASS(CMainFrame), RUNTIME_CLASS(CTimedCheckView));
    }
    void TearDown() override {
        if (g_app.m_pMainWnd)
            g_app.m_pMainWnd->DestroyWindow();
        delete m_template;
        vexotest::PumpMessages();
    }
    // Runs the message loop until it ends; false when it does not within a second.
    static bool RunUntilQuit() {
        DWORD start = GetTickCount();
        while (GetTickCount() - start < 1000) {
            MSG msg;
            while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (msg.message == WM_QUIT)
                    return true;
                DispatchMessageW(&msg);
            }
            Sleep(10);
        }
        return false;
    }
    CSingleDocTemplate* m_template = nullptr;
};

} // namespace

TEST_F(CheckToolTest, ClosesTheBackupProgramAndGivesItEightSeconds) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = FakeBackupProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VexoFakeBackup";
    RegisterClassW(&wc);
    HWND backup = CreateWindowW(L"VexoFakeBackup", L"ButtonManager@Vexo", WS_OVERLAPPED, 0, 0, 10,
                                10, nullptr, nullptr, wc.hInstance, nullptr);

    ASSERT_NE(m_template->OpenDocumentFile(nullptr), nullptr);
    EXPECT_EQ(g_closes, 1);
    EXPECT_EQ(g_pauses, std::vector<DWORD>{8000});
    DestroyWindow(backup);
}

TEST_F(CheckToolTest, WithoutBackupProgramNothingIsSentAndNothingWaits) {
    ASSERT_NE(m_template->OpenDocumentFile(nullptr), nullptr);
    EXPECT_EQ(g_closes, 0);
    EXPECT_TRUE(g_pauses.empty());
}

TEST_F(CheckToolTest, FrameIsInvisibleAndTheProgramEndsByItself) {
    ASSERT_NE(m_template->OpenDocumentFile(nullptr), nullptr);
    HWND frame = g_app.m_pMainWnd->m_hWnd;
    EXPECT_FALSE(IsWindowVisible(frame));
    EXPECT_EQ(GetMenu(frame), nullptr);
    EXPECT_EQ(GetWindowLongW(frame, GWL_STYLE) & WS_CAPTION, 0);

    EXPECT_TRUE(RunUntilQuit());
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(g_app.m_pMainWnd, nullptr);
}

namespace {

// Closes the about box with OK once the modal loop runs; its caption goes to g_aboutCaption.
std::wstring g_aboutCaption;
void CALLBACK PressOk(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND about = FindWindowW(L"#32770", nullptr);
    wchar_t caption[64] = {};
    GetWindowTextW(about, caption, 64);
    g_aboutCaption = caption;
    SendMessageW(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(about, IDOK)));
}

} // namespace

TEST_F(CheckToolTest, TheAboutCommandShowsTheAboutBoxModallyButNoMenuOffersIt) {
    ASSERT_NE(m_template->OpenDocumentFile(nullptr), nullptr);
    HWND frame = g_app.m_pMainWnd->m_hWnd;
    // The frame was made with menu 128 and took it off.
    EXPECT_EQ(GetMenu(frame), nullptr);
    EXPECT_NE(static_cast<CFrameWnd*>(g_app.m_pMainWnd)->m_hMenuDefault, nullptr);

    g_aboutCaption.clear();
    UINT_PTR timer = SetTimer(nullptr, 0, 50, PressOk);
    SendMessageW(frame, WM_COMMAND, ID_APP_ABOUT, 0);
    KillTimer(nullptr, timer); // when no box came
    EXPECT_EQ(g_aboutCaption, L"About Zided");
    EXPECT_TRUE(IsWindowEnabled(frame));
}
