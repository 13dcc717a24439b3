// The tree's three-state check boxes and the list of ticked paths behind them.
#include "backup/tree/BrowserTree.h"

#include "backup/tree/SelectionList.h"

#include <algorithm>
#include <cwchar>
#include <utility>

int PrevItemState = 0;
int PrevParentState = 0;

int CBrowserTree::GetStateImage(HTREEITEM item) const {
    return item ? static_cast<int>((GetItemState(item, TVIS_STATEIMAGEMASK) >> 12) & 0xF) : 0;
}

void CBrowserTree::SetStateImage(HTREEITEM item, int state) {
    SetItemState(item, INDEXTOSTATEIMAGEMASK(state), TVIS_STATEIMAGEMASK);
}

void CBrowserTree::OnStateIconClick(NMHDR*, LRESULT* result) {
    POINT point = {};
    GetCursorPos(&point);
    ScreenToClient(m_hWnd, &point);
    UINT flags = 0;
    HTREEITEM item = HitTest(point, &flags);
    SelectItem(item);
    if (!item || !(flags & TVHT_ONITEMSTATEICON)) {
        *result = 0;
        return;
    }
    *result = 1; // the control does not toggle the box itself
    if (Busy)
        return;
    ToggleCheck(item);
}

LRESULT CBrowserTree::OnClickReflect(WPARAM, LPARAM lParam) {
    LRESULT result = 0;
    OnStateIconClick(reinterpret_cast<NMHDR*>(lParam), &result);
    return result;
}

LRESULT CBrowserTree::OnKeyDown(WPARAM, LPARAM) {
    return 0;
}

void CBrowserTree::ToggleCheck(HTREEITEM item) {
    TreeItemData* record = GetItemRecord(item);
    if (!record || Busy)
        return;
    ReachPass pass(*this);
    ApplyDeferredRemovals();
    // A documents folder below the root that its drive shows too: the click
    // is made there, where every folder above it has an item.
    HTREEITEM branch = DocumentsBranch(item);
    if (branch) {
        if (HTREEITEM twin = FindBelowDrive(record->Path, true)) {
            item = twin;
            record = GetItemRecord(item);
            branch = nullptr;
        }
    }
    PrevParentState = GetStateImage(GetParentItem(item));
    PrevItemState = GetStateImage(item);
    if (PrevItemState == CHECK_NONE)
        return; // the root has no box
    int state = PrevItemState == CHECK_UNTICKED ? CHECK_TICKED : CHECK_UNTICKED;
    CString path(record->Path);
    if (state == CHECK_TICKED)
        SelectionList.push_back(path);
    SetStateImage(item, state);
    PropagateCheckDown(item, state);
    PropagateCheckUp(item, state);
    if (state == CHECK_UNTICKED)
        OnUntick(item, path);
    MirrorDocumentsBoxes(branch);
    // Folders of its drive above a documents folder that is not shown there.
    if (branch) {
        for (HTREEITEM up = FindBelowDrive(path.Left(3), false); up;) {
            CString upPath = GetItemRecord(up)->Path;
            SetStateImage(up, ListedState(up, upPath));
            HTREEITEM next = nullptr;
            for (HTREEITEM child = GetChildItem(up); child && !next;
                 child = GetNextSiblingItem(child)) {
                const TreeItemData* childRecord = GetItemRecord(child);
                if (childRecord && selection::IsBelow(path, childRecord->Path))
                    next = child;
            }
            up = next;
        }
    }
}

void CBrowserTree::PropagateCheckDown(HTREEITEM item, int state) {
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child)) {
        if (GetStateImage(child) != CHECK_NONE)
            SetStateImage(child, state);
        PropagateCheckDown(child, state);
    }
}

void CBrowserTree::PropagateCheckUp(HTREEITEM item, int state) {
    for (HTREEITEM parent = GetParentItem(item); parent; parent = GetParentItem(item)) {
        bool same = true;
        for (HTREEITEM sibling = GetChildItem(parent); sibling && same;
             sibling = GetNextSiblingItem(sibling)) {
            int s = GetStateImage(sibling);
            same = s == CHECK_NONE || s == state;
        }
        if (!same) {
            for (HTREEITEM up = parent; up; up = GetParentItem(up)) {
                if (GetStateImage(up) != CHECK_NONE)
                    SetStateImage(up, CHECK_PARTIAL);
            }
            return;
        }
        if (GetStateImage(parent) != CHECK_NONE)
            SetStateImage(parent, state);
        item = parent;
    }
}

// The boxes and the list agree after an untick: every box shown ticked is
// covered by an entry, every box shown unticked by none.
void CBrowserTree::OnUntick(HTREEITEM item, const CString& path) {
    if (std::find(SelectionList.begin(), SelectionList.end(), path) == SelectionList.end()) {
        UntickInherited(item, path);
        return;
    }
    RemoveSelection(path);
    // An entry of an ancestor would still cover the item.
    if (HTREEITEM highest = RemoveAncestorEntries(item))
        ListTickedNeighbours(item, highest);
}

void CBrowserTree::RemoveSelection(const CString& path) {
    switch (ProbePath(path)) {
    case 0:
        // A drive root goes with everything listed on it but the profiles
        // folder, whose documents folders are shown apart.
        if (path.GetLength() <= 3)
            selection::RemoveUnderPartial(SelectionList, path, ProfilesRootPath);
        else
            selection::RemoveEqual(SelectionList, path);
        break;
    case 2:
        selection::RemoveEqual(SelectionList, path);
        break;
    case 1:
        selection::RemoveWithBelow(SelectionList, path);
        break;
    default: // hidden
        break;
    }
}

void CBrowserTree::UntickInherited(HTREEITEM item, const CString& path) {
    // Whatever is listed below the item is shown unticked now.
    selection::RemoveUnderPartial(SelectionList, path, ProfilesRootPath);
    if (PrevItemState == CHECK_PARTIAL)
        return;
    HTREEITEM highest = RemoveAncestorEntries(item);
    HTREEITEM parent = GetParentItem(item);
    if (GetStateImage(parent) == CHECK_PARTIAL && PrevParentState == CHECK_TICKED)
        ListTickedNeighbours(item, nullptr);
    else if (highest)
        ListTickedNeighbours(item, highest);
}

HTREEITEM CBrowserTree::RemoveAncestorEntries(HTREEITEM item) {
    HTREEITEM highest = nullptr;
    for (HTREEITEM up = GetParentItem(item); up; up = GetParentItem(up)) {
        const TreeItemData* record = GetItemRecord(up);
        if (record && record->Path[0] &&
            selection::RemoveEqual(SelectionList, CString(record->Path)))
            highest = up;
    }
    return highest;
}

void CBrowserTree::ListTickedNeighbours(HTREEITEM item, HTREEITEM upTo) {
    auto appendTicked = [this](HTREEITEM sibling) {
        const TreeItemData* record = GetItemRecord(sibling);
        if (record && GetStateImage(sibling) == CHECK_TICKED)
            SelectionList.push_back(CString(record->Path));
    };
    for (HTREEITEM d = item; d && d != upTo; d = GetParentItem(d)) {
        // Below the root a ticked drive has an entry of its own, and a
        // documents folder takes its box from its drive's items.
        if (!GetParentItem(GetParentItem(d)))
            break;
        for (HTREEITEM s = GetPrevSiblingItem(d); s; s = GetPrevSiblingItem(s))
            appendTicked(s);
        for (HTREEITEM s = GetNextSiblingItem(d); s; s = GetNextSiblingItem(s))
            appendTicked(s);
    }
}

int CBrowserTree::ClassifyCheckState(const CString& path) const {
    return selection::Classify(SelectionList, path, ProfilesRootPath);
}

void CBrowserTree::ChangeSelection(std::function<void(std::vector<CString>&)> change) {
    if (Busy) {
        m_deferredChanges.push_back(std::move(change));
        return;
    }
    change(SelectionList);
}

void CBrowserTree::ApplyDeferredRemovals() {
    if (Busy || m_deferredChanges.empty())
        return;
    std::vector<std::function<void(std::vector<CString>&)>> pending;
    pending.swap(m_deferredChanges);
    ReachPass pass(*this);
    for (auto& change : pending)
        change(SelectionList);
    // The boxes shown were worked out from the list before the change.
    if (m_hWnd)
        RefreshCheckStates(nullptr);
}

void CBrowserTree::RefreshCheckStates(HTREEITEM parent) {
    for (HTREEITEM item = parent ? GetChildItem(parent) : GetRootItem(); item;
         item = GetNextSiblingItem(item)) {
        const TreeItemData* record = GetItemRecord(item);
        if (record && GetStateImage(item) != CHECK_NONE) {
            CString path = record->Path;
            SetStateImage(item, ListedState(item, path));
        }
        RefreshCheckStates(item);
    }
}

HTREEITEM CBrowserTree::DocumentsBranch(HTREEITEM item) const {
    for (HTREEITEM at = item; at; at = GetParentItem(at)) {
        HTREEITEM parent = GetParentItem(at);
        const TreeItemData* parentRecord = GetItemRecord(parent);
        if (parentRecord && parentRecord->HasParent == 0) {
            const TreeItemData* record = GetItemRecord(at);
            return record && std::wcslen(record->Path) > 3 ? at : nullptr;
        }
    }
    return nullptr;
}

HTREEITEM CBrowserTree::FindBelowDrive(const CString& path, bool expand) {
    HTREEITEM at = nullptr;
    for (HTREEITEM drive = GetChildItem(GetRootItem()); drive && !at;
         drive = GetNextSiblingItem(drive)) {
        const TreeItemData* record = GetItemRecord(drive);
        if (record && std::wcslen(record->Path) <= 3 && path.Left(3) == record->Path)
            at = drive;
    }
    while (at) {
        if (path == GetItemRecord(at)->Path)
            return at;
        if (expand && !GetChildItem(at))
            ExpandShellItem(at);
        HTREEITEM next = nullptr;
        for (HTREEITEM child = GetChildItem(at); child && !next;
             child = GetNextSiblingItem(child)) {
            const TreeItemData* record = GetItemRecord(child);
            if (record && (path == record->Path || selection::IsBelow(path, record->Path)))
                next = child;
        }
        at = next;
    }
    return nullptr;
}

void CBrowserTree::MirrorDocumentsBoxes(HTREEITEM except) {
    for (HTREEITEM top = GetChildItem(GetRootItem()); top; top = GetNextSiblingItem(top)) {
        const TreeItemData* record = GetItemRecord(top);
        if (top != except && record && std::wcslen(record->Path) > 3)
            MirrorBoxes(top);
    }
}

void CBrowserTree::MirrorBoxes(HTREEITEM item) {
    const TreeItemData* record = GetItemRecord(item);
    if (!record)
        return;
    CString path(record->Path);
    // Where its drive does not show the path, a ticked folder above it counts
    // only if that folder's backup walks down to it, as when it was inserted.
    HTREEITEM twin = FindBelowDrive(path, false);
    SetStateImage(item, twin ? GetStateImage(twin) : ListedState(item, path));
    for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
        MirrorBoxes(child);
}

int CBrowserTree::ListedState(HTREEITEM item, const CString& path) {
    HTREEITEM branch = nullptr;
    bool branchAsked = false;
    for (const CString& entry : SelectionList) {
        if (!selection::EntryCovers(entry, path, ProfilesRootPath))
            continue;
        if (entry == path)
            return CHECK_TICKED;
        if (!branchAsked) {
            branch = DocumentsBranch(item);
            branchAsked = true;
        }
        if (!branch)
            return CHECK_TICKED;
        // Below a documents folder below the root the items shown are those
        // that its backup reaches. The folders above it are not shown there;
        // whether a backup of theirs reaches it is asked of the files.
        const CString folder = GetItemRecord(branch)->Path;
        if (entry == folder || selection::IsBelow(entry, folder) ||
            ReachesDocumentsFolder(entry, folder))
            return CHECK_TICKED;
    }
    return ClassifyCheckState(path);
}

bool CBrowserTree::ReachesDocumentsFolder(const CString& entry, const CString& folder) {
    if (m_reachPasses == 0)
        return ExpansionReaches(entry, folder);
    const std::wstring key = std::wstring(entry.GetString()) + L'|' + folder.GetString();
    auto found = m_reached.find(key);
    if (found == m_reached.end())
        found = m_reached.emplace(key, ExpansionReaches(entry, folder)).first;
    return found->second;
}

CBrowserTree::ReachPass::~ReachPass() {
    // The files may change between passes.
    if (--m_tree.m_reachPasses == 0)
        m_tree.m_reached.clear();
}
