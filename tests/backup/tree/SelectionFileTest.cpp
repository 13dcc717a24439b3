#include "tests/backup/tree/AllocationMeter.h"
#include "tests/backup/tree/ImportPatch.h"
#include "tests/backup/tree/TreeFixture.h"

#include "backup/settings/ProgramState.h"
#include "backup/settings/Settings.h"

#include <cstdlib>
#include <cstring>
#include <new>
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

TEST_F(SelectionFile, MissingKeyLoadsEmptyAndMissingPathsAreDropped) {
    CString a = s.File(L"a.txt");
    CString c = s.Folder(L"c");
    Write(L"Count", L"Num", L"3");
    Write(L"Path", L"P0", a);
    Write(L"Path", L"P2", c);
    tree.LoadSelection();
    EXPECT_EQ(tree.SelectionList, std::vector<CString>({a, L"", c}));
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
        // Keys at or above the count are not taken. (Counts up to 16 read
        // every key on its own, empty when missing.)
        {"[Count]\r\nNum=20\r\n[Path]\r\nP20=C:\\c\r\nP1=C:\\b\r\nP2147483647=C:\\x\r\n",
         List({L"C:\\b"})},
        // Key names as a read of "P%d" finds them: either letter case, no
        // leading zero or sign, the first of two equal keys.
        {"[Count]\r\nNum=50\r\n[Path]\r\np1=C:\\one\r\nP01=C:\\x\r\nP+2=C:\\x\r\n"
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

namespace {

std::string Repeat(const std::string& line, int times) {
    std::string text;
    text.reserve(line.size() * times);
    for (int i = 0; i < times; ++i)
        text += line;
    return text;
}

DWORD TimeScale() {
    const char* scale = std::getenv("VEXO_TIME_SCALE");
    return scale && std::atoi(scale) > 0 ? static_cast<DWORD>(std::atoi(scale)) : 1;
}

} // namespace

// Files of some megabytes: a count too small or too large for what the file
// holds costs memory for the keys below the count, not for every line.
TEST_F(SelectionFile, DamagedFileCostsMemoryOnlyForTheKeysItHolds) {
    std::string distinct;
    std::vector<CString> distinctLoaded;
    for (int i = 0; i < 60000; ++i) {
        distinct += "P" + std::to_string(i) + "=C:\\" + std::to_string(i) + "\r\n";
        distinctLoaded.push_back(CString(L"C:\\") + std::to_wstring(i).c_str());
    }
    struct Case {
        std::string text;
        std::vector<CString> loaded;
        size_t keys; // distinct keys below the count
    };
    const Case cases[] = {
        // Counts of 16 or fewer are read key by key; a larger one reads the section.
        {"[Count]\r\nNum=17\r\n[Path]\r\n" + Repeat("P1=C:\\a\r\n", 200000) +
             "P3=C:\\b\r\nP17=C:\\c\r\n",
         List({L"C:\\a", L"C:\\b"}), 2},
        {"[Count]\r\nNum=2147483646\r\n[Path]\r\n" + Repeat("P1=C:\\a\r\n", 200000) +
             "P7=C:\\b\r\n",
         List({L"C:\\a", L"C:\\b"}), 2},
        {"[Count]\r\nNum=2147483646\r\n[Path]\r\n" + distinct, distinctLoaded, 60000},
    };
    for (const Case& c : cases) {
        WriteText(c.text.c_str());
        CBrowserTree loaded;
        DWORD start = GetTickCount();
        AllocationMeter::Start();
        loaded.LoadSelection();
        size_t peak = AllocationMeter::Stop();
        EXPECT_LT(GetTickCount() - start, 3000 * TimeScale()) << c.text.size();
        // The section's text with room to spare, and the keys themselves.
        EXPECT_LT(peak, 4 * c.text.size() + 64 * c.keys) << c.text.size();
        EXPECT_EQ(loaded.SelectionList, c.loaded) << c.text.size();
    }
}

// A section read that fills the buffer cuts its last line: that line's key
// is loaded as a read of it alone gives it, and running out of memory for a
// larger buffer neither ends the program nor loses the keys read so far.
TEST_F(SelectionFile, CutLastLineIsReadWholeAndNoAllocationFailureEscapes) {
    // 648 lines of 101 characters each in the section's text, then a path
    // that a buffer of 65536 characters cuts.
    std::string text = "[Count]\r\nNum=1000\r\n[Path]\r\n";
    for (int i = 0; i < 648; ++i) {
        std::string key = "X" + std::to_string(10000 + i);
        text += key + "=" + std::string(100 - key.size() - 1, 'v') + "\r\n";
    }
    std::wstring path = L"C:\\" + std::wstring(200, L'y');
    text += "P3=" + std::string(path.begin(), path.end()) + "\r\nP1=C:\\after\r\n";
    WriteText(text.c_str());
    for (size_t budget : {static_cast<size_t>(-1), static_cast<size_t>(200u << 10)}) {
        CBrowserTree loaded;
        AllocationMeter::Start(budget);
        EXPECT_NO_THROW(loaded.LoadSelection()) << budget;
        AllocationMeter::Stop();
        std::vector<CString> expected({path.c_str()});
        if (budget == static_cast<size_t>(-1))
            expected.insert(expected.begin(), L"C:\\after");
        EXPECT_EQ(loaded.SelectionList, expected) << budget;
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
    ASSERT_EQ(probesWithoutBoxes.size(), 3u); // every entry was looked at
    for (bool quiet : probesWithoutBoxes)
        EXPECT_TRUE(quiet);
}
