// What the tree does with the reports of its folder watchers.
#include "backup/tree/BrowserTree.h"

#include "backup/tree/FolderWatcher.h"
#include "backup/tree/SelectionList.h"
#include "backup/tree/ShellPath.h"

#include <cstddef>

void CBrowserTree::ClearBusy() {
    Busy = 0;
    // Selection changes that waited for the run are made on the tree's thread.
    if (m_hWnd)
        ::PostMessageW(m_hWnd, WM_FOLDER_REBUILD, 0, 0);
}

LRESULT CBrowserTree::OnFolderChanged(WPARAM wParam, LPARAM lParam) {
    HTREEITEM item = reinterpret_cast<HTREEITEM>(wParam);
    // A watcher being stopped reports nothing more; a freed record reads as none.
    TreeItemData* record = GetItemRecord(item);
    if (!record || (record->Watcher && record->Watcher->StopRequested))
        return 0;
    ApplyDeferredRemovals();
    const FILE_NOTIFY_INFORMATION* change =
        reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(lParam);
    // The name is read within the watcher's buffer only.
    DWORD nameBytes = change->FileNameLength;
    const DWORD room = kNotificationBytes - offsetof(FILE_NOTIFY_INFORMATION, FileName);
    if (nameBytes > room)
        nameBytes = room;
    CString name(change->FileName, static_cast<int>(nameBytes / sizeof(wchar_t)));
    CString full = GetItemPath(item);
    if (full.IsEmpty() || full.GetString()[full.GetLength() - 1] != L'\\')
        full += L"\\";
    full += name;
    DWORD action = change->Action;

    Sleep(1000); // let the file operation settle

    LPITEMIDLIST id = nullptr;
    LPITEMIDLIST absolute = ParseShellPath(full, &id);
    if (!id) {
        if (absolute)
            CoTaskMemFree(absolute);
        NeedsRebuild = 1;
        return 0;
    }
    switch (action) {
    case FILE_ACTION_ADDED:
        InsertShellItem(item, id);
        break;
    case FILE_ACTION_REMOVED:
    case FILE_ACTION_RENAMED_OLD_NAME:
        for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
            const TreeItemData* childRecord = GetItemRecord(child);
            if (!childRecord || full != childRecord->Path)
                continue;
            int state = GetStateImage(child);
            if (state == CHECK_TICKED)
                ChangeSelection(
                    [full](std::vector<CString>& list) { selection::RemoveFirst(list, full); });
            else if (state == CHECK_PARTIAL)
                ChangeSelection(
                    [full](std::vector<CString>& list) { selection::RemoveBelow(list, full); });
        }
        NeedsRebuild = 1;
        break;
    default:
        break;
    }
    if (Malloc)
        Malloc->Free(absolute);
    else
        CoTaskMemFree(absolute);
    return 0;
}

LRESULT CBrowserTree::OnFolderRebuild(WPARAM, LPARAM) {
    ApplyDeferredRemovals();
    if (NeedsRebuild == 1) {
        RebuildTree();
        NeedsRebuild = 0;
    }
    return 0;
}
