// The backup window's source picker: a tree of the shell namespace below My
// Computer with a three-state check box in front of every item but the root,
// the list of ticked paths, and the work lists that a backup fills from it.
#pragma once

#include "backup/worker/BackupWorker.h"
#include "platform/afx/Afx.h"
#include "platform/afx/AfxTreeCtrl.h"

#include <shlobj.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

class FolderWatcher;

// Control id of the tree in the backup window.
const UINT IDC_SHELL_TREE = 123;

// Check-box pictures of the tree (state images 1, 2 and 3 come from 140, 139, 138).
const UINT IDB_CHECK_PARTIAL = 138;
const UINT IDB_CHECK_TICKED = 139;
const UINT IDB_CHECK_UNTICKED = 140;

// State image indexes of the tree's items.
const int CHECK_NONE = 0; // the root only
const int CHECK_UNTICKED = 1;
const int CHECK_TICKED = 2;
const int CHECK_PARTIAL = 3; // some but not all descendants ticked

enum ItemKind : DWORD {
    KIND_OTHER = 0,
    KIND_NETWORK = 1,
    KIND_RECYCLE_BIN = 2,
    KIND_MY_COMPUTER = 3,
    KIND_CONTROL_PANEL = 7,
};

// One record per tree item, its item data; owned by the tree.
struct TreeItemData {
    wchar_t Path[MAX_PATH]; // parsing name; empty for the root
    DWORD HasParent;
    DWORD Attributes; // SFGAO bits asked of the parent's folder
    DWORD Kind;       // ItemKind
    IShellFolder* Folder;
    LPITEMIDLIST Pidl; // absolute, from the shell allocator
    WORD PidlLength;   // without the terminator
    FolderWatcher* Watcher;
};

struct SpecialFolderInfo {
    CString Path;
    int Icon = 0;
    int OpenIcon = 0;
    LPITEMIDLIST Pidl = nullptr; // the caller frees it with the shell allocator
};

// The clicked item's and its parent's state indexes before a click on a box.
extern int PrevItemState;
extern int PrevParentState;
// Set by a folder notification whose item can no longer be found; the next
// WM_FOLDER_REBUILD rebuilds the tree.
extern int NeedsRebuild;

// The worker reads the tree through BackupTree, which holds the work lists
// FileList, RootEntryList and EmptyFolderList and the flags RootSeen and
// EmptyFoldersFound.
class CBrowserTree : public CTreeCtrl, public BackupTree {
public:
    CBrowserTree();
    ~CBrowserTree() override;

    // Building the tree.
    void InitShellTree();
    void SetupImageLists();
    bool GetSpecialFolderInfo(int csidl, SpecialFolderInfo& info);
    void InsertMyComputer();
    HTREEITEM InsertShellItem(HTREEITEM parent, LPCITEMIDLIST id);
    // Inserts the folder of a file-system path below parent, as its own parent
    // folder names it.
    HTREEITEM InsertFolderByPath(HTREEITEM parent, const CString& path);
    // The user's and the shared documents folders below the root, where the
    // shell does not list them there.
    void InsertDocumentsFolders(HTREEITEM root);
    void GetDisplayNames(IShellFolder* folder, LPCITEMIDLIST id, CString& normal, CString& parsing);
    bool GetDisplayName(IShellFolder* folder, LPCITEMIDLIST id, DWORD flags, CString& text);
    void ExpandShellItem(HTREEITEM item);
    static int CALLBACK CompareTreeItems(LPARAM record1, LPARAM record2, LPARAM tree);
    CString GetItemPath(HTREEITEM item) const;
    void RebuildTree();
    void FreeItemData(TreeItemData* record);
    void FreeSubtreeData(HTREEITEM item);
    TreeItemData* GetItemRecord(HTREEITEM item) const;
    static DWORD KindOfPath(LPCWSTR path);

    // Filters and special folders.
    void LoadSpecialFolders();
    bool IsExcludedItem(const CString& path, DWORD kind) const;
    bool IsHiddenUnderMyComputer(const CString& path, HTREEITEM parent) const;
    // What a backup never copies: hidden entries, linked folders, system
    // entries at a drive root.
    bool IsNeverCopied(const CString& path, HTREEITEM parent) const;
    bool IsHiddenDrive(const CString& path) const;
    bool IsTargetDrive(const CString& path) const;
    // The path lies below a target drive, from which the worker never copies.
    // As the target drive is not shown, only a documents folder below the
    // root can be met there.
    bool IsOnTargetDrive(const CString& path) const;

    // Check boxes and the selection list.
    int GetStateImage(HTREEITEM item) const;
    void SetStateImage(HTREEITEM item, int state);
    // What a click on the item's box does (the hit item of OnStateIconClick).
    void ToggleCheck(HTREEITEM item);
    void PropagateCheckDown(HTREEITEM item, int state);
    void PropagateCheckUp(HTREEITEM item, int state);
    void OnUntick(HTREEITEM item, const CString& path);
    void RemoveSelection(const CString& path);
    void UntickInherited(HTREEITEM item, const CString& path);
    // Removes every entry of each ancestor of the item; the highest ancestor
    // that had one, or null.
    HTREEITEM RemoveAncestorEntries(HTREEITEM item);
    // Lists the ticked siblings of the item and of each ancestor below upTo
    // (all the way up with none): nearest first, those before, then those after.
    void ListTickedNeighbours(HTREEITEM item, HTREEITEM upTo);
    int ClassifyCheckState(const CString& path) const;
    // A change of the ticked paths from outside the check boxes (folder
    // reports, removed volumes): made at once, or, while a backup runs and the
    // worker reads the list, kept until the user-interface thread finds Busy
    // clear (ApplyDeferredRemovals, also called after the run).
    void ChangeSelection(std::function<void(std::vector<CString>&)> change);
    void ApplyDeferredRemovals();
    // Works out the boxes of the items below parent (all with none) from the list.
    void RefreshCheckStates(HTREEITEM parent);
    // The box that the list gives the item of the path.
    int ListedState(HTREEITEM item, const CString& path);
    // The item of a documents folder below the root above the item, or null.
    HTREEITEM DocumentsBranch(HTREEITEM item) const;
    // The item that shows the path below its drive, among the items inserted
    // so far (with expand, inserting the folders on the way); null when not shown.
    HTREEITEM FindBelowDrive(const CString& path, bool expand);
    // Gives the documents folders below the root the boxes of the same paths
    // below their drives, or those the list gives where they are not shown there.
    void MirrorDocumentsBoxes(HTREEITEM except);

    // Selection file.
    void LoadSelection();
    void DropMissingSelections();
    void SaveSelection();

    // Expansion for a backup (on the worker thread, while Busy is set).
    static int ProbePath(const CString& path); // -1 hidden, 0 not found, 1 folder, 2 file
    void ExpandSelection(const CString& path) override;
    // A copy of the ticked paths, taken while the tree is busy.
    std::vector<CString> SelectedPaths() const override { return SelectionList; }
    // From the worker's thread at the end of a run.
    void ClearBusy() override;
    int ListRootEntries(const CString& root);
    // Whether the expansion of the entry, which lies above the path, walks
    // down to it: no folder on the way is hidden or linked, none is left out
    // at a drive root.
    bool ExpansionReaches(const CString& entry, const CString& path) const;

    IMalloc* Malloc = nullptr;
    CImageList StateImages;
    CString ProgramFilesPath;
    CString WindowsPath;
    CString CommonDocumentsPath;
    CString PersonalPath;
    CString ProfilesRootPath;
    CString PersonalDriveRoot;
    DWORD EnumFlags = 0;
    std::vector<CString> SelectionList;
    std::atomic<int> Busy{0};

protected:
    LRESULT OnClickReflect(WPARAM, LPARAM lParam);
    LRESULT OnItemExpanding(WPARAM, LPARAM lParam);
    LRESULT OnKeyDown(WPARAM, LPARAM lParam);
    LRESULT OnFolderChanged(WPARAM wParam, LPARAM lParam);
    LRESULT OnFolderRebuild(WPARAM wParam, LPARAM lParam);
    void OnDestroy();
    void OnStateIconClick(NMHDR* notification, LRESULT* result);

    DECLARE_MESSAGE_MAP()

private:
    HTREEITEM InsertRecord(HTREEITEM parent, IShellFolder* parentFolder, LPCITEMIDLIST id,
                           LPITEMIDLIST pidl, WORD pidlLength, bool askParent);
    void MirrorBoxes(HTREEITEM item);
    // Whether a backup of the entry, a folder above the documents folder below
    // the root, walks down to that folder. Within a pass (a click, a change of
    // the list, an expansion) the files are asked once per entry and folder,
    // however many items and entries ask.
    bool ReachesDocumentsFolder(const CString& entry, const CString& folder);
    class ReachPass {
    public:
        explicit ReachPass(CBrowserTree& tree) : m_tree(tree) { ++m_tree.m_reachPasses; }
        ~ReachPass();
        ReachPass(const ReachPass&) = delete;
        ReachPass& operator=(const ReachPass&) = delete;

    private:
        CBrowserTree& m_tree;
    };
    // Asks every watcher below the item (all with none) to stop, without waiting.
    void RequestStopBelow(HTREEITEM item);

    std::vector<std::function<void(std::vector<CString>&)>> m_deferredChanges;
    bool m_freeing = false; // inside FreeSubtreeData: the watchers have been told
    int m_reachPasses = 0;
    std::map<std::wstring, bool> m_reached; // by entry and folder, during a pass
};
