/*
 * Checks the functions that work on a plain list of selected paths, with no tree or window
 * involved. Classify and Covers answer a question about one path, while the Remove functions edit
 * the list in place. A drive root does not speak for the profiles folder on it, which is why that
 * folder is passed in along with the path.
 */
#include "backup/tree/SelectionList.h"

#include "tests/backup/tree/TreeFixture.h"

namespace {

struct ClassifyCase {
    const wchar_t* path;
    std::vector<CString> list;
    // 1 when the list holds nothing that counts for the path, 2 when its first matching entry is
    // the path itself, 3 when that entry lies below it.
    int expected;
};

} // namespace

TEST(SelectionListClassify, ListedBelowOrNone) {
    const CString profiles = L"C:\\users";
    const ClassifyCase cases[] = {
        {L"C:\\Data", {}, 1},
        {L"C:\\Data", List({L"C:\\Data"}), 2},
        {L"C:\\Data", List({L"C:\\Data\\x.txt"}), 3},
        {L"C:\\Data", List({L"C:\\DataMore"}), 1},             // a longer name is not below
        {L"C:\\Data", List({L"C:\\data\\x"}), 1},              // case counts
        {L"C:\\Data", List({L"C:\\Data\\x", L"C:\\Data"}), 3}, // the first match decides
        {L"C:\\", List({L"C:\\Data"}), 3},
        {L"C:\\", List({L"C:\\users\\me\\Documents"}), 1}, // inside the profiles folder
        {L"C:\\", List({L"C:\\users"}), 1},                // the profiles folder itself
        {L"C:\\", List({L"C:\\usersdata\\x"}), 3},         // a longer name is not inside it
        {L"C:\\", List({L"C:\\users\\me\\Documents", L"C:\\"}), 2},
        {L"D:\\", List({L"C:\\Data"}), 1},
    };
    for (const ClassifyCase& c : cases)
        EXPECT_EQ(selection::Classify(c.list, c.path, profiles), c.expected) << c.path;
    // Without a known profiles folder every entry on the drive counts.
    EXPECT_EQ(selection::Classify(List({L"C:\\users\\me"}), L"C:\\", L""), 3);
}

// Covers looks upwards from the path, where Classify looks down: C:\Data covers C:\Data\x\y.txt,
// but a listed child does not cover its folder.
TEST(SelectionListCovers, ListedOrInsideAListedFolderOrDrive) {
    const CString profiles = L"C:\\users";
    const struct {
        const wchar_t* path;
        std::vector<CString> list;
        bool covered;
    } cases[] = {
        {L"C:\\Data", List({L"C:\\Data"}), true},
        {L"C:\\Data\\x\\y.txt", List({L"D:\\x", L"C:\\Data"}), true},
        {L"C:\\DataMore", List({L"C:\\Data"}), false},
        {L"C:\\data\\x", List({L"C:\\Data"}), false},
        {L"C:\\Data", List({L"C:\\Data\\x"}), false}, // only a part of it is listed
        {L"C:\\Data", List({L"C:\\"}), true},
        {L"C:\\usersdata", List({L"C:\\"}), true},
        {L"C:\\users\\me\\Documents", List({L"C:\\"}), false}, // a listed drive leaves it out
        {L"C:\\users\\me\\Documents", List({L"C:\\users\\me"}), true},
        {L"D:\\x", List({L"C:\\"}), false},
        {L"C:\\", List({L"C:\\Data"}), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(selection::Covers(c.list, c.path, profiles), c.covered) << c.path;
}

TEST(SelectionListRemove, KeepsTheOrderOfTheRest) {
    // C:\A occurs twice and has an entry below it; these three go together, while C:\AB only
    // shares the first letters.
    std::vector<CString> list = List({L"C:\\A", L"C:\\A\\x", L"C:\\B", L"C:\\A", L"C:\\AB"});
    selection::RemoveWithBelow(list, L"C:\\A");
    EXPECT_EQ(list, List({L"C:\\B", L"C:\\AB"}));

    list = List({L"C:\\A", L"C:\\B", L"C:\\A"});
    // A duplicate survives, since one call takes out one entry; the result tells whether there was
    // one.
    EXPECT_TRUE(selection::RemoveFirst(list, L"C:\\A"));
    EXPECT_EQ(list, List({L"C:\\B", L"C:\\A"}));
    EXPECT_FALSE(selection::RemoveFirst(list, L"C:\\a"));

    list = List({L"C:\\A", L"C:\\A\\x", L"C:\\AB"});
    // Unlike RemoveWithBelow, this leaves the entry of the folder itself.
    selection::RemoveBelow(list, L"C:\\A");
    EXPECT_EQ(list, List({L"C:\\A", L"C:\\AB"}));
}

TEST(SelectionListRemove, PartialDriveKeepsTheProfilesFolder) {
    std::vector<CString> list = List({L"C:\\Data", L"C:\\users\\me\\Documents", L"D:\\x",
                                      L"C:\\Music\\a.mp3", L"C:\\usersdata\\x", L"C:\\users"});
    selection::RemoveUnderPartial(list, L"C:\\", L"C:\\users");
    EXPECT_EQ(list, List({L"C:\\users\\me\\Documents", L"D:\\x", L"C:\\users"}));
}
