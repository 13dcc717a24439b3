// The installable folder as a user sets it up: its programs (here the simulated
// builds of the backup program and the monitor in their place), pictures and
// chip maps in one folder, its settings files in the data folder. The backup
// program starts without a message box, in English, centred, with its pictures,
// and a Chinese language name saved at Exit survives in the installed files.
#include "tests/backup/integration/support/TestDesktop.h"

#include <shlobj.h>
#include <string>

VEXO_TESTS_ON_OWN_DESKTOP();
VEXO_TESTS_HOLD_PROGRAM_LOCK();

using namespace vexotest;

namespace {

const wchar_t kFrameTitle[] = L"ButtonManager@Vexo";

HWND Frame() {
    return FindWindowW(nullptr, kFrameTitle);
}

HWND Monitor() {
    return FindWindowW(L"TApplication", L"Vexo Tamberlo");
}

std::wstring DataFolder() {
    wchar_t common[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common);
    return std::wstring(common) + L"\\VexoBRV";
}

struct ControlSearch {
    int id;
    HWND found;
};

BOOL CALLBACK FindId(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<ControlSearch*>(param);
    if (GetDlgCtrlID(window) == search->id) {
        search->found = window;
        return FALSE;
    }
    return TRUE;
}

// A control anywhere below the frame, by its id.
HWND Control(HWND frame, int id) {
    ControlSearch search = {id, nullptr};
    EnumChildWindows(frame, FindId, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring Text(HWND window) {
    // Asked of the control itself: a list combo box answers with its chosen entry.
    wchar_t text[256] = {};
    SendMessageW(window, WM_GETTEXT, 256, reinterpret_cast<LPARAM>(text));
    return text;
}

class DistFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(WaitUntil([] { return !Frame() && !Monitor(); }, 20000));
        CopyTree(DistFolder(), m_folder.Path());
        m_folder.Copy(VAZARUR_SIM_EXE, L"Vazarur.exe");
        m_folder.Copy(TAMBERLO_SIM_EXE, L"Tamberlo.exe");
        // The settings files go to the data folder; the rest stays together.
        RemoveTree(DataFolder());
        CopyTree(m_folder.File(L"VexoBRV"), DataFolder());
        RemoveTree(m_folder.File(L"VexoBRV"));
    }
    void TearDown() override {
        if (HWND frame = Frame())
            PostMessageW(frame, WM_CLOSE, 0, 0);
        m_program.WaitForExit(10000);
        WaitUntil([] { return !Monitor(); }, 10000);
        RemoveTree(DataFolder());
    }

    // Starts the backup program; the monitor is started once the window is
    // made, and a box (for a missing picture, say) would hold the making up.
    HWND Start(Process& program) {
        EXPECT_TRUE(program.Start(m_folder.File(L"Vazarur.exe"), m_folder.Path()));
        std::wstring box;
        EXPECT_TRUE(WaitUntil(
            [&] { return Monitor() != nullptr || FindMessageBox(L"Vazarur", &box) != nullptr; },
            30000));
        EXPECT_EQ(FindMessageBox(L"Vazarur", &box), nullptr) << "message box: " << box;
        return Frame();
    }

    TempFolder m_folder{L"vexo dist test"};
    Process m_program;
};

struct Label {
    int id;
    const wchar_t* text;
};

void ExpectLabels(HWND frame, const Label (&labels)[4]) {
    for (const Label& label : labels)
        EXPECT_EQ(Text(Control(frame, label.id)), label.text) << label.id;
}

const wchar_t kChinese[] = L"繁體中文";

} // namespace

TEST_F(DistFolderTest, BackupProgramStartsInEnglishWithItsPicturesAndNoMessageBox) {
    for (const wchar_t* file :
         {L"Pic\\Banner01.bmp", L"Pic\\Banner02.bmp", L"Pic\\BannerLogo.bmp", L"Pic\\Mini.bmp",
          L"Pic\\Max.bmp", L"Pic\\Maxi.bmp", L"Pic\\about.bmp", L"QK20336.INI", L"QK20338.INI",
          L"Zided.exe", L"Kelmont.exe"})
        EXPECT_TRUE(FileExists(m_folder.File(file))) << file;

    HWND frame = Start(m_program);
    ASSERT_NE(frame, nullptr);
    ExpectLabels(frame, {{1200, L"Select backup sources:"},
                         {1201, L"Backup target drive:"},
                         {1202, L"*Default drive recommended*"},
                         {1203, L"Status messages:"}});

    // Both languages listed, English chosen.
    HWND languages = Control(frame, 1300);
    ASSERT_NE(languages, nullptr);
    EXPECT_EQ(SendMessageW(languages, CB_GETCOUNT, 0, 0), 2);
    EXPECT_EQ(SendMessageW(languages, CB_GETCURSEL, 0, 0), 0);
    EXPECT_EQ(Text(languages), L"English");
    wchar_t chinese[32] = {};
    SendMessageW(languages, CB_GETLBTEXT, 1, reinterpret_cast<LPARAM>(chinese));
    EXPECT_STREQ(chinese, kChinese);

    // The caption bar's buttons hold their pictures.
    for (int id : {1603, 1604, 1605})
        EXPECT_NE(SendMessageW(Control(frame, id), STM_GETIMAGE, IMAGE_BITMAP, 0), 0) << id;

    // Centred on the work area, whether or not the enclosure's arrival has shown it yet.
    RECT rect, work;
    GetWindowRect(frame, &rect);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    EXPECT_NEAR(rect.left - work.left, work.right - rect.right, 1);
    EXPECT_NEAR(rect.top - work.top, work.bottom - rect.bottom, 1);
}

TEST_F(DistFolderTest, ChineseChosenAndSavedAtExitComesBackAtTheNextStart) {
    HWND frame = Start(m_program);
    ASSERT_NE(frame, nullptr);
    HWND languages = Control(frame, 1300);
    ASSERT_NE(languages, nullptr);
    SendMessageW(languages, CB_SETCURSEL, 1, 0);
    SendMessageW(GetParent(languages), WM_COMMAND, MAKEWPARAM(1300, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(languages));
    // Exit from the notification icon's menu saves the settings.
    HWND view = GetParent(Control(frame, 1200));
    SendMessageW(view, WM_COMMAND, 32772, 0);
    ASSERT_TRUE(m_program.WaitForExit(10000));
    ASSERT_TRUE(WaitUntil([] { return !Monitor(); }, 10000));

    const std::wstring setup = DataFolder() + L"\\CurrentSetup.ini";
    wchar_t saved[32] = {};
    GetPrivateProfileStringW(L"Current Lang", L"LANG", L"", saved, 32, setup.c_str());
    EXPECT_STREQ(saved, kChinese);
    // The ticked items (none) went to the installed BackPath.ini, not to the drive's root.
    wchar_t count[8] = {};
    GetPrivateProfileStringW(L"Count", L"Num", L"", count, 8,
                             (DataFolder() + L"\\BackPath.ini").c_str());
    EXPECT_STREQ(count, L"0");

    Process second;
    frame = Start(second);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(SendMessageW(Control(frame, 1300), CB_GETCURSEL, 0, 0), 1);
    ExpectLabels(frame, {{1200, L"選取備份來源:"},
                         {1201, L"備份目標磁碟:"},
                         {1202, L"*建議選用預設磁碟備份*"},
                         {1203, L"狀態訊息:"}});
    PostMessageW(frame, WM_CLOSE, 0, 0);
    EXPECT_TRUE(second.WaitForExit(10000));
}
