// The rules that hold shell items back from the tree, and the special folders
// they compare with.
#include "backup/tree/BrowserTree.h"

#include "backup/settings/ProgramState.h"

#include <cwchar>
#include <cwctype>

namespace {

// CSIDL_FLAG_CREATE makes a missing folder instead of failing. On failure the user sees the
// message and the result is empty, which the filters below take as an unknown folder.
CString FolderPath(int csidl, LPCWSTR failure) {
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT,
                                path))) {
        AfxMessageBox(failure, MB_OK);
        path[0] = 0;
    }
    return CString(path);
}

// The folder that holds the users' profiles, as the system names it; empty when unknown.
CString ProfilesDirectory() {
    typedef BOOL(WINAPI * GetProfilesDirectoryFn)(LPWSTR, LPDWORD);
    HMODULE userenv = LoadLibraryW(L"userenv.dll");
    if (!userenv)
        return CString();
    wchar_t path[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    auto get = reinterpret_cast<GetProfilesDirectoryFn>(
        reinterpret_cast<void*>(GetProcAddress(userenv, "GetProfilesDirectoryW")));
    if (!get || !get(path, &length))
        path[0] = 0;
    // The path was written to the local buffer, so it outlives the library; the function pointer
    // does not and must not be called after this.
    FreeLibrary(userenv);
    return CString(path);
}

} // namespace

void CBrowserTree::LoadSpecialFolders() {
    ProgramFilesPath = FolderPath(CSIDL_PROGRAM_FILES, L"CSIDL_PROGRAM_FILES Fail");
    PersonalPath = FolderPath(CSIDL_PERSONAL, L"CSIDL_PERSONAL Fail");
    // Without a personal folder the profiles folder is left unknown too, and the rules that
    // compare with it then match nothing.
    ProfilesRootPath = PersonalPath.IsEmpty() ? CString() : ProfilesDirectory();
    // "C:\Users" gives "C:\"; an unknown profiles folder gives an empty string.
    PersonalDriveRoot = ProfilesRootPath.Left(3);
    CommonDocumentsPath = FolderPath(CSIDL_COMMON_DOCUMENTS, L"CSIDL_COMMON_DOCUMENTS Fail");
    wchar_t windows[MAX_PATH] = {};
    if (!GetWindowsDirectoryW(windows, MAX_PATH))
        windows[0] = 0;
    WindowsPath = windows;
}

// An empty special path matches nothing.
bool CBrowserTree::IsExcludedItem(const CString& path, DWORD kind) const {
    // Only the special folder itself matches, by its full path; a path below it is not caught
    // here.
    for (const CString* special : {&ProgramFilesPath, &WindowsPath, &ProfilesRootPath}) {
        if (!special->IsEmpty() && path == *special)
            return true;
    }
    return kind == KIND_NETWORK || kind == KIND_RECYCLE_BIN || kind == KIND_CONTROL_PANEL;
}

bool CBrowserTree::IsHiddenUnderMyComputer(const CString& path, HTREEITEM parent) const {
    // The rule concerns only items directly below the root, whose record has HasParent 0. Drive
    // roots, at most three characters long, pass; of the longer paths only the two documents
    // folders do.
    const TreeItemData* parentRecord = GetItemRecord(parent);
    if (!parentRecord || parentRecord->HasParent != 0 || path.GetLength() <= 3)
        return false;
    bool documents = (!PersonalPath.IsEmpty() && path == PersonalPath) ||
                     (!CommonDocumentsPath.IsEmpty() && path == CommonDocumentsPath);
    return !documents;
}

bool CBrowserTree::IsNeverCopied(const CString& path, HTREEITEM parent) const {
    if (path.GetLength() <= 3)
        return false;
    // A path whose attributes cannot be read is not held back: the answer is false, as for a drive
    // root.
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return false;
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        return true;
    // A linked folder is reached through its real location; a documents
    // folder below the root is that location, whatever it links to.
    const TreeItemData* parentRecord = GetItemRecord(parent);
    bool belowRoot = parentRecord && parentRecord->HasParent == 0;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
        !belowRoot)
        return true;
    // The system attribute counts only for items directly in a drive root, where the parent's path
    // has the form "C:\". The same attribute on an item deeper down does not hold it back.
    bool atDriveRoot =
        parentRecord && std::wcslen(parentRecord->Path) == 3 && parentRecord->Path[1] == L':';
    return atDriveRoot && (attributes & FILE_ATTRIBUTE_SYSTEM);
}

bool CBrowserTree::IsHiddenDrive(const CString& path) const {
    if (path.GetLength() > 3)
        return false;
    // Of the removable drives only "A:\" is hidden, so a USB stick at "E:\" passes this test.
    switch (GetDriveTypeW(path)) {
    case DRIVE_CDROM:
    case DRIVE_REMOTE:
        return true;
    case DRIVE_REMOVABLE:
        return path == L"A:\\";
    default:
        return false;
    }
}

bool CBrowserTree::IsTargetDrive(const CString& path) const {
    // Compares whole roots such as "E:\", so a folder on the drive does not match; IsOnTargetDrive
    // answers for those.
    for (const CString& drive : TargetDriveList) {
        if (path == drive)
            return true;
    }
    return false;
}

bool CBrowserTree::IsOnTargetDrive(const CString& path) const {
    // The drive letter in either case, as the worker compares a source with its target.
    if (path.GetLength() <= 3 || path.GetString()[1] != L':')
        return false;
    // Only the first letters are compared, so "e:\data" lies on target "E:\". An empty list entry
    // is skipped because it has no letter, and the root itself was turned away above for its
    // length.
    for (const CString& drive : TargetDriveList) {
        if (!drive.IsEmpty() &&
            std::towupper(drive.GetString()[0]) == std::towupper(path.GetString()[0]))
            return true;
    }
    return false;
}
