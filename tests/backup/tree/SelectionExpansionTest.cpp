/*
 * Checks how a tree without a window turns selected paths into the lists of files, empty folders
 * and drive root entries. The tests lay out files and folders on disk, pass paths to
 * ExpandSelection or ListRootEntries, and read the outcome from the tree's public fields. Results
 * pile up over the calls on one tree, so an expectation covers the calls made before it in that
 * test. Message boxes are not shown but recorded in TestApp().
 */
#include "tests/backup/tree/TreeFixture.h"

#include "backup/tree/SelectionList.h"

#include <algorithm>
#include <string>

class SelectionExpansion : public ::testing::Test {
protected:
    // The record of boxes outlives a single test, so boxes left by an earlier one would be counted
    // here.
    void SetUp() override { TestApp().boxes.clear(); }
    ScratchFolder s;
    CBrowserTree tree; // no window: the expansion needs none
};

TEST_F(SelectionExpansion, FilesOfTickedPathsDepthFirstInListOrder) {
    CString a = s.Folder(L"A");
    s.File(L"A\\one.txt");
    s.Folder(L"A\\Sub");
    s.File(L"A\\Sub\\deep.txt");
    CString single = s.File(L"single.txt");
    // The file is passed before the folder although it was created after it, so index 0 shows that
    // the order of the calls decides.
    tree.ExpandSelection(single);
    tree.ExpandSelection(a);
    ASSERT_EQ(tree.FileList.size(), 3u);
    EXPECT_EQ(tree.FileList[0], single);
    // Within a folder the file system's order; both entries of A follow the single file.
    std::vector<CString> rest(tree.FileList.begin() + 1, tree.FileList.end());
    // The order within a folder is up to the file system, so the rest is sorted before comparing.
    // wcscmp goes by character code: "Sub" comes before "one.txt" because capital S is lower than
    // small o.
    std::sort(rest.begin(), rest.end(),
              [](const CString& x, const CString& y) { return wcscmp(x, y) < 0; });
    EXPECT_EQ(rest, List({s.At(L"A\\Sub\\deep.txt"), s.At(L"A\\one.txt")}));
    EXPECT_TRUE(tree.EmptyFolderList.empty());
    EXPECT_EQ(tree.EmptyFoldersFound, 0);
    EXPECT_EQ(tree.RootSeen, 0);
}

TEST_F(SelectionExpansion, HiddenItemsAndEmptyFolders) {
    CString hiddenFile = s.File(L"hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    // ProbePath gives -1 for a hidden item. Where the file system drops the attribute, the
    // expectations below would not hold, so the test stops here.
    ASSERT_EQ(CBrowserTree::ProbePath(hiddenFile), -1) << "hidden attribute not kept here";
    CString onlyHiddenFiles = s.Folder(L"OnlyHiddenFiles");
    s.File(L"OnlyHiddenFiles\\h.txt", FILE_ATTRIBUTE_HIDDEN);
    CString onlyHiddenFolder = s.Folder(L"OnlyHiddenFolder");
    SetFileAttributesW(s.Folder(L"OnlyHiddenFolder\\h"), FILE_ATTRIBUTE_HIDDEN);
    CString empty = s.Folder(L"Empty");

    tree.ExpandSelection(hiddenFile);
    tree.ExpandSelection(onlyHiddenFolder);
    // A hidden file is left out without a message even when it is selected itself. A folder that
    // holds just a hidden folder yields no file, yet does not count as empty either.
    EXPECT_TRUE(tree.FileList.empty());
    EXPECT_TRUE(tree.EmptyFolderList.empty());
    EXPECT_EQ(tree.EmptyFoldersFound, 0);

    tree.ExpandSelection(onlyHiddenFiles);
    tree.ExpandSelection(empty);
    EXPECT_EQ(tree.EmptyFolderList, List({onlyHiddenFiles, empty}));
    // Two folders were added to the list and the value is still 1: it is a flag, not a count.
    EXPECT_EQ(tree.EmptyFoldersFound, 1);
    EXPECT_TRUE(TestApp().boxes.empty());
}

TEST_F(SelectionExpansion, VanishedPathShowsOneBoxAndTheRestGoesOn) {
    CString kept = s.File(L"kept.txt");
    tree.ExpandSelection(s.At(L"gone.txt"));
    tree.ExpandSelection(kept);
    // This has to be an ASSERT, as the next line reads the first box and must not run on an empty
    // list.
    ASSERT_EQ(TestApp().boxes.size(), 1u);
    EXPECT_EQ(CString(TestApp().boxes[0].c_str()), s.At(L"gone.txt") + L" is invalid file");
    EXPECT_EQ(tree.FileList, List({kept}));
}

TEST_F(SelectionExpansion, ProbePathKinds) {
    EXPECT_EQ(CBrowserTree::ProbePath(s.Path()), 1);
    EXPECT_EQ(CBrowserTree::ProbePath(s.File(L"f.txt")), 2);
    // Blanks around a path do not keep it from being found.
    EXPECT_EQ(CBrowserTree::ProbePath(L"  " + s.At(L"f.txt") + L" "), 2);
    EXPECT_EQ(CBrowserTree::ProbePath(s.At(L"none")), 0);
    EXPECT_EQ(CBrowserTree::ProbePath(L"C:\\"), 0); // a drive root has no entry of its own
}

TEST_F(SelectionExpansion, RootEntriesLeaveOutSystemFoldersOnTheProfilesDrive) {
    // The scratch folder stands in for the drive root of the profiles folder.
    CString root = s.Path() + L"\\";
    s.Folder(L"Profiles");
    s.Folder(L"Programs");
    s.Folder(L"Windows");
    CString data = s.Folder(L"Data");
    CString file = s.File(L"file.txt");
    s.File(L"hidden.sys", FILE_ATTRIBUTE_HIDDEN);
    s.File(L"system.sys", FILE_ATTRIBUTE_SYSTEM);
    tree.PersonalDriveRoot = root;
    tree.ProfilesRootPath = s.At(L"Profiles");
    tree.ProgramFilesPath = s.At(L"Programs");
    tree.WindowsPath = s.At(L"Windows");
    // The two are Data and file.txt; the hidden file, the system file and the three system folders
    // are left out.
    EXPECT_EQ(tree.ListRootEntries(root), 2);
    std::vector<CString> entries = tree.RootEntryList;
    std::sort(entries.begin(), entries.end(),
              [](const CString& x, const CString& y) { return wcscmp(x, y) < 0; });
    EXPECT_EQ(entries, List({data, file}));

    // On another drive the same folders are ordinary entries.
    tree.RootEntryList.clear();
    tree.PersonalDriveRoot = L"Q:\\";
    // Profiles, Programs and Windows now count besides Data and file.txt, which makes five. The
    // hidden and the system file stay out on any drive.
    EXPECT_EQ(tree.ListRootEntries(root), 5);
}

TEST_F(SelectionExpansion, DriveRootsGoToTheRootEntriesAndAnEmptyOneIsAnEmptyFolder) {
    CString file = s.File(L"file.txt");
    tree.ExpandSelection(L"C:\\");
    tree.ExpandSelection(L"Q:\\"); // no such drive: no readable entry
    tree.ExpandSelection(file);
    // Again a flag: two drive roots were expanded and the value is 1.
    EXPECT_EQ(tree.RootSeen, 1);
    EXPECT_EQ(tree.EmptyFolderList, List({L"Q:\\"}));
    EXPECT_EQ(tree.EmptyFoldersFound, 1);
    EXPECT_FALSE(tree.RootEntryList.empty());
    // The scratch folder lies directly under C:\, so it must be among that drive's entries.
    EXPECT_NE(std::find(tree.RootEntryList.begin(), tree.RootEntryList.end(), s.Path()),
              tree.RootEntryList.end());
    // Expanding a drive root puts none of its files here; they are left to the root entries.
    EXPECT_EQ(tree.FileList, List({file}));
    EXPECT_TRUE(TestApp().boxes.empty());
}

// The prefix's user folders (Documents, Desktop, ...) are links to a folder of
// the build machine, which the file system reports as reparse points.
TEST_F(SelectionExpansion, LinkedFoldersMetOnTheWayAreNotFollowed) {
    wchar_t documents[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(
        SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents)));
    // This call reports the attributes of the link itself, not those of its target, so the reparse
    // bit can be seen.
    DWORD attributes = GetFileAttributesW(documents);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "the documents folder is no link here";
    CString link(documents);
    CString profile = link.Left(link.ReverseFind(L'\\'));
    tree.ExpandSelection(profile);
    for (const CString& file : tree.FileList)
        EXPECT_FALSE(selection::IsBelow(file, link)) << static_cast<LPCWSTR>(file);
    // A link that is not followed must not be taken for an empty folder either.
    EXPECT_EQ(std::find(tree.EmptyFolderList.begin(), tree.EmptyFolderList.end(), link),
              tree.EmptyFolderList.end());

    tree.ListRootEntries(profile + L"\\");
    EXPECT_EQ(std::find(tree.RootEntryList.begin(), tree.RootEntryList.end(), link),
              tree.RootEntryList.end());
    // Without this check the search above would also pass if nothing had been listed at all.
    EXPECT_FALSE(tree.RootEntryList.empty());
}

// A folder whose only entry is a link to a folder: the link is not followed,
// and the folder is not empty.
TEST_F(SelectionExpansion, FolderHoldingOnlyALinkIsNotEmpty) {
    CString holder = LinkFixture() + L"\\holder";
    DWORD attributes = GetFileAttributesW(holder + L"\\link");
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no link reported as a reparse point here";
    tree.ExpandSelection(holder);
    EXPECT_TRUE(tree.FileList.empty());
    EXPECT_TRUE(tree.EmptyFolderList.empty());
    // The link counts as content although it is skipped, as the hidden folder does above, whereas
    // a folder with nothing but hidden files is listed as empty.
    EXPECT_EQ(tree.EmptyFoldersFound, 0);
}
