// What the tree shows ticked is what a backup copies: checked against the
// worker's own run of the list (its expansion, drive roots included), on a
// file layer that only records the copies.
#include "tests/backup/tree/ImportPatch.h"
#include "tests/backup/tree/TreeFixture.h"

#include "backup/settings/ProgramState.h"
#include "backup/tree/SelectionList.h"

#include <cstdio>
#include <memory>
#include <set>
#include <string>

namespace {

bool IsFolder(const CString& path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

// Scratch folder S on C: with Docs (d1.txt, Sub\d2.txt), the user's documents
// folder, shown below My Computer and below C:; Data (x.txt), watched; a
// system file at the root of C:; and the link fixture (holder\link, a link to
// target).
class BackupAgreement : public ::testing::Test {
protected:
    void SetUp() override {
        TestApp().boxes.clear();
        docs = s.Folder(L"Docs");
        d1 = s.File(L"Docs\\d1.txt");
        s.Folder(L"Docs\\Sub");
        d2 = s.File(L"Docs\\Sub\\d2.txt");
        data = s.Folder(L"Data");
        x = s.File(L"Data\\x.txt");
        system = s.Path() + L"-system.txt";
        HANDLE file = CreateFileW(system, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_SYSTEM, nullptr);
        CloseHandle(file);
        link = LinkFixture() + L"\\holder\\link";
        window = std::make_unique<TreeWindow>(ini);
        tree().PersonalPath = docs;
        tree().RebuildTree();
        ShowAll();
    }
    void TearDown() override {
        TargetDriveList.clear();
        window.reset();
        DeleteFileW(ini);
        SetFileAttributesW(system, FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(system);
    }
    CBrowserTree& tree() { return window->tree(); }
    HTREEITEM Below(const CString& path) { return window->Find(path); }
    // The documents item below the root, or a path inside it.
    HTREEITEM InDocuments(const CString& top, const CString& path) {
        HTREEITEM at = window->Child(tree().GetRootItem(), top);
        while (at && window->PathOf(at) != path) {
            HTREEITEM next = nullptr;
            tree().Expand(at, TVE_EXPAND);
            for (HTREEITEM c = tree().GetChildItem(at); c && !next;
                 c = tree().GetNextSiblingItem(c))
                if (window->PathOf(c) == path || selection::IsBelow(path, window->PathOf(c)))
                    next = c;
            at = next;
        }
        return at;
    }
    void ExpandAll(HTREEITEM item) {
        if (!item)
            return; // not shown (a null item would stand for the whole tree)
        tree().Expand(item, TVE_EXPAND);
        for (HTREEITEM c = tree().GetChildItem(item); c; c = tree().GetNextSiblingItem(c))
            if (IsFolder(window->PathOf(c)))
                ExpandAll(c);
    }
    void ShowAll() {
        ExpandAll(Below(s.Path()));
        ExpandAll(Below(LinkFixture()));
        for (HTREEITEM top = tree().GetChildItem(tree().GetRootItem()); top;
             top = tree().GetNextSiblingItem(top))
            if (window->PathOf(top).GetLength() > 3)
                ExpandAll(top);
        if (HTREEITEM c = Below(L"C:\\"))
            tree().Expand(c, TVE_EXPAND);
    }
    // Every shown item that the run contradicts: a ticked one with a shown
    // file below it that is not copied, an unticked one with one that is;
    // and every copy of the fixture that no ticked item shows. The copies go
    // to the target drive given.
    std::wstring Disagreements(const wchar_t* target = L"Q:\\") {
        ShowAll();
        std::set<std::wstring> copies = BackupCopies(tree(), target);
        std::wstring found;
        std::set<std::wstring> tickedShown;
        for (HTREEITEM top = tree().GetChildItem(tree().GetRootItem()); top;
             top = tree().GetNextSiblingItem(top))
            Check(top, copies, found, tickedShown);
        for (const std::wstring& copy : copies) {
            CString c(copy.c_str());
            bool inFixture = c == system || selection::IsBelow(c, s.Path()) ||
                             selection::IsBelow(c, LinkFixture());
            if (inFixture && !tickedShown.count(copy))
                found += L" " + copy + L" is copied but not shown ticked;";
        }
        return found;
    }
    // The shown files below the item (itself for a file).
    std::vector<CString> Check(HTREEITEM item, const std::set<std::wstring>& copies,
                               std::wstring& found, std::set<std::wstring>& tickedShown) {
        CString path = window->PathOf(item);
        int state = tree().GetStateImage(item);
        std::vector<CString> files;
        if (tree().GetChildItem(item)) {
            for (HTREEITEM c = tree().GetChildItem(item); c; c = tree().GetNextSiblingItem(c)) {
                std::vector<CString> below = Check(c, copies, found, tickedShown);
                files.insert(files.end(), below.begin(), below.end());
            }
        } else if (!IsFolder(path) && path.GetLength() > 3) {
            files.push_back(path);
            if (state == CHECK_TICKED)
                tickedShown.insert(path.GetString());
        }
        for (const CString& file : files) {
            bool copied = copies.count(file.GetString()) != 0;
            if (state == CHECK_TICKED && !copied)
                found += L" ticked " + std::wstring(path) + L" but " + file.GetString() +
                         L" is not copied;";
            if (state == CHECK_UNTICKED && copied)
                found += L" unticked " + std::wstring(path) + L" but " + file.GetString() +
                         L" is copied;";
        }
        return files;
    }
    // The boxes of the documents folder below the root and below its drive, path by path.
    void ExpectInStep(const CString& path) {
        HTREEITEM mine = InDocuments(docs, path);
        HTREEITEM drives = Below(path);
        ASSERT_NE(mine, nullptr) << static_cast<LPCWSTR>(path);
        ASSERT_NE(drives, nullptr) << static_cast<LPCWSTR>(path);
        EXPECT_EQ(tree().GetStateImage(mine), tree().GetStateImage(drives))
            << static_cast<LPCWSTR>(path);
    }
    // What a click on the item's box does (many items are shown here, so the
    // mouse would not reach every box on the screen).
    void Click(HTREEITEM item) {
        ASSERT_NE(item, nullptr);
        tree().ToggleCheck(item);
    }

    ScratchFolder s;
    CString ini = s.Path() + L".ini";
    CString docs, d1, d2, data, x, system, link;
    std::unique_ptr<TreeWindow> window;
};

TEST_F(BackupAgreement, DocumentsFolderShownTwiceKeepsBothBoxesInStep) {
    HTREEITEM root = tree().GetRootItem();
    ASSERT_NE(window->Child(root, docs), nullptr);
    ASSERT_NE(Below(docs), nullptr);
    const struct {
        const char* name;
        bool belowRoot; // clicked below My Computer, else below the drive
        CString path;
    } clicks[] = {
        {"documents ticked below My Computer", true, docs},
        {"a file unticked below the drive", false, d1},
        {"the folder holding it ticked below the drive", false, s.Path()},
        {"a subfolder unticked below My Computer", true, docs + L"\\Sub"},
        {"a file ticked again below My Computer", true, d2},
        {"documents unticked below the drive", false, docs},
        {"the drive ticked", false, L"C:\\"},
        {"documents unticked below My Computer", true, docs},
        {"the drive unticked", false, L"C:\\"},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.name);
        Click(click.belowRoot ? InDocuments(docs, click.path) : Below(click.path));
        for (const CString& path : {docs, d1, docs + L"\\Sub", d2})
            ExpectInStep(path);
        EXPECT_EQ(Disagreements(), L"");
    }
    EXPECT_TRUE(TestApp().boxes.empty());
}

// A linked folder is not offered below the folder that holds it, whose backup
// does not follow it; its data is offered at its real location.
TEST_F(BackupAgreement, LinkedFolderIsReachedOnlyWhereItsDataIsCopied) {
    DWORD attributes = GetFileAttributesW(link);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no link reported as a reparse point here";
    CString holder = LinkFixture() + L"\\holder";
    CString target = LinkFixture() + L"\\target";
    EXPECT_TRUE(window->ChildPaths(Below(holder)).empty());
    const struct {
        const char* name;
        CString path;
    } clicks[] = {
        {"the holder ticked", holder},
        {"the real folder ticked", target},
        {"the holder unticked", holder},
        {"the folder above both unticked", LinkFixture()},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.name);
        Click(Below(click.path));
        EXPECT_EQ(Disagreements(), L"");
    }
    EXPECT_TRUE(TestApp().boxes.empty());
}

// A documents folder that is itself a linked folder is shown below My
// Computer, where a tick backs it up through the link. A ticked folder that
// holds it does not follow the link, so the holder's tick does not show on it.
TEST_F(BackupAgreement, LinkedDocumentsFolderInsideATickedFolder) {
    DWORD attributes = GetFileAttributesW(link);
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        GTEST_SKIP() << "no link reported as a reparse point here";
    tree().CommonDocumentsPath = link;
    tree().RebuildTree();
    ShowAll();
    CString holder = LinkFixture() + L"\\holder";
    CString target = LinkFixture() + L"\\target";
    EXPECT_TRUE(window->ChildPaths(Below(holder)).empty());
    auto documents = [&] { return window->Child(tree().GetRootItem(), link); };
    ASSERT_NE(documents(), nullptr);
    const struct {
        const char* name;
        bool belowRoot; // the documents folder below My Computer, else the path below its drive
        CString path;
        int documentsBox; // the documents folder's box after the click
    } clicks[] = {
        {"the holder ticked", false, holder, CHECK_UNTICKED},
        {"the linked documents folder ticked", true, link, CHECK_TICKED},
        {"the holder unticked, and the folder listed below it", false, holder, CHECK_UNTICKED},
        {"the real folder ticked", false, target, CHECK_UNTICKED},
        {"the holder ticked again", false, holder, CHECK_UNTICKED},
        {"the linked documents folder ticked again", true, link, CHECK_TICKED},
        {"the folder above all unticked", false, LinkFixture(), CHECK_UNTICKED},
    };
    for (const auto& click : clicks) {
        SCOPED_TRACE(click.name);
        Click(click.belowRoot ? documents() : Below(click.path));
        EXPECT_EQ(Disagreements(), L"");
        EXPECT_EQ(tree().GetStateImage(documents()), click.documentsBox);
    }
    // After a rebuild the boxes come from the list alone.
    Click(Below(holder));
    tree().RebuildTree();
    EXPECT_EQ(Disagreements(), L"");
    EXPECT_EQ(tree().GetStateImage(documents()), CHECK_UNTICKED);
    EXPECT_TRUE(TestApp().boxes.empty());
}

// A documents folder on a target drive is not offered, as that drive and
// everything else on it are not: the worker copies nothing from the drive it
// copies to.
TEST_F(BackupAgreement, DocumentsFolderOnATargetDriveIsNotOffered) {
    HTREEITEM root = tree().GetRootItem();
    ASSERT_NE(window->Child(root, docs), nullptr);
    Click(window->Child(root, docs));
    TargetDriveList = List({L"C:\\"});
    tree().RebuildTree();
    EXPECT_EQ(window->Child(tree().GetRootItem(), L"C:\\"), nullptr);
    EXPECT_EQ(window->Child(tree().GetRootItem(), docs), nullptr);
    EXPECT_TRUE(tree().CommonDocumentsPath.Left(3) == L"C:\\")
        << static_cast<LPCWSTR>(tree().CommonDocumentsPath);
    EXPECT_EQ(window->Child(tree().GetRootItem(), tree().CommonDocumentsPath), nullptr);
    EXPECT_EQ(Disagreements(L"C:\\"), L"");
    // Once the drive is no target any more, the folder is offered again, as ticked as it was.
    TargetDriveList.clear();
    tree().RebuildTree();
    ASSERT_NE(window->Child(tree().GetRootItem(), docs), nullptr);
    EXPECT_EQ(tree().GetStateImage(window->Child(tree().GetRootItem(), docs)), CHECK_TICKED);
    EXPECT_EQ(Disagreements(), L"");
    EXPECT_TRUE(TestApp().boxes.empty());
}

// A hidden file added to a ticked, watched folder is not offered, as it is not
// when the folder is first enumerated; a system file at a drive root neither.
TEST_F(BackupAgreement, HiddenFileAddedWhileWatchedAndSystemFileAtADriveRoot) {
    if (!(GetFileAttributesW(system) & FILE_ATTRIBUTE_SYSTEM))
        GTEST_SKIP() << "the system attribute is not kept here";
    HTREEITEM folder = Below(data);
    Click(folder);
    ASSERT_NE(tree().GetItemRecord(folder)->Watcher, nullptr);
    PumpFor(300); // the watcher's read is under way
    CString hidden = s.File(L"Data\\hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    PumpFor(vexotest::Scaled(2500));
    CString later = s.File(L"Data\\later.txt");
    ASSERT_TRUE(PumpUntil([&] { return window->Child(folder, later) != nullptr; }, 10000));
    EXPECT_EQ(window->Child(folder, hidden), nullptr);
    EXPECT_EQ(Disagreements(), L"");

    EXPECT_EQ(window->Child(tree().GetRootItem(), L"C:\\") != nullptr, true);
    Click(Below(L"C:\\"));
    EXPECT_EQ(window->Child(Below(L"C:\\"), system), nullptr);
    EXPECT_EQ(Disagreements(), L"");
}

namespace {

int fileAttributeCalls = 0;
void* originalGetFileAttributes = nullptr;

DWORD WINAPI CountingGetFileAttributes(LPCWSTR path) {
    ++fileAttributeCalls;
    return reinterpret_cast<DWORD(WINAPI*)(LPCWSTR)>(originalGetFileAttributes)(path);
}

} // namespace

// The documents folder below My Computer shows folders that its drive does
// not: their boxes come from the list. A click asks the file system no more
// for ticked folders there, and costs little with 1000 ticked paths.
TEST_F(BackupAgreement, ClickCostDoesNotGrowWithTheTickedPaths) {
    const int folders = 10, ticked = 1000;
    std::vector<CString> shown;
    for (int i = 0; i < folders; ++i) {
        CString name;
        name.Format(L"Docs\\F%02d", i);
        shown.push_back(s.Folder(name));
        s.File(name + L"\\f.txt");
    }
    tree().SelectionList = shown;
    for (int i = folders; i < ticked; ++i) {
        CString elsewhere;
        elsewhere.Format(L"%s\\Elsewhere\\absent%04d", s.Path().GetString(), i);
        tree().SelectionList.push_back(elsewhere);
    }
    // A fresh tree: below the drive only the way to Data is shown, below My
    // Computer every folder of the documents folder with its file.
    tree().RebuildTree();
    for (const CString& folder : shown)
        ASSERT_NE(InDocuments(docs, folder + L"\\f.txt"), nullptr);
    HTREEITEM dataItem = Below(data);
    ASSERT_NE(dataItem, nullptr);

    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    {
        ImportPatch patch("kernel32.dll", "GetFileAttributesW",
                          reinterpret_cast<void*>(&CountingGetFileAttributes));
        ASSERT_TRUE(patch.Active());
        originalGetFileAttributes = patch.Original();
        fileAttributeCalls = 0;
        QueryPerformanceCounter(&start);
        Click(dataItem);
        QueryPerformanceCounter(&end);
    }
    const double ms = 1000.0 * double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    std::printf("a click with %d ticked paths: %.1f ms, %d attribute reads\n", ticked, ms,
                fileAttributeCalls);
    EXPECT_LT(fileAttributeCalls, folders);
    for (const CString& folder : shown)
        EXPECT_EQ(tree().GetStateImage(InDocuments(docs, folder + L"\\f.txt")), CHECK_TICKED);
    EXPECT_EQ(tree().GetStateImage(dataItem), CHECK_TICKED);
}
