// The application frame: message maps, the order in which the template makes
// document, frame and view, first activation, titles, when the objects go, how
// a close and the end of the session reach them, and the registry key.
#include "platform/afx/Afx.h"
#include "tests/backup/integration/support/TestDesktop.h"

#include <string>
#include <vector>

VEXO_TESTS_ON_OWN_DESKTOP();

namespace {

std::vector<std::string> g_events;

class CTestApp : public CWinApp {
public:
    CTestApp() { m_strAppName = L"AfxTest"; }
};
CTestApp g_app;

const UINT WM_PRIVATE = WM_APP + 5;

class CBaseWnd : public CWnd {
public:
    BOOL Make() {
        return CreateEx(0, nullptr, L"base", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr,
                        nullptr);
    }

protected:
    void OnSize(UINT, int, int) { g_events.push_back("base size"); }
    void OnShowWindow(BOOL, UINT) { g_events.push_back("base show"); }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
ON_WM_SIZE()
ON_WM_SHOWWINDOW()
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
protected:
    void OnSize(UINT type, int cx, int cy) {
        g_events.push_back("derived size " + std::to_string(type) + " " + std::to_string(cx) + "x" +
                           std::to_string(cy));
    }
    LRESULT OnPrivate(WPARAM wParam, LPARAM lParam) {
        return static_cast<LRESULT>(wParam * 100 + static_cast<WPARAM>(lParam));
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
ON_WM_SIZE()
ON_MESSAGE(WM_PRIVATE, OnPrivate)
END_MESSAGE_MAP()

class CTestDoc : public CDocument {
    DECLARE_DYNCREATE(CTestDoc)

public:
    ~CTestDoc() override { g_events.push_back("doc deleted"); }
    BOOL OnNewDocument() override {
        g_events.push_back("doc new");
        return CDocument::OnNewDocument();
    }
};
IMPLEMENT_DYNCREATE(CTestDoc)

class CTestView : public CView {
    DECLARE_DYNCREATE(CTestView)

public:
    ~CTestView() override { g_events.push_back("view deleted"); }
    void OnInitialUpdate() override { g_events.push_back("view initial update"); }

protected:
    int OnCreate(LPCREATESTRUCT cs) {
        if (CView::OnCreate(cs) == -1)
            return -1;
        g_events.push_back(GetDocument() ? "view created with doc" : "view created");
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestView)
BEGIN_MESSAGE_MAP(CTestView, CView)
ON_WM_CREATE()
END_MESSAGE_MAP()

class CTestFrame : public CFrameWnd {
    DECLARE_DYNCREATE(CTestFrame)

public:
    ~CTestFrame() override { g_events.push_back("frame deleted"); }
    void ActivateFrame(int nCmdShow) override {
        g_events.push_back("activate " + std::to_string(nCmdShow));
        CFrameWnd::ActivateFrame(nCmdShow);
    }

protected:
    int OnCreate(LPCREATESTRUCT cs) {
        if (CFrameWnd::OnCreate(cs) == -1)
            return -1;
        g_events.push_back(GetActiveView() ? "frame created after its view" : "frame created");
        return 0;
    }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CTestFrame)
BEGIN_MESSAGE_MAP(CTestFrame, CFrameWnd)
ON_WM_CREATE()
END_MESSAGE_MAP()

// A frame that keeps its own title.
class CPlainTitleFrame : public CTestFrame {
    DECLARE_DYNCREATE(CPlainTitleFrame)

public:
    BOOL PreCreateWindow(CREATESTRUCT& cs) override {
        cs.style &= ~static_cast<LONG>(FWS_ADDTOTITLE);
        return CTestFrame::PreCreateWindow(cs);
    }
};
IMPLEMENT_DYNCREATE(CPlainTitleFrame)

std::wstring Title(HWND window) {
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    return title;
}

class AfxTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_events.clear();
        g_app.m_pMainWnd = nullptr;
        g_app.m_nCmdShow = SW_HIDE;
    }
    void TearDown() override {
        if (g_app.m_pMainWnd)
            g_app.m_pMainWnd->DestroyWindow();
        delete m_template;
        vexotest::PumpMessages();
    }
    CFrameWnd* Open(const CRuntimeClass* frameClass = RUNTIME_CLASS(CTestFrame)) {
        m_template = new CSingleDocTemplate(128, RUNTIME_CLASS(CTestDoc), frameClass,
                                            RUNTIME_CLASS(CTestView));
        if (!m_template->OpenDocumentFile(nullptr))
            return nullptr;
        return dynamic_cast<CFrameWnd*>(g_app.m_pMainWnd);
    }
    static bool QuitPosted() {
        MSG msg;
        return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    }
    CSingleDocTemplate* m_template = nullptr;
};

} // namespace

TEST_F(AfxTest, MostDerivedEntryWinsAndBaseEntriesStillServe) {
    CDerivedWnd wnd;
    ASSERT_TRUE(wnd.Make());
    g_events.clear();
    SendMessageW(wnd.m_hWnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(30, 40));
    SendMessageW(wnd.m_hWnd, WM_SHOWWINDOW, TRUE, 0);
    EXPECT_EQ(g_events, (std::vector<std::string>{"derived size 0 30x40", "base show"}));
    EXPECT_EQ(SendMessageW(wnd.m_hWnd, WM_PRIVATE, 7, 3), 703);
    // Unmapped messages get the default processing.
    EXPECT_EQ(Title(wnd.m_hWnd), L"base");
    EXPECT_EQ(CWnd::FromHandlePermanent(wnd.m_hWnd), &wnd);
}

TEST_F(AfxTest, TemplateMakesDocumentThenViewInsideTheFrameThenActivatesOnce) {
    CFrameWnd* frame = Open();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(g_events, (std::vector<std::string>{
                            "view created with doc", "frame created after its view", "doc new",
                            "view initial update", "activate " + std::to_string(SW_HIDE)}));
    EXPECT_FALSE(frame->IsWindowVisible());
    EXPECT_EQ(g_app.m_nCmdShow, -1);
    EXPECT_EQ(frame->GetActiveDocument(), m_template->GetDocument());
    RECT client, view;
    GetClientRect(frame->m_hWnd, &client);
    GetClientRect(frame->GetActiveView()->m_hWnd, &view);
    EXPECT_EQ(view.right, client.right);
    EXPECT_EQ(view.bottom, client.bottom);
}

TEST_F(AfxTest, TitleShowsTheDocumentUnlessTheFrameDropsIt) {
    CFrameWnd* frame = Open();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Title(frame->m_hWnd), L"Untitled - AfxTest");
    frame->DestroyWindow();
    delete m_template;
    g_app.m_pMainWnd = nullptr;
    frame = Open(RUNTIME_CLASS(CPlainTitleFrame));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(Title(frame->m_hWnd), L"AfxTest");
}

TEST_F(AfxTest, CloseOfTheMainFrameDeletesViewFrameAndDocumentAndEndsTheLoop) {
    CFrameWnd* frame = Open();
    ASSERT_NE(frame, nullptr);
    HWND hwnd = frame->m_hWnd;
    g_events.clear();
    SendMessageW(hwnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(g_events, (std::vector<std::string>{"view deleted", "frame deleted", "doc deleted"}));
    EXPECT_EQ(g_app.m_pMainWnd, nullptr);
    EXPECT_EQ(m_template->GetDocument(), nullptr);
    EXPECT_TRUE(QuitPosted());
}

TEST_F(AfxTest, DestroyedFrameThatIsNotTheMainWindowLeavesTheLoopRunning) {
    CFrameWnd* frame = Open();
    ASSERT_NE(frame, nullptr);
    g_app.m_pMainWnd = nullptr;
    g_events.clear();
    frame->DestroyWindow();
    EXPECT_EQ(g_events, (std::vector<std::string>{"view deleted", "frame deleted"}));
    EXPECT_FALSE(QuitPosted());
}

TEST_F(AfxTest, EndOfSessionClosesEverything) {
    CFrameWnd* frame = Open();
    ASSERT_NE(frame, nullptr);
    HWND hwnd = frame->m_hWnd;
    EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_TRUE(IsWindow(hwnd));
    g_events.clear();
    SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(g_events, (std::vector<std::string>{"view deleted", "frame deleted", "doc deleted"}));
}

TEST(AfxRegistry, RecentFileListIsReadAndWrittenBackUnderTheProgramsKey) {
    const std::wstring root = L"Software\\Vexo Afx Test " + std::to_wstring(GetCurrentProcessId());
    const std::wstring list = root + L"\\AfxTest\\Recent File List";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, list.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t file[] = L"C:\\kept.txt";
    RegSetValueExW(key, L"File1", 0, REG_SZ, reinterpret_cast<const BYTE*>(file), sizeof(file));
    RegCloseKey(key);

    g_app.SetRegistryKey(root.substr(9).c_str());
    g_app.LoadStdProfileSettings(4);
    ASSERT_EQ(g_app.GetRecentFiles().size(), 4u);
    EXPECT_EQ(g_app.GetRecentFiles()[0], file);
    EXPECT_TRUE(g_app.GetRecentFiles()[3].IsEmpty());
    g_app.ExitInstance();

    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, list.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    EXPECT_EQ(values, 1u);
    RegCloseKey(key);
    RegDeleteKeyW(HKEY_CURRENT_USER, list.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, (root + L"\\AfxTest").c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, root.c_str());
}
