#include "tests/backup/tree/ImportPatch.h"
#include "tests/backup/tree/TreeFixture.h"

#include "backup/settings/ProgramState.h"
#include "backup/settings/Settings.h"

#include <cstring>
#include <string>

class SelectionFile : public ::testing::Test {
protected:
    void SetUp() override {
        saved = BackPathIniPath;
        BackPathIniPath = s.At(L"BackPath.ini");
    }
    void TearDown() override { BackPathIniPath = saved; }
    void Write(LPCWSTR section, LPCWSTR key, LPCWSTR value) {
        WriteIniString(BackPathIniPath, section, key, value);
    }
    // Replaces the file with the text as it stands (keys in any order, twice, ...).
    void WriteText(const char* text) {
        HANDLE file = CreateFileW(BackPathIniPath, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
        CloseHandle(file);
    }
    ScratchFolder s;
    CString saved;
    CBrowserTree tree;
};

TEST_F(SelectionFile, SavedPathsComeBackInOrder) {
    tree.SelectionList = List({L"C:\\b", L"C:\\a", L"C:\\b"});
    tree.SaveSelection();
    EXPECT_EQ(ReadIniString(BackPathIniPath, L"Count", L"Num"), L"3");
    CBrowserTree loaded;
    loaded.LoadSelection();
    EXPECT_EQ(loaded.SelectionList, tree.SelectionList);
}

TEST_F(SelectionFile, MissingKeyLoadsNothingAndMissingPathsAreDropped) {
    CString a = s.File(L"a.txt");
    CString c = s.Folder(L"c");
    Write(L"Count", L"Num", L"3");
    Write(L"Path", L"P0", a);
    Write(L"Path", L"P2", c);
    tree.LoadSelection();
    EXPECT_EQ(tree.SelectionList, std::vector<CString>({a, c}));
    for (LPCWSTR entry : {L"Q:\\gone", L"C:\\", L""})
        tree.SelectionList.push_back(entry);
    tree.DropMissingSelections();
    EXPECT_EQ(tree.SelectionList, std::vector<CString>({a, c, L"C:\\"}));
}

namespace {

// The file's text, and what LoadSelection gives.
struct LoadCase {
    const char* text;
    std::vector<CString> loaded;
};

} // namespace

TEST_F(SelectionFile, HugeCountCostsNoMoreThanTheKeysPresent) {
    const LoadCase cases[] = {
        // A huge count, and keys at far indexes: taken in index order.
        {"[Count]\r\nNum=2000000000\r\n[Path]\r\nP200000=C:\\b\r\nP0=C:\\a\r\n",
         List({L"C:\\a", L"C:\\b"})},
        {"[Count]\r\nNum=2000000000\r\n[Path]\r\nP1999999999=C:\\z\r\n", List({L"C:\\z"})},
        // Keys at or above the count are not taken.
        {"[Count]\r\nNum=2\r\n[Path]\r\nP2=C:\\c\r\nP1=C:\\b\r\nP2147483647=C:\\x\r\n",
         List({L"C:\\b"})},
        // Key names as a read of "P%d" finds them: either letter case, no
        // leading zero or sign, the first of two equal keys.
        {"[Count]\r\nNum=5\r\n[Path]\r\np1=C:\\one\r\nP01=C:\\x\r\nP+2=C:\\x\r\n"
         "P-1=C:\\x\r\nP3=C:\\first\r\nP3=C:\\second\r\nPath=C:\\x\r\n",
         List({L"C:\\one", L"C:\\first"})},
        // A negative count and one without digits load nothing.
        {"[Count]\r\nNum=-5\r\n[Path]\r\nP0=C:\\a\r\n", {}},
        {"[Count]\r\nNum=x12\r\n[Path]\r\nP0=C:\\a\r\n", {}},
    };
    for (const LoadCase& c : cases) {
        WriteText(c.text);
        CBrowserTree loaded;
        DWORD start = GetTickCount();
        loaded.LoadSelection();
        EXPECT_LT(GetTickCount() - start, 2000u) << c.text;
        EXPECT_EQ(loaded.SelectionList, c.loaded) << c.text;
    }
}

TEST_F(SelectionFile, ValuesReadAsASingleKeyReadGivesThem) {
    std::string longPath = "C:\\" + std::string(300, 'x');
    WriteText(("[Count]\r\nNum=6\r\n[Path]\r\nP0=\"C:\\quoted\"\r\nP1 = C:\\spaced  \r\n"
               "P2=\r\nP3\r\nP5=C:\\first\r\nP5=C:\\second\r\nP4=" +
               longPath + "\r\n")
                  .c_str());
    tree.LoadSelection();
    std::vector<CString> single;
    for (LPCWSTR key : {L"P0", L"P1", L"P2", L"P3", L"P4", L"P5"})
        single.push_back(ReadIniString(BackPathIniPath, L"Path", key));
    EXPECT_EQ(tree.SelectionList, single);
    EXPECT_EQ(single[0], L"C:\\quoted");
    EXPECT_EQ(single[4].GetLength(), 259);
}

TEST_F(SelectionFile, SaveLeavesOnlyCountAndPath) {
    Write(L"Mine", L"x", L"1");
    Write(L"Path", L"P7", L"C:\\old");
    tree.SaveSelection();
    std::vector<CString> sections;
    ListIniSections(BackPathIniPath, sections);
    EXPECT_EQ(sections, std::vector<CString>({L"Count"}));
    EXPECT_EQ(ReadIniString(BackPathIniPath, L"Count", L"Num"), L"0");

    tree.SelectionList = List({L"C:\\x"});
    tree.SaveSelection();
    ListIniSections(BackPathIniPath, sections);
    EXPECT_EQ(sections, std::vector<CString>({L"Count", L"Path"}));
    EXPECT_EQ(ReadIniString(BackPathIniPath, L"Path", L"P0"), L"C:\\x");
}

namespace {

// Existence checks that the tree makes itself, and whether each ran with the
// system's critical-error boxes (such as "no disk in drive") turned off.
std::vector<bool> probesWithoutBoxes;
void* originalGetFileAttributes = nullptr;

DWORD WINAPI RecordingGetFileAttributes(LPCWSTR path) {
    UINT mode = SetErrorMode(0);
    SetErrorMode(mode);
    probesWithoutBoxes.push_back((mode & SEM_FAILCRITICALERRORS) != 0);
    return reinterpret_cast<DWORD(WINAPI*)(LPCWSTR)>(originalGetFileAttributes)(path);
}

} // namespace

TEST_F(SelectionFile, MissingPathsAreFoundWithoutTheSystemsDriveBox) {
    CString a = s.File(L"a.txt");
    tree.SelectionList = List({a, L"Q:\\absent\\x", L"A:\\"});
    UINT mode = SetErrorMode(0);
    {
        ImportPatch patch("kernel32.dll", "GetFileAttributesW",
                          reinterpret_cast<void*>(&RecordingGetFileAttributes));
        ASSERT_TRUE(patch.Active());
        originalGetFileAttributes = patch.Original();
        probesWithoutBoxes.clear();
        tree.DropMissingSelections();
    }
    SetErrorMode(mode);
    EXPECT_EQ(tree.SelectionList, List({a}));
    for (bool quiet : probesWithoutBoxes)
        EXPECT_TRUE(quiet);
}
