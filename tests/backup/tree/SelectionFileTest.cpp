#include "tests/backup/tree/TreeFixture.h"

#include "backup/settings/ProgramState.h"
#include "backup/settings/Settings.h"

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

TEST_F(SelectionFile, MissingKeyLoadsEmptyAndMissingPathsAreDropped) {
    CString a = s.File(L"a.txt");
    CString c = s.Folder(L"c");
    Write(L"Count", L"Num", L"3");
    Write(L"Path", L"P0", a);
    Write(L"Path", L"P2", c);
    tree.LoadSelection();
    EXPECT_EQ(tree.SelectionList, std::vector<CString>({a, L"", c}));
    tree.SelectionList.push_back(L"Q:\\gone");
    tree.SelectionList.push_back(L"C:\\");
    tree.DropMissingSelections();
    EXPECT_EQ(tree.SelectionList, std::vector<CString>({a, c, L"C:\\"}));
}

TEST_F(SelectionFile, HugeCountCostsNoMoreThanTheKeysPresent) {
    CString a = s.File(L"a.txt");
    Write(L"Count", L"Num", L"2000000000");
    Write(L"Path", L"P0", a);
    Write(L"Path", L"P1", a);
    DWORD start = GetTickCount();
    tree.LoadSelection();
    EXPECT_LT(GetTickCount() - start, 3000u);
    EXPECT_EQ(tree.SelectionList, std::vector<CString>({a, a}));
    // A negative count and a count without digits load nothing.
    for (LPCWSTR count : {L"-5", L"x12"}) {
        CBrowserTree other;
        Write(L"Count", L"Num", count);
        other.LoadSelection();
        EXPECT_TRUE(other.SelectionList.empty()) << count;
    }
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
