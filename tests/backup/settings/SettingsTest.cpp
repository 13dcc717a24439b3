// Settings files: the INI routines, where each file is taken from, and the
// language and window state of the backup window.
#include "backup/frame/MainFrame.h"
#include "backup/settings/ProgramState.h"
#include "backup/settings/Settings.h"
#include "tests/backup/integration/support/ProgramRunner.h"

#include <gtest/gtest.h>
#include <shlobj.h>
#include <string>
#include <vector>

namespace {

// Answers OK at once instead of showing a box, so that a message raised by the tested code can't
// hold up the run.
class CTestApp : public CWinApp {
public:
    int DoMessageBox(LPCTSTR, UINT, UINT) override { return IDOK; }
};
// Built before main starts, because the framework expects one application object; every test
// shares it, so SetUp has to reset what hangs on it.
CTestApp g_app;

// A backup window with the controls that the settings fill, nested as in the
// real window: the source label directly, the rest inside group boxes.
class CSettingsView : public CView {
    DECLARE_DYNCREATE(CSettingsView)

protected:
    int OnCreate(LPCREATESTRUCT cs) {
        // The base class comes first; passing on its -1 makes the creation of the window fail.
        if (CView::OnCreate(cs) == -1)
            return -1;
        Child(m_hWnd, L"STATIC", 1200, SS_LEFT);
        // The labels made next have this box as parent, so a plain GetDlgItem on the view does not
        // find 1201 or 1202.
        HWND target = Child(m_hWnd, L"BUTTON", 1500, BS_GROUPBOX);
        Child(target, L"STATIC", 1201, SS_LEFT);
        Child(target, L"STATIC", 1202, SS_LEFT);
        HWND status = Child(m_hWnd, L"BUTTON", 1501, BS_GROUPBOX);
        Child(status, L"STATIC", 1203, SS_LEFT);
        HWND language = Child(m_hWnd, L"BUTTON", 1400, BS_GROUPBOX);
        // Without CBS_SORT the entries stay in the order they were added, which the test of the
        // language list relies on.
        Child(language, L"COMBOBOX", 1300, CBS_DROPDOWNLIST);
        // A known text in each label lets a test tell a label that was emptied from one that was
        // never touched.
        for (HWND label : {Find(1200), Find(1201), Find(1202), Find(1203)})
            ::SetWindowTextW(label, L"built-in");
        return 0;
    }
    static HWND Child(HWND parent, const wchar_t* cls, UINT id, DWORD style) {
        // For a child window the menu argument carries the control's id.
        return CreateWindowW(cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 150, 100, parent,
                             reinterpret_cast<HMENU>(static_cast<UINT_PTR>(id)),
                             GetModuleHandleW(nullptr), nullptr);
    }

public:
    // Looks among the view's own children first, then one level down in each of them, and stops at
    // the first hit. For 1300 the direct search fails and the walk finds the combo box inside
    // group 1400. Gives null when the id is in neither place; deeper nesting is not searched.
    HWND Find(UINT id) const {
        HWND found = GetDlgItem(m_hWnd, static_cast<int>(id));
        for (HWND group = GetWindow(m_hWnd, GW_CHILD); !found && group;
             group = GetWindow(group, GW_HWNDNEXT))
            found = GetDlgItem(group, static_cast<int>(id));
        return found;
    }
    DECLARE_MESSAGE_MAP()
};
IMPLEMENT_DYNCREATE(CSettingsView)
BEGIN_MESSAGE_MAP(CSettingsView, CView)
ON_WM_CREATE()
END_MESSAGE_MAP()

class CSettingsDoc : public CDocument {
    DECLARE_DYNCREATE(CSettingsDoc)
};
IMPLEMENT_DYNCREATE(CSettingsDoc)

std::wstring Text(HWND window) {
    // The zeroed buffer gives an empty text if the window can't be read; longer texts are cut to
    // 299 characters.
    wchar_t text[300] = {};
    GetWindowTextW(window, text, 300);
    return text;
}

// Gives each test a real frame, document and view, with the settings paths pointing into a folder
// of this process. SetUp only opens the window: a test writes its files first and then calls the
// fill, restore or save routine itself.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW ends its result with a backslash, so the format adds none. The process id
        // keeps test programs that run at the same time apart.
        m_folder.Format(L"%svexo-settings-test-%lu", temp, GetCurrentProcessId());
        CreateDirectoryW(m_folder, nullptr);
        // These paths belong to the settings code and outlive a test; they are redirected before
        // the window is made, so that nothing reads or writes the installed files.
        LangIniPath = m_folder + L"\\LANG.ini";
        CurrentSetupIniPath = m_folder + L"\\CurrentSetup.ini";
        BackPathIniPath = m_folder + L"\\BackPath.ini";
        // A run that broke off under the same process id may have left files here, and several
        // tests depend on a file being missing.
        DeleteFiles();
        // Also shared between tests, hence set anew each time.
        FirstActivation = 1;
        ProgramFolder = m_folder + L"\\";
        // Cleared so that the frame read below, and the one TearDown destroys, can only be the one
        // this test opens.
        g_app.m_pMainWnd = nullptr;
        m_template =
            new CSingleDocTemplate(128, RUNTIME_CLASS(CSettingsDoc), RUNTIME_CLASS(CMainFrame),
                                   RUNTIME_CLASS(CSettingsView));
        // A null name opens a new, empty document, which creates the frame and the view. If that
        // fails, SetUp ends here with m_frame and m_view still null, but TearDown runs all the
        // same.
        ASSERT_NE(m_template->OpenDocumentFile(nullptr), nullptr);
        m_frame = dynamic_cast<CMainFrame*>(g_app.m_pMainWnd);
        m_view = dynamic_cast<CSettingsView*>(m_frame->GetActiveView());
    }
    void TearDown() override {
        // Null when SetUp failed before a frame was made. The window goes first, while the
        // template behind its document still exists.
        if (g_app.m_pMainWnd)
            g_app.m_pMainWnd->DestroyWindow();
        delete m_template;
        // Clears what the destroyed window left in the queue, including a posted quit, before the
        // next test uses the same thread.
        vexotest::PumpMessages();
        DeleteFiles();
        // Works only on an empty folder: a test that creates anything besides the three INI files
        // has to remove it itself.
        RemoveDirectoryW(m_folder);
    }
    void DeleteFiles() {
        DeleteFileW(LangIniPath);
        DeleteFileW(CurrentSetupIniPath);
        DeleteFileW(BackPathIniPath);
    }
    // Chinese comes first, so it has list index 0 and English index 1. Only English has all four
    // texts.
    void WriteLang() {
        WriteIniString(LangIniPath, L"Chinese", L"Text1", L"source zh");
        WriteIniString(LangIniPath, L"English", L"Text1", L"Choose the sources:");
        WriteIniString(LangIniPath, L"English", L"Text2", L"Target disk:");
        WriteIniString(LangIniPath, L"English", L"Text3", L"*Use the default disk*");
        WriteIniString(LangIniPath, L"English", L"Text4", L"Status:");
    }
    // Takes the numbers as text, so that tests can also store values with blanks, signs or
    // trailing letters.
    void WriteSetup(const wchar_t* lang, const wchar_t* x, const wchar_t* y, const wchar_t* cx,
                    const wchar_t* cy, const wchar_t* isMax) {
        WriteIniString(CurrentSetupIniPath, L"Current Lang", L"LANG", lang);
        WriteIniString(CurrentSetupIniPath, L"Current Pos", L"x", x);
        WriteIniString(CurrentSetupIniPath, L"Current Pos", L"y", y);
        WriteIniString(CurrentSetupIniPath, L"Current Pos", L"cx", cx);
        WriteIniString(CurrentSetupIniPath, L"Current Pos", L"cy", cy);
        WriteIniString(CurrentSetupIniPath, L"Current Max", L"IsMax", isMax);
    }
    // Screen coordinates, so width and height are the differences of the sides.
    RECT FrameRect() const {
        RECT rect;
        GetWindowRect(m_frame->m_hWnd, &rect);
        return rect;
    }
    // CB_ERR (-1) when no entry is selected.
    int Selection() const {
        return static_cast<int>(SendMessageW(m_view->Find(1300), CB_GETCURSEL, 0, 0));
    }
    // In the order of the keys Text1 to Text4, which fill the labels 1200 to 1203.
    std::vector<std::wstring> Labels() const {
        return {Text(m_view->Find(1200)), Text(m_view->Find(1201)), Text(m_view->Find(1202)),
                Text(m_view->Find(1203))};
    }

    // Held without a trailing backslash, unlike ProgramFolder.
    CString m_folder;
    // Owned by the fixture and deleted in TearDown; the frame and view below are only borrowed and
    // go when the window is destroyed.
    CSingleDocTemplate* m_template = nullptr;
    CMainFrame* m_frame = nullptr;
    CSettingsView* m_view = nullptr;
};

} // namespace

// The result is 0 when the candidate replaced the path and 1 when the path was left alone. A
// folder counts as existing too.
TEST_F(SettingsTest, CandidateIsTakenOnlyWhenItExists) {
    CString folder = m_folder + L"\\sub";
    CreateDirectoryW(folder, nullptr);
    // Writing any entry creates the file, which the first case needs.
    WriteIniString(LangIniPath, L"s", L"k", L"v");
    struct {
        CString candidate;
        int result;
    } cases[] = {{LangIniPath, 0}, {folder, 0}, {m_folder + L"\\missing.ini", 1}};
    for (const auto& c : cases) {
        CString path(L"\\default.ini");
        EXPECT_EQ(UseIniIfExists(path, c.candidate), c.result);
        EXPECT_EQ(path, c.result == 0 ? c.candidate : CString(L"\\default.ini"));
    }
    // Otherwise TearDown could not remove the folder around it.
    RemoveDirectoryW(folder);
}

TEST_F(SettingsTest, ReadsWhatWasWrittenAndEmptyForWhatIsMissing) {
    // Zero means success; the test with the missing folder covers the other outcome.
    EXPECT_EQ(WriteIniString(CurrentSetupIniPath, L"Current Lang", L"LANG", L"English"), 0u);
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Lang", L"LANG"), L"English");
    // A missing key, section or file all read as an empty text, so a caller can't tell them apart.
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Lang", L"Other"), L"");
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Other", L"LANG"), L"");
    EXPECT_EQ(ReadIniString(m_folder + L"\\missing.ini", L"Current Lang", L"LANG"), L"");
}

// 259 is MAX_PATH (260) less one place for the closing null. The cut shows only in the length, as
// the read has no error result.
TEST_F(SettingsTest, LongValuesAreCutTo259Characters) {
    std::wstring value(400, L'a');
    WriteIniString(CurrentSetupIniPath, L"s", L"k", value.c_str());
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"s", L"k").GetLength(), 259);
}

// Missing folders are not created on the way. Only "not zero" is checked, so the exact error code
// stays open.
TEST_F(SettingsTest, WriteIntoAMissingFolderReportsTheError) {
    EXPECT_NE(WriteIniString(m_folder + L"\\no\\such\\file.ini", L"s", L"k", L"v"), 0u);
}

TEST_F(SettingsTest, ListsSectionsInFileOrderAndEmptiesTheListFirst) {
    WriteLang();
    std::vector<CString> list = {L"stale"};
    EXPECT_EQ(ListIniSections(LangIniPath, list), 2);
    EXPECT_EQ(list, (std::vector<CString>{L"Chinese", L"English"}));
    // The list still holds two names from the call before, so this shows that a missing file
    // empties it as well.
    EXPECT_EQ(ListIniSections(m_folder + L"\\missing.ini", list), 0);
    EXPECT_TRUE(list.empty());
}

TEST_F(SettingsTest, ClearsEverySectionOfTheSelectionFile) {
    WriteIniString(BackPathIniPath, L"Count", L"Num", L"2");
    WriteIniString(BackPathIniPath, L"Path", L"P0", L"C:\\a");
    WriteIniString(BackPathIniPath, L"Path", L"P1", L"C:\\b");
    // Two sections are there beforehand; counting sections afterwards shows that their headings
    // went too, not only the keys.
    EXPECT_EQ(ClearBackPathIni(), 0u);
    std::vector<CString> list;
    EXPECT_EQ(ListIniSections(BackPathIniPath, list), 0);
}

TEST_F(SettingsTest, LanguageListKeepsTheFileOrderAndSelectsTheFirst) {
    WriteLang();
    FillLanguageList(*m_view);
    HWND combo = m_view->Find(1300);
    ASSERT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 2);
    wchar_t item[32];
    // CB_GETLBTEXT is given no buffer size, so the buffer must be large enough for the entry.
    SendMessageW(combo, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(item));
    EXPECT_STREQ(item, L"English");
    EXPECT_EQ(Selection(), 0);
}

TEST_F(SettingsTest, WithoutSetupFileTheLabelsAreEmptyAndTheFrameStaysHidden) {
    WriteLang();
    FillLanguageList(*m_view);
    RestoreWindowState(*m_view);
    // Empty rather than "built-in": the restore does write the labels, but without a saved
    // language it finds no texts for them.
    EXPECT_EQ(Labels(), std::vector<std::wstring>(4, L""));
    EXPECT_EQ(Selection(), 0);
    EXPECT_FALSE(m_frame->IsWindowVisible());
    // With no numbers saved, the position comes out as 0, 0.
    EXPECT_EQ(FrameRect().left, 0);
    EXPECT_EQ(FrameRect().top, 0);
}

TEST_F(SettingsTest, SavedLanguageIsSelectedAndApplied) {
    WriteLang();
    WriteSetup(L"English", L"10", L"20", L"700", L"450", L"FALSE");
    FillLanguageList(*m_view);
    RestoreWindowState(*m_view);
    EXPECT_EQ(Selection(), 1);
    EXPECT_EQ(Labels(), (std::vector<std::wstring>{L"Choose the sources:", L"Target disk:",
                                                   L"*Use the default disk*", L"Status:"}));
}

// German has no section in the language file. The selection stays where FillLanguageList put it,
// while the labels are still overwritten, with nothing.
TEST_F(SettingsTest, LanguageThatIsGoneLeavesTheFirstSelectedAndTheLabelsEmpty) {
    WriteLang();
    WriteSetup(L"German", L"10", L"20", L"700", L"450", L"FALSE");
    FillLanguageList(*m_view);
    RestoreWindowState(*m_view);
    EXPECT_EQ(Selection(), 0);
    EXPECT_EQ(Labels(), std::vector<std::wstring>(4, L""));
}

TEST_F(SettingsTest, SavedRectangleIsRestoredHidden) {
    // Only the leading number of each value counts: "  100" gives 100, "+700" gives 700 and
    // "450junk" gives 450.
    WriteSetup(L"", L"  100", L"120", L"+700", L"450junk", L"FALSE");
    RestoreWindowState(*m_view);
    RECT rect = FrameRect();
    EXPECT_EQ(rect.left, 100);
    EXPECT_EQ(rect.top, 120);
    EXPECT_EQ(rect.right - rect.left, 700);
    EXPECT_EQ(rect.bottom - rect.top, 450);
    EXPECT_FALSE(m_frame->IsWindowVisible());
}

// The position 5000 stands for "centre the window". The saved size of 700 by 450 is then not
// applied; the frame keeps the size it had.
TEST_F(SettingsTest, Position5000Centres) {
    RECT before = FrameRect();
    WriteSetup(L"", L"5000", L"5000", L"700", L"450", L"FALSE");
    RestoreWindowState(*m_view);
    RECT after = FrameRect(), work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_EQ(after.right - after.left, before.right - before.left);
    EXPECT_EQ(after.bottom - after.top, before.bottom - before.top);
    // The margins on both sides must match, with one pixel allowed for an odd remainder: 101 spare
    // pixels split into 50 and 51.
    EXPECT_NEAR(after.left - work.left, work.right - after.right, 1);
    EXPECT_NEAR(after.top - work.top, work.bottom - after.bottom, 1);
}

TEST_F(SettingsTest, MaximisedStateWaitsUntilTheFrameIsShown) {
    WriteSetup(L"", L"10", L"20", L"700", L"450", L"TRUE");
    RestoreWindowState(*m_view);
    // Gives anything posted by the restore a chance to run, so that the checks below would catch a
    // late show or maximise.
    vexotest::PumpMessages();
    EXPECT_FALSE(m_frame->IsWindowVisible());
    EXPECT_FALSE(m_frame->IsZoomed());

    m_frame->ShowWindow(SW_SHOW);
    vexotest::PumpMessages();
    EXPECT_TRUE(m_frame->IsZoomed());
}

// The comparison is case-sensitive: "true" counts as not maximised, and the saved rectangle
// applies as it stands.
TEST_F(SettingsTest, OnlyUpperCaseTrueMaximises) {
    WriteSetup(L"", L"10", L"20", L"700", L"450", L"true");
    RestoreWindowState(*m_view);
    m_frame->ShowWindow(SW_SHOW);
    vexotest::PumpMessages();
    EXPECT_FALSE(m_frame->IsZoomed());
    EXPECT_EQ(FrameRect().left, 10);
}

TEST_F(SettingsTest, SavedStateComesBackExactly) {
    WriteLang();
    FillLanguageList(*m_view);
    // CB_SETCURSEL sends the parent no notification, so only the selection changes here.
    SendMessageW(m_view->Find(1300), CB_SETCURSEL, 1, 0);
    SetWindowPos(m_frame->m_hWnd, nullptr, 30, 40, 720, 480, SWP_NOZORDER | SWP_NOACTIVATE);
    SaveWindowState(*m_view);

    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Lang", L"LANG"), L"English");
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Pos", L"x"), L"30");
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Pos", L"y"), L"40");
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Pos", L"cx"), L"720");
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Pos", L"cy"), L"480");
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Max", L"IsMax"), L"FALSE");

    // Moves the frame and the selection away from the saved state, so that the checks can pass
    // only if the restore brings them back.
    SetWindowPos(m_frame->m_hWnd, nullptr, 300, 300, 650, 410, SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(m_view->Find(1300), CB_SETCURSEL, 0, 0);
    RestoreWindowState(*m_view);
    RECT rect = FrameRect();
    EXPECT_EQ(rect.left, 30);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.right - rect.left, 720);
    EXPECT_EQ(rect.bottom - rect.top, 480);
    EXPECT_EQ(Selection(), 1);
}

TEST_F(SettingsTest, MaximisedFrameIsSavedAsMaximised) {
    m_frame->ShowWindow(SW_SHOW);
    // The command that the maximise button sends; the frame is shown first because it starts
    // hidden.
    SendMessageW(m_frame->m_hWnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    ASSERT_TRUE(m_frame->IsZoomed());
    SaveWindowState(*m_view);
    EXPECT_EQ(ReadIniString(CurrentSetupIniPath, L"Current Max", L"IsMax"), L"TRUE");
}

TEST(ProgramFolders, ProgramFolderEndsWithTheLastBackslash) {
    wchar_t path[MAX_PATH];
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    CString folder = GetProgramFolder(nullptr);
    ASSERT_GT(folder.GetLength(), 0);
    EXPECT_EQ(folder.GetString()[folder.GetLength() - 1], L'\\');
    EXPECT_EQ(std::wstring(path).find(folder.GetString()), 0u);
    EXPECT_EQ(std::wstring(path + folder.GetLength()).find(L'\\'), std::wstring::npos);
}

TEST(ProgramFolders, DataFolderIsUnderTheCommonApplicationData) {
    wchar_t common[MAX_PATH];
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common)));
    // No trailing backslash here, unlike the program folder, so callers have to add one before a
    // file name.
    EXPECT_EQ(GetDataFolder(), CString(common) + L"\\VexoBRV");
}
