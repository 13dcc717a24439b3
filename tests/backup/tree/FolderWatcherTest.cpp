#include "tests/backup/tree/TreeFixture.h"

#include "backup/tree/FolderWatcher.h"

#include <algorithm>
#include <memory>

class FolderWatching : public ::testing::Test {
protected:
    void SetUp() override {
        s = scratch.Path();
        kept = scratch.File(L"kept.txt");
        sub = scratch.Folder(L"Sub");
        scratch.File(L"Sub\\inner.txt");
        window = std::make_unique<TreeWindow>(ini);
        folder = window->Find(s);
        ASSERT_NE(folder, nullptr);
        window->tree().Expand(folder, TVE_EXPAND);
        ASSERT_NE(window->tree().GetItemRecord(folder)->Watcher, nullptr);
        PumpFor(300); // the watcher's read is under way
    }
    void TearDown() override {
        window.reset();
        DeleteFileW(ini);
    }
    CBrowserTree& tree() { return window->tree(); }
    HTREEITEM LastChild(HTREEITEM parent) {
        HTREEITEM last = nullptr;
        for (HTREEITEM c = tree().GetChildItem(parent); c; c = tree().GetNextSiblingItem(c))
            last = c;
        return last;
    }

    ScratchFolder scratch;
    CString ini = scratch.Path() + L".ini";
    CString s, kept, sub;
    std::unique_ptr<TreeWindow> window;
    HTREEITEM folder = nullptr;
};

TEST_F(FolderWatching, NewFileShowsUpLastWithItsBoxDerived) {
    tree().SelectionList = List({s + L"\\new.txt"});
    CString added = scratch.File(L"new.txt");
    ASSERT_TRUE(PumpUntil(
        [&] {
            HTREEITEM last = LastChild(folder);
            return last && window->PathOf(last) == added;
        },
        8000));
    EXPECT_EQ(tree().GetStateImage(LastChild(folder)), CHECK_TICKED);
}

TEST_F(FolderWatching, DeletedFileRebuildsTheTreeAndKeepsTheList) {
    tree().SelectionList = List({kept, sub});
    DeleteFileW(kept);
    ASSERT_TRUE(PumpUntil(
        [&] {
            HTREEITEM drive = window->Child(tree().GetRootItem(), L"C:\\");
            return drive && tree().GetChildItem(drive) == nullptr;
        },
        8000));
    EXPECT_EQ(tree().SelectionList, List({kept, sub}));
    EXPECT_EQ(NeedsRebuild, 0);
    // The rebuilt tree shows what is there now.
    HTREEITEM again = window->Find(s);
    ASSERT_NE(again, nullptr);
    tree().Expand(again, TVE_EXPAND);
    EXPECT_EQ(window->ChildPaths(again), List({sub}));
}

TEST_F(FolderWatching, RebuildWhileAWatcherWaitsInItsReportEndsPromptly) {
    HTREEITEM subItem = window->Find(sub);
    tree().Expand(subItem, TVE_EXPAND); // a second watcher, blocked in its read
    ASSERT_NE(tree().GetItemRecord(subItem)->Watcher, nullptr);
    scratch.File(L"racing.txt");
    Sleep(500);
    // The watcher now waits in its send to this thread.
    ASSERT_NE(tree().GetItemRecord(folder)->Watcher->LastNotification.load(), nullptr);
    DWORD start = GetTickCount();
    tree().RebuildTree();
    EXPECT_LT(GetTickCount() - start, 3000u);
    PumpFor(200);
    EXPECT_NE(tree().GetRootItem(), nullptr);
    // Destroying the window stops the watchers of the new tree too.
    tree().Expand(window->Find(sub), TVE_EXPAND);
    start = GetTickCount();
    window->Destroy();
    EXPECT_LT(GetTickCount() - start, 3000u);
}

// A hidden file that appears in a ticked, watched folder is not offered,
// as the backup of the folder does not copy it.
TEST_F(FolderWatching, HiddenFileAddedToATickedFolderIsNotOffered) {
    window->ClickBox(folder);
    ASSERT_EQ(tree().GetStateImage(folder), CHECK_TICKED);
    CString hidden = scratch.File(L".added", FILE_ATTRIBUTE_HIDDEN);
    ASSERT_NE(GetFileAttributesW(hidden) & FILE_ATTRIBUTE_HIDDEN, 0u);
    // A visible file added after it shows that its report has been handled.
    CString later = scratch.File(L"later.txt");
    ASSERT_TRUE(PumpUntil([&] { return window->Child(folder, later) != nullptr; }, 10000));
    EXPECT_EQ(window->ChildPaths(folder), List({sub, kept, later}));
    tree().Busy = 1;
    tree().ExpandSelection(s);
    tree().Busy = 0;
    EXPECT_EQ(std::count(tree().FileList.begin(), tree().FileList.end(), hidden), 0);
}

TEST(FolderWatcherAlone, UnopenableFolderEndsTheThreadAtOnce) {
    HWND none = nullptr;
    FolderWatcher watcher(L"Q:\\no\\such\\folder", none, nullptr);
    ASSERT_NE(watcher.Thread, nullptr);
    // Nobody asks it to stop: the thread ends on its own.
    EXPECT_EQ(WaitForSingleObject(watcher.Thread, 2000), WAIT_OBJECT_0);
    EXPECT_EQ(watcher.StopRequested, 0);
}

namespace {

// A notification buffer as the watcher hands it over: one record.
struct Notification {
    alignas(DWORD) BYTE bytes[kNotificationBytes] = {};
    Notification(DWORD action, const CString& name) {
        auto* record = reinterpret_cast<FILE_NOTIFY_INFORMATION*>(bytes);
        record->Action = action;
        record->FileNameLength = static_cast<DWORD>(name.GetLength() * sizeof(wchar_t));
        memcpy(record->FileName, name.GetString(), record->FileNameLength);
    }
    LPARAM lParam() { return reinterpret_cast<LPARAM>(bytes); }
};

} // namespace

TEST_F(FolderWatching, RemovalOfATickedChildWaitsWhileABackupRuns) {
    // A removal report for a name that still parses: the ticked child's entry goes.
    window->ClickBox(window->Find(kept));
    tree().SelectionList.push_back(L"C:\\other");
    ASSERT_EQ(tree().SelectionList, List({kept, L"C:\\other"}));
    tree().Busy = 1;
    Notification removed(FILE_ACTION_REMOVED, L"kept.txt");
    tree().SendMessage(WM_FOLDER_CHANGED, reinterpret_cast<WPARAM>(folder), removed.lParam());
    EXPECT_EQ(NeedsRebuild, 1);
    // The worker reads a list that does not change under it.
    EXPECT_EQ(tree().SelectedPaths(), List({kept, L"C:\\other"}));
    // The tree is rebuilt during the run, its boxes still from the old list.
    tree().SendMessage(WM_FOLDER_REBUILD, 0, 0);
    EXPECT_EQ(window->State(kept), CHECK_TICKED);
    BackupTree& worker = tree();
    worker.ClearBusy();
    PumpFor(300);
    EXPECT_EQ(tree().SelectionList, List({L"C:\\other"}));
    EXPECT_EQ(NeedsRebuild, 0); // the posted rebuild ran too
    // The boxes follow the list the removal left.
    EXPECT_EQ(window->State(kept), CHECK_UNTICKED);
    EXPECT_EQ(window->State(s), CHECK_UNTICKED);
}

TEST_F(FolderWatching, OverlongNameInAReportIsReadWithinTheBuffer) {
    Notification added(FILE_ACTION_ADDED, L"x");
    reinterpret_cast<FILE_NOTIFY_INFORMATION*>(added.bytes)->FileNameLength = 0x7FFFFFF0;
    tree().SendMessage(WM_FOLDER_CHANGED, reinterpret_cast<WPARAM>(folder), added.lParam());
    EXPECT_EQ(NeedsRebuild, 1); // the long name names nothing
    tree().SendMessage(WM_FOLDER_REBUILD, 0, 0);
}

TEST_F(FolderWatching, ClosedFolderKeepsItsChildrenAndGoesOnWatching) {
    HTREEITEM subItem = window->Find(sub);
    tree().Expand(subItem, TVE_EXPAND);
    FolderWatcher* watcher = tree().GetItemRecord(folder)->Watcher;
    FolderWatcher* subWatcher = tree().GetItemRecord(subItem)->Watcher;
    ASSERT_NE(subWatcher, nullptr);
    window->ClickButton(folder);
    EXPECT_EQ(tree().GetItemState(folder, TVIS_EXPANDED), 0u);
    EXPECT_EQ(window->ChildPaths(folder), List({sub, kept}));
    EXPECT_EQ(tree().GetItemRecord(folder)->Watcher, watcher);
    EXPECT_EQ(tree().GetItemRecord(subItem)->Watcher, subWatcher);

    // A file made while the folder is closed shows up under it; opening the
    // folder again enumerates nothing a second time.
    CString added = scratch.File(L"while-closed.txt");
    ASSERT_TRUE(PumpUntil(
        [&] {
            HTREEITEM last = LastChild(folder);
            return last && window->PathOf(last) == added;
        },
        8000));
    window->ClickButton(folder);
    EXPECT_NE(tree().GetItemState(folder, TVIS_EXPANDED), 0u);
    EXPECT_EQ(window->ChildPaths(folder), List({sub, kept, added}));
}
