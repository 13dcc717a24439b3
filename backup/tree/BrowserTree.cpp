/*
 * Fills a tree control with shell items below My Computer, reading a folder's children when it is
 * expanded and has none yet. InsertShellItem and InsertFolderByPath both end in InsertRecord,
 * which filters the item, inserts it and sets its check box from the selection, so the selection
 * has to be loaded first. Each item's lParam points to a heap record holding its identifier list,
 * its shell folder and perhaps a watcher. The control does not own these records: FreeSubtreeData
 * must run before items are deleted.
 */
#include "backup/tree/BrowserTree.h"

#include "backup/tree/FolderWatcher.h"
#include "backup/tree/SelectionList.h"
#include "backup/tree/ShellPath.h"
#include "backup/settings/ProgramState.h"
#include "backup/settings/Settings.h"

#include <cstring>

namespace {

const DWORD kAttributeMask = SFGAO_HASSUBFOLDER | SFGAO_FILESYSTEM | SFGAO_FOLDER |
                             SFGAO_FILESYSANCESTOR | SFGAO_STREAM | SFGAO_SHARE | SFGAO_LINK;
// One of these bits is enough to give an item its expand button before its children are known.
// ExpandShellItem takes the button away when nothing was inserted.
const DWORD kHasChildrenMask = SFGAO_HASSUBFOLDER | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
const DWORD kTreeStyles = TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_CHECKBOXES;
const DWORD kEnumAll = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS;

struct KindName {
    DWORD kind;
    const wchar_t* path;
};
// These are the parsing names the shell gives its virtual folders. KindOfPath compares the whole
// text, so a path below one of them is KIND_OTHER unless it is listed itself.
const KindName kKinds[] = {
    {KIND_MY_COMPUTER, L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}"},
    {KIND_NETWORK, L"::{208D2C60-3AEA-1069-A2D7-08002B30309D}"},
    {KIND_RECYCLE_BIN, L"::{645FF040-5081-101B-9F08-00AA002F954E}"},
    {KIND_CONTROL_PANEL, L"::{20D04FE0-3AEA-1069-A2D8-08002B30309D}\\::{21EC2020-3AEA-1069-A2DD-"
                         L"08002B30309D}"},
};

void CopyPath(wchar_t (&target)[MAX_PATH], LPCWSTR text) {
    // A longer text is cut to MAX_PATH - 1 characters and still terminated.
    lstrcpynW(target, text, MAX_PATH);
}

// Group of a record in the sort: 0 virtual, 1 real folder, 2 other file-system item.
int SortGroup(const TreeItemData* record) {
    DWORD a = record->Attributes;
    if (!(a & SFGAO_FILESYSTEM))
        return 0;
    // The shell reports an archive such as a zip file as both folder and stream; the second test
    // sorts it among the files.
    if ((a & SFGAO_FOLDER) && !(a & SFGAO_STREAM))
        return 1;
    return 2;
}

} // namespace

BEGIN_MESSAGE_MAP(CBrowserTree, CTreeCtrl)
ON_NOTIFY_REFLECT(NM_CLICK, OnClickReflect)
ON_NOTIFY_REFLECT(TVN_ITEMEXPANDINGW, OnItemExpanding)
ON_NOTIFY_REFLECT(TVN_KEYDOWN, OnKeyDown)
ON_MESSAGE(WM_FOLDER_CHANGED, OnFolderChanged)
ON_MESSAGE(WM_FOLDER_REBUILD, OnFolderRebuild)
ON_WM_DESTROY()
END_MESSAGE_MAP()

CBrowserTree::CBrowserTree() {
    // Without the shell's allocator both insert functions answer null, so the tree stays empty.
    if (FAILED(SHGetMalloc(&Malloc)))
        Malloc = nullptr;
}

CBrowserTree::~CBrowserTree() {
    // The records, the watchers and the selection file go with the window.
    if (m_hWnd)
        DestroyWindow();
    // Released last, because destroying the window frees the records' identifier lists through it.
    if (Malloc)
        Malloc->Release();
}

DWORD CBrowserTree::KindOfPath(LPCWSTR path) {
    for (const KindName& k : kKinds) {
        if (std::wcscmp(path, k.path) == 0)
            return k.kind;
    }
    return KIND_OTHER;
}

// Null for a null item and, once FreeSubtreeData has run, for an item whose record is gone.
TreeItemData* CBrowserTree::GetItemRecord(HTREEITEM item) const {
    return item ? reinterpret_cast<TreeItemData*>(GetItemData(item)) : nullptr;
}

void CBrowserTree::InitShellTree() {
    UseIniIfExists(BackPathIniPath, GetDataFolder(L"CSIDL_APPDATA Fail") + L"\\BackPath.ini");
    LoadSelection();
    DropMissingSelections();
    // ExpandShellItem enumerates with these flags, so they are set before InsertMyComputer fills
    // the first level.
    EnumFlags = kEnumAll;
    // TVS_CHECKBOXES makes the control build a state image list of its own, so SetupImageLists has
    // to come afterwards to replace it.
    ModifyStyle(0, kTreeStyles);
    LoadSpecialFolders();
    SetupImageLists();
    InsertMyComputer();
    if (HTREEITEM root = GetRootItem())
        SetStateImage(root, CHECK_NONE);
}

void CBrowserTree::SetupImageLists() {
    // The desktop serves only to obtain the system image list, whose handle SHGetFileInfoW
    // returns. The icon indexes stored by InsertRecord point into this list. It belongs to Windows
    // and must not be destroyed here.
    SpecialFolderInfo desktop;
    if (GetSpecialFolderInfo(CSIDL_DESKTOPDIRECTORY, desktop)) {
        SHFILEINFOW info = {};
        HIMAGELIST system = reinterpret_cast<HIMAGELIST>(
            SHGetFileInfoW(reinterpret_cast<LPCWSTR>(desktop.Pidl), 0, &info, sizeof(info),
                           SHGFI_SYSICONINDEX | SHGFI_PIDL | SHGFI_SMALLICON));
        if (system) {
            // Overlay numbers start at 1; InsertRecord uses 1 for shared items and 2 for links.
            ImageList_SetOverlayImage(system, 0, 1);
            ImageList_SetOverlayImage(system, 1, 2);
            ImageList_SetOverlayImage(system, 2, 3);
            SetImageList(system, TVSIL_NORMAL);
        }
        if (Malloc)
            Malloc->Free(desktop.Pidl);
    }
    // Without the pictures the control keeps the check boxes of its own.
    if (StateImages.Create(IDB_CHECK_PARTIAL, 14, 1, RGB(255, 255, 255))) {
        // Create has filled index 0, which a tree view never draws because state 0 means no image.
        // With one picture in each bitmap, unticked becomes 1, ticked 2 and partial 3.
        StateImages.Add(IDB_CHECK_UNTICKED, RGB(255, 255, 255));
        StateImages.Add(IDB_CHECK_TICKED, RGB(255, 255, 255));
        StateImages.Add(IDB_CHECK_PARTIAL, RGB(255, 255, 255));
        SetImageList(StateImages, TVSIL_STATE);
    }
}

// When this answers true, the caller owns info.Pidl and frees it through Malloc. A virtual folder
// has no file-system path and gets an empty Path. On false, info is left as it was.
bool CBrowserTree::GetSpecialFolderInfo(int csidl, SpecialFolderInfo& info) {
    LPITEMIDLIST pidl = nullptr;
    if (FAILED(SHGetSpecialFolderLocation(m_hWnd, csidl, &pidl)) || !pidl)
        return false;
    wchar_t path[MAX_PATH] = {};
    if (!SHGetPathFromIDListW(pidl, path))
        path[0] = 0;
    info.Path = path;
    info.Pidl = pidl;
    SHFILEINFOW file = {};
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &file, sizeof(file),
                   SHGFI_SYSICONINDEX | SHGFI_PIDL);
    info.Icon = file.iIcon;
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &file, sizeof(file),
                   SHGFI_SYSICONINDEX | SHGFI_PIDL | SHGFI_OPENICON);
    info.OpenIcon = file.iIcon;
    return true;
}

void CBrowserTree::InsertMyComputer() {
    SpecialFolderInfo drives;
    if (!GetSpecialFolderInfo(CSIDL_DRIVES, drives))
        return;
    // The list of My Computer is one element relative to the desktop, as an item without a parent
    // needs. InsertShellItem copies it, so it is freed here whether or not the insertion worked.
    HTREEITEM root = InsertShellItem(nullptr, drives.Pidl);
    if (Malloc)
        Malloc->Free(drives.Pidl);
    if (!root)
        return;
    TreeItemData* record = GetItemRecord(root);
    CopyPath(record->Path, drives.Path);
    record->Kind = KIND_MY_COMPUTER;
    // The first level must be complete before InsertDocumentsFolders looks for duplicates in it.
    // With children present, OnItemExpanding does not enumerate the root a second time either.
    ExpandShellItem(root);
    InsertDocumentsFolders(root);
    Expand(root, TVE_EXPAND);
}

void CBrowserTree::InsertDocumentsFolders(HTREEITEM root) {
    for (const CString* documents : {&PersonalPath, &CommonDocumentsPath}) {
        // Up to three characters means an empty path or a bare drive root: "D:\" is skipped, while
        // "D:\Documents" with its 12 characters goes on.
        if (documents->GetLength() <= 3)
            continue;
        bool listed = false;
        for (HTREEITEM child = GetChildItem(root); child && !listed;
             child = GetNextSiblingItem(child))
            listed = *documents == GetItemRecord(child)->Path;
        if (!listed && InsertFolderByPath(root, *documents)) {
            // ExpandShellItem sets the child count to 0 when it inserted nothing, so a folder
            // added afterwards has to bring the expand button back.
            TVITEM tv = {};
            tv.mask = TVIF_CHILDREN | TVIF_HANDLE;
            tv.hItem = root;
            tv.cChildren = 1;
            SetItem(tv);
        }
    }
}

bool CBrowserTree::GetDisplayName(IShellFolder* folder, LPCITEMIDLIST id, DWORD flags,
                                  CString& text) {
    // Emptied first, so that a caller ignoring the result sees no old name. The shell may answer
    // in any of the three STRRET forms below, and only the first hands over memory that has to be
    // freed.
    text.Empty();
    STRRET name = {};
    if (!folder || FAILED(folder->GetDisplayNameOf(id, flags, &name)))
        return false;
    wchar_t buffer[MAX_PATH] = {};
    switch (name.uType) {
    case STRRET_WSTR:
        if (name.pOleStr) {
            lstrcpynW(buffer, name.pOleStr, MAX_PATH);
            if (Malloc)
                Malloc->Free(name.pOleStr);
            else
                CoTaskMemFree(name.pOleStr);
        }
        break;
    case STRRET_CSTR:
        MultiByteToWideChar(CP_ACP, 0, name.cStr, -1, buffer, MAX_PATH);
        break;
    case STRRET_OFFSET:
        // In this form the name lies inside the identifier itself, uOffset bytes from its start.
        MultiByteToWideChar(CP_ACP, 0, reinterpret_cast<const char*>(id) + name.uOffset, -1, buffer,
                            MAX_PATH);
        break;
    default:
        break;
    }
    // MultiByteToWideChar may leave a text that does not fit without a terminator.
    buffer[MAX_PATH - 1] = 0;
    text = buffer;
    return true;
}

void CBrowserTree::GetDisplayNames(IShellFolder* folder, LPCITEMIDLIST id, CString& normal,
                                   CString& parsing) {
    IShellFolder* desktop = nullptr;
    // Without a folder the identifier is taken as relative to the desktop. Only a desktop obtained
    // here is released; a folder passed in stays the caller's.
    if (!folder) {
        if (FAILED(SHGetDesktopFolder(&desktop)))
            desktop = nullptr;
        folder = desktop;
    }
    GetDisplayName(folder, id, SHGDN_NORMAL, normal);
    GetDisplayName(folder, id, SHGDN_FORPARSING, parsing);
    if (desktop)
        desktop->Release();
}

HTREEITEM CBrowserTree::InsertShellItem(HTREEITEM parent, LPCITEMIDLIST id) {
    if (!Malloc || !id || id->mkid.cb == 0)
        return nullptr;
    TreeItemData* parentRecord = GetItemRecord(parent);
    IShellFolder* parentFolder = parentRecord ? parentRecord->Folder : nullptr;

    // The absolute identifier list: the parent's, this item's first element, a terminator.
    WORD parentLength = parentRecord ? parentRecord->PidlLength : 0;
    WORD elementSize = id->mkid.cb;
    // The 2 extra bytes are the terminator, which PidlLength leaves out so that a child's element
    // can be joined on directly. With a parent of 20 bytes and an element of 25, 47 bytes are
    // allocated, the element starts at 20 and the length passed on is 45.
    BYTE* pidl = static_cast<BYTE*>(Malloc->Alloc(parentLength + elementSize + 2u));
    if (!pidl)
        return nullptr;
    if (parentLength)
        std::memcpy(pidl, parentRecord->Pidl, parentLength);
    std::memcpy(pidl + parentLength, id, elementSize);
    pidl[parentLength + elementSize] = 0;
    pidl[parentLength + elementSize + 1] = 0;

    IShellFolder* desktop = nullptr;
    if (!parent && SUCCEEDED(SHGetDesktopFolder(&desktop)))
        parentFolder = desktop;
    HTREEITEM item = InsertRecord(parent, parentFolder, id, reinterpret_cast<LPITEMIDLIST>(pidl),
                                  static_cast<WORD>(parentLength + elementSize), parent != nullptr);
    if (desktop)
        desktop->Release();
    return item;
}

HTREEITEM CBrowserTree::InsertFolderByPath(HTREEITEM parent, const CString& path) {
    if (!Malloc)
        return nullptr;
    WORD length = 0;
    LPITEMIDLIST absolute = ParseShellPath(path, nullptr, &length);
    if (!absolute)
        return nullptr;
    IShellFolder* folder = nullptr;
    LPCITEMIDLIST last = nullptr;
    // The last element points into the absolute list and is not freed separately. On failure the
    // list is freed here; from InsertRecord on it belongs to the record.
    if (FAILED(
            SHBindToParent(absolute, IID_IShellFolder, reinterpret_cast<void**>(&folder), &last)) ||
        !folder) {
        Malloc->Free(absolute);
        return nullptr;
    }
    HTREEITEM item = InsertRecord(parent, folder, last, absolute, length, true);
    folder->Release();
    return item;
}

HTREEITEM CBrowserTree::InsertRecord(HTREEITEM parent, IShellFolder* parentFolder, LPCITEMIDLIST id,
                                     LPITEMIDLIST pidl, WORD pidlLength, bool askParent) {
    // Takes over pidl in every case: it stays with the inserted item's record, or FreeItemData
    // frees it when the item is filtered out or cannot be inserted. parentFolder is only borrowed.
    CString normal, parsing;
    GetDisplayNames(parentFolder, id, normal, parsing);

    DWORD attributes = 0;
    // GetAttributesOf takes the wanted bits as input and leaves the ones that apply. The root is
    // not asked about, so its attributes stay 0 and its expand button comes from ExpandShellItem.
    if (askParent && parentFolder) {
        attributes = kAttributeMask;
        if (FAILED(parentFolder->GetAttributesOf(1, &id, &attributes)))
            attributes = 0;
    }

    SHFILEINFOW file = {};
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &file, sizeof(file),
                   SHGFI_SYSICONINDEX | SHGFI_PIDL);
    int image = file.iIcon;
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(pidl), 0, &file, sizeof(file),
                   SHGFI_SYSICONINDEX | SHGFI_PIDL | SHGFI_OPENICON);
    int selectedImage = file.iIcon;

    TreeItemData* record = new TreeItemData();
    CopyPath(record->Path, parsing);
    record->HasParent = parent ? 1 : 0;
    record->Kind = KindOfPath(record->Path);
    record->Attributes = attributes;
    record->Watcher = nullptr;
    record->Pidl = pidl;
    record->PidlLength = pidlLength;
    // Folder stays null for an item that cannot be bound as a folder, such as an ordinary file;
    // ExpandShellItem then enumerates nothing.
    record->Folder = nullptr;
    if (parentFolder) {
        void* folder = nullptr;
        if (SUCCEEDED(parentFolder->BindToObject(id, nullptr, IID_IShellFolder, &folder)))
            record->Folder = static_cast<IShellFolder*>(folder);
    }

    TVINSERTSTRUCT insert = {};
    insert.hParent = parent ? parent : TVI_ROOT;
    insert.hInsertAfter = TVI_LAST;
    TVITEM& tv = insert.item;
    tv.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM | TVIF_STATE;
    tv.pszText = const_cast<LPWSTR>(normal.GetString());
    tv.iImage = image;
    tv.iSelectedImage = selectedImage;
    tv.lParam = reinterpret_cast<LPARAM>(record);
    tv.stateMask = TVIS_OVERLAYMASK;
    // An item has one overlay at a time, so a shared link shows the share overlay.
    if (attributes & SFGAO_SHARE)
        tv.state = INDEXTOOVERLAYMASK(1);
    else if (attributes & SFGAO_LINK)
        tv.state = INDEXTOOVERLAYMASK(2);
    if (attributes & kHasChildrenMask) {
        tv.mask |= TVIF_CHILDREN;
        tv.cChildren = 1;
    }

    CString path(record->Path);
    if (IsExcludedItem(path, record->Kind) || IsHiddenUnderMyComputer(path, parent) ||
        IsNeverCopied(path, parent) || IsHiddenDrive(path) || IsTargetDrive(path) ||
        IsOnTargetDrive(path)) {
        FreeItemData(record);
        return nullptr;
    }
    HTREEITEM item = InsertItem(insert);
    if (!item) {
        FreeItemData(record);
        return nullptr;
    }

    // The box: ticked when a backup of the list copies the item, else as the
    // entries below it say.
    int state = ListedState(item, path);
    SetStateImage(item, state);
    // A folder shown ticked only because all its children were is partial now.
    if (state != CHECK_TICKED && parent && GetStateImage(parent) == CHECK_TICKED)
        PropagateCheckUp(item, state);
    return item;
}

void CBrowserTree::ExpandShellItem(HTREEITEM item) {
    ReachPass pass(*this);
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    CString path = GetItemPath(item);
    TreeItemData* record = GetItemRecord(item);
    // Starting at 1 keeps the expand button when the enumeration fails. The item then still has no
    // children, so the next expansion tries again.
    int children = 1;
    int watch = 0;
    IEnumIDList* list = nullptr;
    if (record && record->Folder &&
        SUCCEEDED(record->Folder->EnumObjects(m_hWnd, EnumFlags, &list))) {
        // A folder that the shell answers without an enumerator is empty.
        children = 0;
        if (list) {
            list->Reset();
            LPITEMIDLIST id = nullptr;
            ULONG fetched = 0;
            while (list->Next(1, &id, &fetched) == S_OK) {
                // InsertShellItem copies the identifier, so the enumerated one is freed whatever
                // the result. A filtered item answers null and counts neither as a child nor as a
                // reason to watch.
                HTREEITEM child = InsertShellItem(item, id);
                if (Malloc)
                    Malloc->Free(id);
                id = nullptr;
                if (child) {
                    children = 1;
                    if (GetItemRecord(child)->Kind != KIND_MY_COMPUTER)
                        watch = 1;
                }
            }
            list->Release();
        }
    }
    TVITEM tv = {};
    tv.mask = TVIF_CHILDREN | TVIF_HANDLE;
    tv.hItem = item;
    tv.cChildren = children;
    SetItem(tv);
    // My Computer and the network keep the order in which the shell listed their items.
    if (record && record->Kind != KIND_NETWORK && record->Kind != KIND_MY_COMPUTER) {
        TVSORTCB sort = {};
        sort.hParent = item;
        sort.lpfnCompare = &CBrowserTree::CompareTreeItems;
        sort.lParam = reinterpret_cast<LPARAM>(this);
        SortChildrenCB(&sort);
    }
    // A watcher already there is kept, so filling the item again does not start a second one.
    // GetItemPath is empty for My Computer and the network, which are therefore not watched.
    if (watch && record && !record->Watcher && !path.IsEmpty())
        record->Watcher = new FolderWatcher(path, m_hWnd, item);
    SetCursor(previous);
}

LRESULT CBrowserTree::OnItemExpanding(WPARAM, LPARAM lParam) {
    const NMTREEVIEW* info = reinterpret_cast<const NMTREEVIEWW*>(lParam);
    // Only an item without children is filled; collapsing and opening it again costs no
    // enumeration. The result 0 lets the expansion go ahead, since a nonzero answer would forbid
    // it.
    if ((info->action & TVE_EXPAND) == TVE_EXPAND && !GetChildItem(info->itemNew.hItem))
        ExpandShellItem(info->itemNew.hItem);
    return 0;
}

int CALLBACK CBrowserTree::CompareTreeItems(LPARAM record1, LPARAM record2, LPARAM) {
    const TreeItemData* r1 = reinterpret_cast<const TreeItemData*>(record1);
    const TreeItemData* r2 = reinterpret_cast<const TreeItemData*>(record2);
    if (!r1 || !r2)
        return 0;
    int g1 = SortGroup(r1);
    int g2 = SortGroup(r2);
    if (g1 != g2)
        return g1 < g2 ? -1 : 1;
    // Virtual items compare as equal among themselves. The others go by character code, so
    // "C:\Zoo" comes before "C:\apple", as Z is 90 and a is 97.
    if (g1 == 0)
        return 0;
    return std::wcscmp(r1->Path, r2->Path);
}

CString CBrowserTree::GetItemPath(HTREEITEM item) const {
    const TreeItemData* record = GetItemRecord(item);
    if (!record || record->Kind == KIND_NETWORK || record->Kind == KIND_RECYCLE_BIN ||
        record->Kind == KIND_MY_COMPUTER)
        return CString();
    CString path(record->Path);
    // A drive without its backslash gets one: "D:" becomes "D:\". Without it Windows would take
    // the current folder of that drive.
    if (path.GetLength() == 1 || path.GetLength() == 2)
        path += L"\\";
    return path;
}

void CBrowserTree::RebuildTree() {
    // The records go first, because DeleteAllItems would drop the lParam values that lead to them.
    FreeSubtreeData(nullptr);
    DeleteAllItems();
    InsertMyComputer();
    if (HTREEITEM root = GetRootItem())
        SetStateImage(root, CHECK_NONE);
}

void CBrowserTree::RequestStopBelow(HTREEITEM item) {
    // With an item, the loop runs once and stays below it; with null it goes over all top-level
    // items.
    for (HTREEITEM at = item ? item : GetRootItem(); at;
         at = item ? nullptr : GetNextSiblingItem(at)) {
        TreeItemData* record = GetItemRecord(at);
        if (record && record->Watcher)
            record->Watcher->RequestStop();
        for (HTREEITEM child = GetChildItem(at); child; child = GetNextSiblingItem(child))
            RequestStopBelow(child);
    }
}

void CBrowserTree::FreeSubtreeData(HTREEITEM item) {
    // The function calls itself, and only the outermost call sends the stop requests and resets
    // the flag.
    bool outermost = !m_freeing;
    if (outermost) {
        // Every watcher is told first, so that none of them reports into a
        // tree whose records are going while another one is being waited for.
        m_freeing = true;
        RequestStopBelow(item);
    }
    if (!item) {
        for (HTREEITEM top = GetRootItem(); top; top = GetNextSiblingItem(top))
            FreeSubtreeData(top);
    } else {
        FreeItemData(GetItemRecord(item));
        // The item itself stays in the tree, so its lParam is cleared to keep GetItemRecord from
        // answering a deleted record.
        TVITEM tv = {};
        tv.mask = TVIF_PARAM | TVIF_HANDLE;
        tv.hItem = item;
        tv.lParam = 0;
        SetItem(tv);
        for (HTREEITEM child = GetChildItem(item); child; child = GetNextSiblingItem(child))
            FreeSubtreeData(child);
    }
    if (outermost)
        m_freeing = false;
}

void CBrowserTree::FreeItemData(TreeItemData* record) {
    if (!record)
        return;
    if (record->Watcher) {
        // Stopped before its deletion and before the rest of the record is freed. Records that
        // never reached the tree come through here too, with no watcher yet.
        record->Watcher->Stop();
        delete record->Watcher;
        record->Watcher = nullptr;
    }
    if (record->Pidl && Malloc)
        Malloc->Free(record->Pidl);
    if (record->Folder)
        record->Folder->Release();
    delete record;
}

void CBrowserTree::OnDestroy() {
    SaveSelection();
    // Walking the tree needs the window and its items, so this precedes the base class's handling.
    FreeSubtreeData(nullptr);
    CTreeCtrl::OnDestroy();
}
