/*
 * Drives a tree window over scratch folders and checks that its boxes, its SelectionList and the
 * files a backup would copy stay in step. A click on a box edits the list, and the boxes above and
 * below follow; RebuildTree goes the other way and derives the boxes from the list. Folders are
 * enumerated on demand, so the tests look a path up before they read or click its box. The rest
 * covers which entries are offered, how they are sorted and how shortcuts are marked.
 */
#include "tests/backup/tree/ImportPatch.h"
#include "tests/backup/tree/TreeFixture.h"

#include "backup/settings/ProgramState.h"
#include "backup/settings/Settings.h"
#include "backup/tree/SelectionList.h"

#include <algorithm>
#include <memory>
#include <set>
#include <string>

class ShellTree : public ::testing::Test {
protected:
    ScratchFolder scratch;
    // Built from scratch, so it has to be declared after it. The file lies beside the scratch
    // folder and not in it, where it could turn up among the children under test.
    CString ini = scratch.Path() + L".ini";
    void TearDown() override { DeleteFileW(ini); }
};

TEST_F(ShellTree, RootHasNoBoxAndDrivesBelowIt) {
    TreeWindow window(ini);
    CBrowserTree& tree = window.tree();
    HTREEITEM root = tree.GetRootItem();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(tree.GetStateImage(root), CHECK_NONE);
    EXPECT_EQ(tree.GetItemPath(root), L"");
    HTREEITEM c = window.Child(root, L"C:\\");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(tree.GetItemPath(c), L"C:\\");
    EXPECT_EQ(tree.GetStateImage(c), CHECK_UNTICKED);
    for (const CString& path : window.ChildPaths(root)) {
        bool allowed =
            path.GetLength() <= 3 || path == tree.PersonalPath || path == tree.CommonDocumentsPath;
        EXPECT_TRUE(allowed) << static_cast<LPCWSTR>(path);
    }
}

namespace {

// Has the signature and calling convention of SHGetFolderPathW, because callers reach it through
// the patched import. It also empties the buffer, so a caller that goes on after the failure reads
// an empty path.
HRESULT WINAPI FailingGetFolderPath(HWND, int, HANDLE, DWORD, LPWSTR path) {
    path[0] = 0;
    return E_FAIL;
}

} // namespace

TEST_F(ShellTree, UnknownSystemFoldersAreNamedAtStartUp) {
    TestApp().boxes.clear();
    {
        ImportPatch patch("shell32.dll", "SHGetFolderPathW",
                          reinterpret_cast<void*>(&FailingGetFolderPath));
        // Without the patch in place the real folders would be found and the expected boxes would
        // not appear.
        ASSERT_TRUE(patch.Active());
        TreeWindow window(ini);
        // One box for each failed lookup, in this order. The profiles folder stays empty too, but
        // has no box of its own.
        EXPECT_EQ(TestApp().boxes, std::vector<std::wstring>(
                                       {L"CSIDL_APPDATA Fail", L"CSIDL_PROGRAM_FILES Fail",
                                        L"CSIDL_PERSONAL Fail", L"CSIDL_COMMON_DOCUMENTS Fail"}));
        EXPECT_TRUE(window.tree().ProfilesRootPath.IsEmpty());
        // The window's own text keeps its leading blank.
        TestApp().boxes.clear();
        EXPECT_EQ(GetDataFolder(), L"\\VexoBRV");
        EXPECT_EQ(TestApp().boxes, std::vector<std::wstring>({L" CSIDL_APPDATA Fail"}));
    }
    TestApp().boxes.clear();
}

// A folder S with A (a1.txt, a2.txt), B (b.txt) and f.txt, shown in the tree.
class CheckBoxes : public ShellTree {
protected:
    void SetUp() override {
        s = scratch.Path();
        a = scratch.Folder(L"A");
        a1 = scratch.File(L"A\\a1.txt");
        a2 = scratch.File(L"A\\a2.txt");
        b = scratch.Folder(L"B");
        scratch.File(L"B\\b.txt");
        f = scratch.File(L"f.txt");
        window = std::make_unique<TreeWindow>(ini);
        // These lookups open A and B down to their files, so that the items exist before a test
        // clicks anything.
        ASSERT_NE(window->Find(a1), nullptr);
        ASSERT_NE(window->Find(b + L"\\b.txt"), nullptr);
    }
    void TearDown() override {
        // Destroying the window saves the selection, so it goes before the base class deletes the
        // ini file the window was given.
        window.reset();
        ShellTree::TearDown();
    }
    CBrowserTree& tree() { return window->tree(); }
    void Click(const CString& path) { window->ClickBox(window->Find(path)); }
    int State(const CString& path) { return window->State(path); }

    CString s, a, a1, a2, b, f;
    std::unique_ptr<TreeWindow> window;
};

TEST_F(CheckBoxes, TickingSomeChildrenMakesTheAncestorsPartialAndAllOfThemTicked) {
    Click(a);
    EXPECT_EQ(tree().SelectionList, List({a}));
    EXPECT_EQ(State(a), CHECK_TICKED);
    EXPECT_EQ(State(a1), CHECK_TICKED);
    EXPECT_EQ(State(s), CHECK_PARTIAL);
    EXPECT_EQ(State(L"C:\\"), CHECK_PARTIAL);
    EXPECT_EQ(tree().GetStateImage(tree().GetRootItem()), CHECK_NONE);

    Click(f);
    Click(b);
    // S is ticked because its three children are, yet it gets no entry of its own: the list keeps
    // the three clicks in their order.
    EXPECT_EQ(State(s), CHECK_TICKED);
    EXPECT_EQ(State(L"C:\\"), CHECK_PARTIAL); // other entries of C: stay unticked
    EXPECT_EQ(tree().SelectionList, List({a, f, b}));
}

TEST_F(CheckBoxes, UntickingAFileInATickedFolderListsItsTickedNeighbours) {
    Click(s);
    EXPECT_EQ(tree().SelectionList, List({s}));
    // The list can only name what is selected, not what is left out. Taking one file out of a
    // listed folder therefore replaces the folder's entry with the neighbours that stay ticked,
    // level by level up to that folder.
    Click(a1);
    EXPECT_EQ(State(a1), CHECK_UNTICKED);
    EXPECT_EQ(State(a), CHECK_PARTIAL);
    EXPECT_EQ(State(s), CHECK_PARTIAL);
    // S's entry goes; A's ticked file and S's ticked entries follow, nearest level first.
    EXPECT_EQ(tree().SelectionList, List({a2, b, f}));
}

TEST_F(CheckBoxes, UntickingInsideAListedFolderCanListAPathTwice) {
    Click(a);
    Click(f);
    Click(b);
    EXPECT_EQ(State(s), CHECK_TICKED);
    EXPECT_EQ(tree().SelectionList, List({a, f, b}));
    Click(a1); // A's entry goes; A's, then S's ticked entries are listed again
    EXPECT_EQ(State(a), CHECK_PARTIAL);
    EXPECT_EQ(State(s), CHECK_PARTIAL);
    // Without A's entry the list is f, b. Then a2 is added from A, and b, f from S in tree order,
    // folders first. S was ticked through its children and never listed, so its children's own
    // entries were still there and now occur twice.
    EXPECT_EQ(tree().SelectionList, List({f, b, a2, b, f}));
}

TEST_F(CheckBoxes, UntickingAPartialFolderRemovesTheEntriesBelowIt) {
    Click(a1);
    Click(b);
    EXPECT_EQ(State(s), CHECK_PARTIAL);
    // A click on a partial box unticks it; it does not tick the rest.
    Click(s);
    EXPECT_TRUE(tree().SelectionList.empty());
    for (const CString& path : {a1, b, s, a})
        EXPECT_EQ(State(path), CHECK_UNTICKED) << static_cast<LPCWSTR>(path);
}

TEST_F(CheckBoxes, UntickingAListedFolderRemovesTheEntriesBelowIt) {
    // The last entry is S's path with an x appended: a neighbour with a longer name, not something
    // below S, so it has to survive the click.
    tree().SelectionList = List({s, a1, L"C:\\elsewhere", s + L"x"});
    tree().RebuildTree();
    EXPECT_EQ(State(s), CHECK_TICKED);
    Click(s);
    EXPECT_EQ(tree().SelectionList, List({L"C:\\elsewhere", s + L"x"}));
}

TEST_F(CheckBoxes, DriveRootUntickRemovesAllButTheProfilesFolder) {
    CString profileEntry = tree().ProfilesRootPath + L"\\someone\\Documents";
    // The drive itself is listed here, so its box is ticked and the click takes the route for a
    // ticked box.
    tree().SelectionList = List({L"C:\\", a, profileEntry});
    tree().RebuildTree();
    EXPECT_EQ(State(L"C:\\"), CHECK_TICKED);
    EXPECT_EQ(State(a), CHECK_TICKED);
    Click(L"C:\\"); // listed: its own entry and those below it go, as their boxes do
    EXPECT_EQ(tree().SelectionList, List({profileEntry}));
    EXPECT_EQ(State(L"C:\\"), CHECK_UNTICKED);
    EXPECT_EQ(State(a), CHECK_UNTICKED);

    // Now the drive has no entry, and its box is partial because of A alone. The profile entry
    // does not count for it, as the unticked box above shows with that entry still listed.
    tree().SelectionList = List({a, profileEntry});
    tree().RebuildTree();
    EXPECT_EQ(State(L"C:\\"), CHECK_PARTIAL);
    Click(L"C:\\"); // partial: everything on the drive but the profiles folder goes
    EXPECT_EQ(tree().SelectionList, List({profileEntry}));
}

TEST_F(CheckBoxes, LabelClickOnlySelectsAndBusyChangesNothing) {
    HTREEITEM item = window->Find(a);
    window->ClickLabel(item);
    EXPECT_EQ(tree().GetSelectedItem(), item);
    EXPECT_EQ(State(a), CHECK_UNTICKED);
    EXPECT_EQ(window->NotifyClick(item), 1); // a box click is not passed on to the control
    EXPECT_EQ(State(a), CHECK_TICKED);

    // While Busy is set, a box click is still answered with 1, which keeps the control from
    // toggling the box, but neither box nor list changes.
    tree().Busy = 1;
    EXPECT_EQ(window->NotifyClick(item), 1);
    Click(a); // nor does the control toggle the box itself
    EXPECT_EQ(State(a), CHECK_TICKED);
    EXPECT_EQ(tree().SelectionList, List({a}));
    tree().Busy = 0;
}

TEST_F(CheckBoxes, RebuiltTreeDerivesBoxesFromTheList) {
    Click(a1);
    Click(b);
    tree().RebuildTree();
    // RebuildTree replaces the items, so handles from before it must not be used again; the drive
    // is looked up anew.
    HTREEITEM c = window->Child(tree().GetRootItem(), L"C:\\");
    ASSERT_NE(c, nullptr);
    // Collapsed again: C: shows its box but has not been enumerated since.
    EXPECT_EQ(tree().GetChildItem(c), nullptr);
    EXPECT_EQ(tree().GetStateImage(c), CHECK_PARTIAL);
    EXPECT_EQ(State(s), CHECK_PARTIAL);
    EXPECT_EQ(State(a), CHECK_PARTIAL);
    EXPECT_EQ(State(a1), CHECK_TICKED);
    EXPECT_EQ(State(a2), CHECK_UNTICKED);
    EXPECT_EQ(State(b), CHECK_TICKED);
    EXPECT_EQ(State(b + L"\\b.txt"), CHECK_TICKED); // under a ticked parent
}

TEST_F(CheckBoxes, SelectionIsSavedWhenTheWindowGoes) {
    Click(f);
    Click(a);
    window->Destroy();
    // A second tree object has no state from the first, so what it loads was really stored, in
    // click order.
    CBrowserTree loaded;
    loaded.LoadSelection();
    EXPECT_EQ(loaded.SelectionList, List({f, a}));
}

// A folder S with A (a1.txt, its only file), B (b1.txt), D (E with e1.txt and
// e2.txt, G with g1.txt), T (t1.txt, t2.txt) and f.txt, all shown.
class BoxesAndList : public ShellTree {
protected:
    void SetUp() override {
        for (LPCWSTR folder : {L"A", L"B", L"D\\E", L"D\\G", L"T"})
            scratch.Folder(folder);
        for (LPCWSTR file : {L"A\\a1.txt", L"B\\b1.txt", L"D\\E\\e1.txt", L"D\\E\\e2.txt",
                             L"D\\G\\g1.txt", L"T\\t1.txt", L"T\\t2.txt", L"f.txt"})
            files.push_back(scratch.File(file));
        window = std::make_unique<TreeWindow>(ini);
        ShowAll();
    }
    void TearDown() override {
        window.reset();
        ShellTree::TearDown();
    }
    CBrowserTree& tree() { return window->tree(); }
    // S itself for "", a drive as it stands, else a path below S.
    CString At(const wchar_t* path) {
        if (!*path)
            return scratch.Path();
        return path[1] == L':' ? CString(path) : scratch.At(path);
    }
    void ShowAll() {
        // Check walks only items that exist, so a file that was not looked up would go unexamined.
        // This has to be repeated after each RebuildTree. A failed ASSERT here leaves this helper,
        // not the calling test.
        for (const CString& file : files)
            ASSERT_NE(window->Find(file), nullptr) << static_cast<LPCWSTR>(file);
    }
    // Every box of S and below that a backup run of the list contradicts: a
    // ticked one with a file in it that is not copied, an unticked one with a
    // file that is.
    std::wstring Disagreements() {
        // Worked out once for the current list and kept in the member, which Copied reads
        // throughout the recursion.
        copies = BackupCopies(tree());
        std::wstring found;
        Check(window->Find(scratch.Path()), found);
        return found;
    }
    void Check(HTREEITEM item, std::wstring& found) {
        CString path = window->PathOf(item);
        // A partial box meets neither condition below, so it is never reported, whatever is
        // copied.
        int state = tree().GetStateImage(item);
        for (const CString& file : files) {
            // A file counts for its own box and for the box of each folder above it: e1.txt is
            // checked against E, D and S.
            if (file != path && !selection::IsBelow(file, path))
                continue;
            if (state == CHECK_TICKED && !Copied(file))
                found += L" ticked " + std::wstring(path) + L" but " + file.GetString() +
                         L" is not copied;";
            if (state == CHECK_UNTICKED && Copied(file))
                found += L" unticked " + std::wstring(path) + L" but " + file.GetString() +
                         L" is copied;";
        }
        for (HTREEITEM child = tree().GetChildItem(item); child;
             child = tree().GetNextSiblingItem(child))
            Check(child, found);
    }

    bool Copied(const CString& file) const { return copies.count(file.GetString()) != 0; }

    std::vector<CString> files;
    std::set<std::wstring> copies; // by the worker's run of the list
    std::unique_ptr<TreeWindow> window;
};

namespace {

struct ClickSequence {
    const char* name;
    std::vector<const wchar_t*> listed; // the list the tree starts from
    std::vector<const wchar_t*> clicks; // boxes clicked in turn
};

} // namespace

TEST_F(BoxesAndList, AgreeAfterEveryClickAndAfterARebuild) {
    // Each sequence mixes entries and boxes in a way that could drift apart. In the first, S is
    // ticked and then a1.txt unticked; that was A's only file, so a box of A left ticked would be
    // reported.
    const ClickSequence sequences[] = {
        {"the only file of a subfolder of a ticked folder", {}, {L"", L"A\\a1.txt"}},
        {"a folder ticked through its files", {}, {L"T\\t1.txt", L"T\\t2.txt", L"T"}},
        {"a file two levels inside a ticked folder", {}, {L"", L"D\\E\\e1.txt"}},
        {"a folder listed twice by earlier unticks",
         {},
         {L"D\\E", L"D\\G", L"D\\E\\e1.txt", L"D\\G\\g1.txt"}},
        {"a listed file in a folder listed by an earlier untick",
         {},
         {L"T\\t1.txt", L"T\\t2.txt", L"D", L"D\\E\\e1.txt", L"T\\t1.txt"}},
        {"a listed file in a listed folder", {L"", L"D\\E\\e1.txt"}, {L"D\\E\\e1.txt"}},
        {"a listed drive with a listed file on it", {L"C:\\", L"f.txt"}, {L"C:\\"}},
        {"a partial folder", {}, {L"A\\a1.txt", L"T\\t2.txt", L"", L"T"}},
        {"ticking again", {}, {L"", L"B\\b1.txt", L"B\\b1.txt", L"D", L""}},
    };
    for (const ClickSequence& sequence : sequences) {
        SCOPED_TRACE(sequence.name);
        // The sequences share one window. Setting the list and rebuilding discards the boxes left
        // by the sequence before.
        tree().SelectionList.clear();
        for (const wchar_t* path : sequence.listed)
            tree().SelectionList.push_back(At(path));
        tree().RebuildTree();
        ShowAll();
        EXPECT_EQ(Disagreements(), L"") << "as the list was loaded";
        for (const wchar_t* path : sequence.clicks) {
            window->ClickBox(window->Find(At(path)));
            EXPECT_EQ(Disagreements(), L"") << "after a click on " << At(path).GetString();
        }
        // After clicks the boxes were updated in place; now they come from the list alone. A state
        // that only the old items held would be lost here and show up as a disagreement.
        tree().RebuildTree();
        ShowAll();
        EXPECT_EQ(Disagreements(), L"") << "after a rebuild";
    }
}

TEST_F(BoxesAndList, FileAddedToAFolderTickedThroughItsFilesIsNotShownTicked) {
    HTREEITEM t = window->Find(At(L"T"));
    // Ticking the two files lists them and not T, although T's box becomes ticked. A third file is
    // therefore not covered by the list, and T has to drop to partial when it appears.
    window->ClickBox(window->Find(At(L"T\\t1.txt")));
    window->ClickBox(window->Find(At(L"T\\t2.txt")));
    ASSERT_EQ(tree().GetStateImage(t), CHECK_TICKED);
    ASSERT_NE(tree().GetItemRecord(t)->Watcher, nullptr);
    PumpFor(300); // the watcher's read is under way
    // Added to files as well, so that Disagreements takes the new file into account.
    files.push_back(scratch.File(L"T\\t3.txt"));
    ASSERT_TRUE(PumpUntil([&] { return window->Child(t, files.back()) != nullptr; }, 8000));
    EXPECT_EQ(tree().GetStateImage(window->Child(t, files.back())), CHECK_UNTICKED);
    EXPECT_EQ(tree().GetStateImage(t), CHECK_PARTIAL);
    EXPECT_EQ(Disagreements(), L"");
}

TEST_F(ShellTree, ChildrenSortedFoldersFirstCaseSensitive) {
    scratch.File(L"a.txt");
    scratch.File(L"B.txt");
    scratch.Folder(L"zeta");
    scratch.Folder(L"Alpha");
    scratch.File(L".hidden", FILE_ATTRIBUTE_HIDDEN);
    CString onlyHidden = scratch.Folder(L"OnlyHidden");
    scratch.File(L"OnlyHidden\\h.txt", FILE_ATTRIBUTE_HIDDEN);
    TreeWindow window(ini);
    HTREEITEM folder = window.Find(scratch.Path());
    ASSERT_NE(folder, nullptr);
    window.tree().Expand(folder, TVE_EXPAND);
    // Folders come first, then files, both by character code: B.txt precedes a.txt because
    // capitals have lower codes. The hidden file is missing.
    EXPECT_EQ(window.ChildPaths(folder),
              List({scratch.At(L"Alpha"), onlyHidden, scratch.At(L"zeta"), scratch.At(L"B.txt"),
                    scratch.At(L"a.txt")}));
    HTREEITEM hiddenOnly = window.Find(onlyHidden);
    ASSERT_NE(hiddenOnly, nullptr);
    // An empty folder that has not been expanded still claims to have children. Only expanding
    // finds out, and the claim is withdrawn when nothing visible is inside, as for OnlyHidden
    // below.
    EXPECT_TRUE(window.tree().ItemHasChildren(window.Find(scratch.At(L"zeta"))));
    window.tree().Expand(hiddenOnly, TVE_EXPAND);
    EXPECT_FALSE(window.tree().ItemHasChildren(hiddenOnly));
}

TEST_F(ShellTree, SystemFoldersAndTargetDrivesAreHeldBack) {
    TreeWindow window(ini);
    CBrowserTree& tree = window.tree();
    ASSERT_FALSE(tree.WindowsPath.IsEmpty());
    ASSERT_FALSE(tree.ProfilesRootPath.IsEmpty());
    EXPECT_EQ(tree.PersonalDriveRoot, tree.ProfilesRootPath.Left(3));
    HTREEITEM c = window.Child(tree.GetRootItem(), L"C:\\");
    ASSERT_NE(c, nullptr);
    tree.Expand(c, TVE_EXPAND);
    std::vector<CString> children = window.ChildPaths(c);
    ASSERT_FALSE(children.empty());
    for (const CString* held : {&tree.WindowsPath, &tree.ProgramFilesPath, &tree.ProfilesRootPath})
        EXPECT_EQ(std::find(children.begin(), children.end(), *held), children.end())
            << static_cast<LPCWSTR>(*held);
    EXPECT_NE(std::find(children.begin(), children.end(), scratch.Path()), children.end());

    // The list is global and is read during the rebuild, so it can be cleared straight afterwards:
    // the drive stays out of this tree and later tests start without targets.
    TargetDriveList = List({L"C:\\"});
    tree.RebuildTree();
    TargetDriveList.clear();
    EXPECT_EQ(window.Child(tree.GetRootItem(), L"C:\\"), nullptr);
}

// What a backup of a ticked parent skips is not offered: a system file at a
// drive root (not one further down), a linked folder (its data is offered
// where it really lies).
TEST_F(ShellTree, EntriesABackupSkipsAreNotOffered) {
    // Appending to the scratch path puts the file beside that folder, directly on the drive root.
    // It lies outside the scratch folder, hence the DeleteFileW calls, also on the way to the
    // skip.
    CString atRoot = scratch.Path() + L"-system.txt";
    CString below = scratch.File(L"system.txt", FILE_ATTRIBUTE_SYSTEM);
    HANDLE file = CreateFileW(atRoot, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_SYSTEM, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    if (!(GetFileAttributesW(atRoot) & FILE_ATTRIBUTE_SYSTEM)) {
        DeleteFileW(atRoot);
        GTEST_SKIP() << "the system attribute is not kept here";
    }
    TreeWindow window(ini);
    CBrowserTree& tree = window.tree();
    HTREEITEM c = window.Child(tree.GetRootItem(), L"C:\\");
    ASSERT_NE(c, nullptr);
    tree.Expand(c, TVE_EXPAND);
    std::vector<CString> children = window.ChildPaths(c);
    EXPECT_EQ(std::count(children.begin(), children.end(), atRoot), 0);
    EXPECT_NE(window.Find(below), nullptr);
    // A ticked drive root does not copy it either.
    tree.ListRootEntries(L"C:\\");
    EXPECT_EQ(std::count(tree.RootEntryList.begin(), tree.RootEntryList.end(), atRoot), 0);
    tree.RootEntryList.clear();
    DeleteFileW(atRoot);

    CString fixture = LinkFixture();
    DWORD attributes = GetFileAttributesW(fixture + L"\\holder\\link");
    // INVALID_FILE_ATTRIBUTES has every bit set and would pass the reparse point test, so it is
    // ruled out first.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no link reported as a reparse point here";
    HTREEITEM holder = window.Find(fixture + L"\\holder");
    ASSERT_NE(holder, nullptr);
    tree.Expand(holder, TVE_EXPAND);
    EXPECT_TRUE(window.ChildPaths(holder).empty());
    EXPECT_NE(window.Find(fixture + L"\\target\\file.txt"), nullptr);
}

TEST(TreeSort, GroupsThenCaseSensitivePaths) {
    auto record = [](DWORD attributes, const wchar_t* path) {
        TreeItemData r = {};
        lstrcpyW(r.Path, path);
        r.Attributes = attributes;
        return r;
    };
    // Together with the paths these flags give four groups in sorting order: virtual items without
    // SFGAO_FILESYSTEM, real folders, archives that are both folder and stream, and files. The
    // group outranks the path: C:\z comes before C:\A.zip because the latter is an archive.
    const DWORD fs = SFGAO_FILESYSTEM, folder = SFGAO_FILESYSTEM | SFGAO_FOLDER;
    TreeItemData virt = record(SFGAO_FOLDER, L"::{x}"), virt2 = record(0, L"::{a}");
    TreeItemData realFolder = record(folder, L"C:\\z");
    TreeItemData archive = record(folder | SFGAO_STREAM, L"C:\\A.zip");
    TreeItemData upper = record(fs, L"C:\\B.txt"), lower = record(fs, L"C:\\a.txt");
    struct Case {
        TreeItemData *x, *y;
        int sign;
    } cases[] = {
        {&virt, &realFolder, -1}, {&realFolder, &archive, -1}, {&archive, &upper, -1},
        {&upper, &lower, -1},     {&lower, &upper, 1},         {&virt, &virt2, 0},
        {&upper, nullptr, 0},
    };
    for (const Case& c : cases) {
        int r = CBrowserTree::CompareTreeItems(reinterpret_cast<LPARAM>(c.x),
                                               reinterpret_cast<LPARAM>(c.y), 0);
        // Only the sign matters to a sort, so the result is reduced to -1, 0 or 1. Two virtual
        // items compare equal despite different paths, as does a missing record.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << (c.x ? c.x->Path : L"-");
    }
}

TEST_F(ShellTree, ShortcutShowsTheLinkOverlay) {
    CString target = scratch.File(L"target.txt");
    CString shortcut = scratch.At(L"target.lnk");
    IShellLinkW* link = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                           IID_IShellLinkW, reinterpret_cast<void**>(&link))));
    link->SetPath(target);
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    // The shortcut has to be on disk before the window is created and looks it up.
    ASSERT_TRUE(SUCCEEDED(file->Save(shortcut, TRUE)));
    file->Release();
    link->Release();

    TreeWindow window(ini);
    HTREEITEM item = window.Find(shortcut);
    ASSERT_NE(item, nullptr);
    EXPECT_NE(window.tree().GetItemRecord(item)->Attributes & SFGAO_LINK, 0u);
    // The overlay index sits in bits 8 to 11 of the item state, so index 2 reads as 0x200; an
    // ordinary file has 0 there.
    EXPECT_EQ(window.tree().GetItemState(item, TVIS_OVERLAYMASK), INDEXTOOVERLAYMASK(2));
    EXPECT_EQ(window.tree().GetItemState(window.Find(target), TVIS_OVERLAYMASK), 0u);
}
