// The application frame: message maps, the order in which the template makes
// document, frame and view, first activation, titles, when the objects go, how
// a close and the end of the session reach them, the registry key, the frame's
// icon, menu and keys with the standard commands they reach, modal dialogs,
// formatted strings.
#include "platform/afx/Afx.h"
#include "tests/backup/integration/support/TestDesktop.h"

#include <string>
#include <vector>

// Opens a document through a template, sends the frame real window messages and compares the calls
// they cause with an expected list. The overrides and destructors of the test classes append to
// g_events, so the order of creation, activation and deletion can be read from one log; tests
// clear it once the frame stands when only later events count. All tests share g_app, whose main
// window and show command the fixture sets back each time. Open stores the template in the
// fixture, and TearDown destroys the main frame before it deletes that template.
VEXO_TESTS_ON_OWN_DESKTOP();

namespace {

std::vector<std::string> g_events;

// Each wide character is cut to one char, which keeps only plain ASCII intact; the paths and
// titles logged here are ASCII.
std::string Narrow(const CString& text) {
    std::wstring wide(text.GetString());
    return std::string(wide.begin(), wide.end());
}

// Answers the file prompts with promptAnswer, or cancels them when it is empty.
class CTestApp : public CWinApp {
public:
    CTestApp() { m_strAppName = L"AfxTest"; }
    CString promptAnswer;
    BOOL DoPromptFileName(CString& fileName, BOOL open) override {
        // Logged before fileName is overwritten, so the entry shows the name proposed to the user,
        // such as "prompt save Untitled".
        g_events.push_back(open ? "prompt open" : "prompt save " + Narrow(fileName));
        if (promptAnswer.IsEmpty())
            return FALSE;
        fileName = promptAnswer;
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(CTestApp, CWinApp)
ON_COMMAND(ID_FILE_NEW, CWinApp::OnFileNew)
ON_COMMAND(ID_FILE_OPEN, CWinApp::OnFileOpen)
END_MESSAGE_MAP()
CTestApp g_app;

// Numbers from WM_APP up to 0xBFFF are left to applications, so no system message can reach
// OnPrivate.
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
    // Does not call the base handler, so a "base size" in the log would mean that the search went
    // on after the derived entry.
    void OnSize(UINT type, int cx, int cy) {
        g_events.push_back("derived size " + std::to_string(type) + " " + std::to_string(cx) + "x" +
                           std::to_string(cy));
    }
    // Mixes both parameters into the result: 7 and 3 give 703, which shows that neither is lost or
    // swapped and that the result gets back to the sender.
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
        // Logged before the base call, so this entry stands ahead of anything the base call may
        // log.
        g_events.push_back("doc new");
        return CDocument::OnNewDocument();
    }
    BOOL OnOpenDocument(LPCTSTR path) override {
        g_events.push_back("doc open " + Narrow(path));
        return CDocument::OnOpenDocument(path);
    }
    BOOL OnSaveDocument(LPCTSTR path) override {
        g_events.push_back("doc save " + Narrow(path));
        return CDocument::OnSaveDocument(path);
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
        // The text tells whether the document was already attached when the view's window was
        // being created.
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
        // The base call comes first because the view is made inside it. That is why the view's
        // entry precedes the frame's and GetActiveView already has a result here.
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
        // The flag has to go before the window exists, as the style in cs is what the window is
        // created with.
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
        // Open returns whatever is the main window, so a pointer left by an earlier test must not
        // remain.
        g_app.m_pMainWnd = nullptr;
        // The first activation uses this value up and leaves -1, so it is set for each test;
        // SW_HIDE keeps the frames off the screen.
        g_app.m_nCmdShow = SW_HIDE;
    }
    void TearDown() override {
        if (g_app.m_pMainWnd)
            g_app.m_pMainWnd->DestroyWindow();
        delete m_template;
        // Destroying the main frame posts WM_QUIT, and a message still queued would otherwise be
        // found by the next test.
        vexotest::PumpMessages();
    }
    // Overwrites m_template, so a test that opens twice must delete the first template itself.
    // Returns null when opening fails or the main window is not a frame.
    CFrameWnd* Open(const CRuntimeClass* frameClass = RUNTIME_CLASS(CTestFrame)) {
        m_template = new CSingleDocTemplate(128, RUNTIME_CLASS(CTestDoc), frameClass,
                                            RUNTIME_CLASS(CTestView));
        if (!m_template->OpenDocumentFile(nullptr))
            return nullptr;
        return dynamic_cast<CFrameWnd*>(g_app.m_pMainWnd);
    }
    static bool QuitPosted() {
        MSG msg;
        // PM_REMOVE takes the message out of the queue, so a second call returns false unless
        // another quit was posted.
        return PeekMessageW(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    }
    CSingleDocTemplate* m_template = nullptr;
};

} // namespace

TEST_F(AfxTest, MostDerivedEntryWinsAndBaseEntriesStillServe) {
    CDerivedWnd wnd;
    ASSERT_TRUE(wnd.Make());
    // Drops whatever the creation of the window logged; only the two messages sent next count.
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
    // The view's entry precedes the frame's because it is created while the frame handles its own
    // WM_CREATE. The document is initialised only after both windows exist, and the view is
    // updated before the frame is activated.
    EXPECT_EQ(g_events, (std::vector<std::string>{
                            "view created with doc", "frame created after its view", "doc new",
                            "view initial update", "activate " + std::to_string(SW_HIDE)}));
    EXPECT_FALSE(frame->IsWindowVisible());
    // The start's show command serves one activation only; later ones get -1, which the test of
    // the keys sees as "activate -1".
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
    // The first frame and template must be gone before Open replaces the pointer to the template
    // and a new main window is set.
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
    // The frame object is deleted during WM_CLOSE, so the handle is kept to ask about the window
    // afterwards.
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
    // With no main window recorded, this frame's end must not post WM_QUIT. DestroyWindow also
    // bypasses the close handling, so the log has no "doc deleted".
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
    // This message only asks, and another program may still refuse the log-off, so the window has
    // to survive it. WM_ENDSESSION with TRUE says that the session really ends.
    EXPECT_EQ(SendMessageW(hwnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    EXPECT_TRUE(IsWindow(hwnd));
    g_events.clear();
    SendMessageW(hwnd, WM_ENDSESSION, TRUE, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(g_events, (std::vector<std::string>{"view deleted", "frame deleted", "doc deleted"}));
}

// Texts around the lengths where the formatting buffer has to grow.
TEST(AfxString, FormatWritesTheWholeTextWhateverItsLength) {
    for (size_t length : {1, 255, 256, 257, 512, 5001}) {
        SCOPED_TRACE(length);
        // The digit adds the last character: length 256 is 255 times x and then 7, and length 1 is
        // the digit alone.
        const std::wstring body(length - 1, L'x');
        CString text;
        text.Format(L"%s%d", body.c_str(), 7);
        EXPECT_EQ(std::wstring(LPCWSTR(text)), body + L"7");
    }
}

// A failed comparison of texts or lists of texts shows the texts.
TEST(AfxString, FailureMessagesShowTheText) {
    // The printer escapes backslashes, so the path C:\a appears with two of them between the
    // quotes.
    EXPECT_EQ(testing::PrintToString(CString(L"C:\\a")), "L\"C:\\\\a\"");
    EXPECT_EQ(testing::PrintToString(std::vector<CString>{L"x", L"y"}), "{ L\"x\", L\"y\" }");
}

TEST(AfxRegistry, RecentFileListIsReadAndWrittenBackUnderTheProgramsKey) {
    // The process id gives each running copy of the tests its own key, so they do not disturb each
    // other.
    const std::wstring root = L"Software\\Vexo Afx Test " + std::to_wstring(GetCurrentProcessId());
    const std::wstring list = root + L"\\AfxTest\\Recent File List";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, list.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const wchar_t file[] = L"C:\\kept.txt";
    // The size of a REG_SZ value is in bytes and includes the terminator: 11 characters and the
    // null make 24 bytes.
    RegSetValueExW(key, L"File1", 0, REG_SZ, reinterpret_cast<const BYTE*>(file), sizeof(file));
    RegCloseKey(key);

    // Skips the 9 characters of "Software\", because SetRegistryKey takes only the part below it.
    g_app.SetRegistryKey(root.substr(9).c_str());
    g_app.LoadStdProfileSettings(4);
    ASSERT_EQ(g_app.GetRecentFiles().size(), 4u);
    EXPECT_EQ(g_app.GetRecentFiles()[0], file);
    EXPECT_TRUE(g_app.GetRecentFiles()[3].IsEmpty());
    // Writes the list back. Only File1 may exist afterwards, as the three empty places must not
    // become values.
    g_app.ExitInstance();

    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, list.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD values = 0;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr,
                     nullptr, nullptr, nullptr);
    EXPECT_EQ(values, 1u);
    RegCloseKey(key);
    // RegDeleteKeyW refuses a key that still has subkeys, so the deepest key goes first.
    RegDeleteKeyW(HKEY_CURRENT_USER, list.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, (root + L"\\AfxTest").c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, root.c_str());
}

namespace {

// The size of an icon's colour picture.
SIZE IconSize(HICON icon) {
    ICONINFO info = {};
    BITMAP bitmap = {};
    // GetIconInfo creates copies of both bitmaps, which the caller has to delete. If it fails, the
    // size stays 0 by 0 and matches no system metric.
    if (GetIconInfo(icon, &info)) {
        GetObjectW(info.hbmColor, sizeof(bitmap), &bitmap);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    return {bitmap.bmWidth, bitmap.bmHeight};
}

} // namespace

TEST_F(AfxTest, TheFrameTakesItsIconsMenuAndKeysFromItsResource) {
    CFrameWnd* frame = Open();
    ASSERT_NE(frame, nullptr);
    // Task bar and Alt+Tab show the large icon, the caption the small one.
    auto big = reinterpret_cast<HICON>(GetClassLongPtrW(frame->m_hWnd, GCLP_HICON));
    auto small = reinterpret_cast<HICON>(GetClassLongPtrW(frame->m_hWnd, GCLP_HICONSM));
    EXPECT_EQ(IconSize(big).cx, GetSystemMetrics(SM_CXICON));
    EXPECT_EQ(IconSize(small).cx, GetSystemMetrics(SM_CXSMICON));

    HMENU menu = GetMenu(frame->m_hWnd);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemID(GetSubMenu(menu, 0), 0), ID_FILE_NEW);
    EXPECT_NE(frame->m_hAccelTable, nullptr);

    // A menu taken off the frame goes with the frame all the same.
    SetMenu(frame->m_hWnd, nullptr);
    // The system destroys a menu together with its window only while it is attached, so here the
    // frame has to destroy it itself.
    frame->DestroyWindow();
    EXPECT_FALSE(IsMenu(menu));
}

TEST_F(AfxTest, KeysOfTheFrameReachTheStandardCommandsOfTheDocument) {
    CFrameWnd* frame = Open();
    ASSERT_NE(frame, nullptr);
    // The application's own commands use its template.
    CSingleDocTemplate* docTemplate = m_template;
    g_app.AddDocTemplate(docTemplate);
    // From here on g_app uses the template, so the fixture lets go of it; TearDown would otherwise
    // delete it under the application.
    m_template = nullptr;
    HWND view = frame->GetActiveView()->m_hWnd;
    const CString opened = L"C:\\afx-keys-opened.txt";
    const CString saved = L"C:\\afx-keys-saved.txt";
    // The file to open must exist, if only empty, while the one to save must not, so that finding
    // it at the end proves the save.
    CloseHandle(CreateFileW(opened, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DeleteFileW(saved);

    const std::string activate = "activate -1";
    // The steps build on one another. The cancelled save leaves the document without a path, so
    // the next one prompts again; once saved, Ctrl+S writes to the known path without asking.
    // Ctrl+C and F6 count as taken because they are in the accelerator table, although nothing
    // handles their commands.
    struct Step {
        const char* keys;
        BYTE key;
        bool control;
        const wchar_t* answer; // the file the prompt answers, or none
        bool taken;
        std::vector<std::string> events;
    } steps[] = {
        {"Ctrl+N", 'N', true, L"", true, {"doc new", "view initial update", activate}},
        {"Ctrl+S, cancelled", 'S', true, L"", true, {"prompt save Untitled"}},
        {"Ctrl+S", 'S', true, saved, true, {"prompt save Untitled", "doc save " + Narrow(saved)}},
        {"Ctrl+S again", 'S', true, L"", true, {"doc save " + Narrow(saved)}},
        {"Ctrl+O",
         'O',
         true,
         opened,
         true,
         {"prompt open", "doc open " + Narrow(opened), "view initial update", activate}},
        {"Ctrl+C, no handler", 'C', true, L"", true, {}},
        {"F6, no handler", VK_F6, false, L"", true, {}},
        {"N alone", 'N', false, L"", false, {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.keys);
        BYTE keys[256] = {};
        // Accelerators are matched against the thread's keyboard state, where the high bit 0x80
        // means that the key is down.
        keys[VK_CONTROL] = step.control ? 0x80 : 0;
        SetKeyboardState(keys);
        g_app.promptAnswer = step.answer;
        g_events.clear();
        // The key is aimed at the view, as it would have the focus, and must still find the
        // accelerator table of the frame above it.
        MSG msg = {view, WM_KEYDOWN, step.key, 1, 0, {0, 0}};
        EXPECT_EQ(g_app.PreTranslateMessage(&msg), step.taken ? TRUE : FALSE);
        EXPECT_EQ(g_events, step.events);
    }
    // Releases Ctrl again, so later tests do not start with it held down.
    BYTE keys[256] = {};
    SetKeyboardState(keys);
    g_app.promptAnswer = CString();
    // For a missing file the call returns a value with all bits set, so the directory bit would be
    // set too and the check would fail.
    EXPECT_EQ(GetFileAttributesW(saved) & FILE_ATTRIBUTE_DIRECTORY, 0u); // the file is there
    EXPECT_STREQ(docTemplate->GetDocument()->GetPathName(), opened);
    EXPECT_STREQ(docTemplate->GetDocument()->GetTitle(), L"afx-keys-opened.txt");
    DeleteFileW(opened);
    DeleteFileW(saved);
}

namespace {

// Presses a button of the modal dialog when the dialog's loop runs.
struct ModalPress {
    // These are static because a timer procedure gets no pointer to an object; the test fills them
    // before each DoModal.
    static CDialog* dialog;
    static int button;
    static HWND seen;
    static bool ownerEnabled;
    static void CALLBACK Press(HWND, UINT, UINT_PTR timer, DWORD) {
        // A timer repeats until it is killed, and one press is enough for each dialog.
        KillTimer(nullptr, timer);
        seen = FindWindowW(L"#32770", L"About AfxTest");
        // Read while the dialog's loop is running, since the owner is enabled again by the time
        // DoModal returns.
        ownerEnabled = g_app.m_pMainWnd && IsWindowEnabled(g_app.m_pMainWnd->m_hWnd);
        if (seen && CWnd::FromHandlePermanent(seen) == dialog)
            SendMessageW(seen, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(seen, button)));
    }
};
CDialog* ModalPress::dialog = nullptr;
int ModalPress::button = 0;
HWND ModalPress::seen = nullptr;
bool ModalPress::ownerEnabled = true;

} // namespace

TEST_F(AfxTest, AModalDialogRunsUntilOkOrCancelWithItsOwnerDisabled) {
    CFrameWnd* frame = Open();
    ASSERT_NE(frame, nullptr);
    for (int button : {IDOK, IDCANCEL}) {
        SCOPED_TRACE(button);
        CDialog about(100);
        ModalPress::dialog = &about;
        ModalPress::button = button;
        // Cleared for each round, so the second dialog cannot pass on the handle found during the
        // first.
        ModalPress::seen = nullptr;
        // Without a window the given id is ignored and the system picks one, which Press receives.
        // The timer fires only when a message loop runs, here the one inside DoModal.
        SetTimer(nullptr, 0, 50, ModalPress::Press);
        EXPECT_EQ(about.DoModal(), button);
        EXPECT_NE(ModalPress::seen, nullptr);
        EXPECT_FALSE(ModalPress::ownerEnabled);
        EXPECT_TRUE(IsWindowEnabled(frame->m_hWnd));
        EXPECT_EQ(about.m_hWnd, nullptr);
    }
    CDialog missing(4711);
    // A dialog that cannot be made gives -1, which differs from both IDOK, 1, and IDCANCEL, 2.
    EXPECT_EQ(missing.DoModal(), -1);
}
