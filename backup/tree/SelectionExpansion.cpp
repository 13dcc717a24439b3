// Turns the ticked paths into the work lists of a backup: the files to copy,
// the folders to create empty, and the entries of ticked drive roots.
#include "backup/tree/BrowserTree.h"

#include <cwchar>
#include <cwctype>

namespace {

CString Trimmed(const CString& path) {
    LPCWSTR text = path;
    int begin = 0;
    int end = path.GetLength();
    while (begin < end && std::iswspace(text[begin]))
        ++begin;
    while (end > begin && std::iswspace(text[end - 1]))
        --end;
    return CString(text + begin, end - begin);
}

// The path's own entry: false when nothing matches.
bool FindEntry(const CString& path, WIN32_FIND_DATAW& found) {
    HANDLE search = FindFirstFileW(Trimmed(path), &found);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    FindClose(search);
    return true;
}

CString WithBackslash(const CString& folder) {
    int length = folder.GetLength();
    if (length > 0 && folder.GetString()[length - 1] == L'\\')
        return folder;
    return folder + L"\\";
}

// Following these two entries would make the recursion in ExpandSelection revisit the folder or
// its parent without end.
bool IsDots(LPCWSTR name) {
    return (name[0] == L'.' && name[1] == 0) ||
           (name[0] == L'.' && name[1] == L'.' && name[2] == 0);
}

// Calls visit(match, full path) for every entry of the folder; false when the
// folder cannot be searched or holds nothing.
template <typename Visit> bool ForEachEntry(const CString& folder, Visit visit) {
    CString prefix = WithBackslash(folder);
    WIN32_FIND_DATAW match = {};
    HANDLE search = FindFirstFileW(prefix + L"*.*", &match);
    if (search == INVALID_HANDLE_VALUE)
        return false;
    do {
        if (!IsDots(match.cFileName))
            visit(match, prefix + match.cFileName);
    } while (FindNextFileW(search, &match));
    FindClose(search);
    return true;
}

} // namespace

int CBrowserTree::ProbePath(const CString& path) {
    WIN32_FIND_DATAW found = {};
    if (!FindEntry(path, found))
        return 0;
    // Hidden is tested first, so a hidden folder gives -1, not 1.
    if (found.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)
        return -1;
    return (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 2;
}

// Sorts one path into the work lists: a file goes to FileList, a folder is walked recursively, and
// a folder where nothing counted goes to EmptyFolderList. Folders that hold something are not
// listed themselves.
void CBrowserTree::ExpandSelection(const CString& path) {
    WIN32_FIND_DATAW found = {};
    bool exists = FindEntry(path, found);
    DWORD attributes = exists ? found.dwFileAttributes : 0;
    if (!exists) {
        // FindFirstFileW finds no entry for a drive root like D:\, so a failed lookup of at most
        // three characters is taken as a root and a longer one as a missing path.
        if (path.GetLength() > 3) {
            AfxMessageBox(path + L" is invalid file", MB_OK);
            return;
        }
        RootSeen = 1;
        if (ListRootEntries(path) == 0) {
            EmptyFolderList.push_back(path);
            EmptyFoldersFound = 1;
        }
        return;
    }
    if (attributes & FILE_ATTRIBUTE_HIDDEN)
        return;
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        FileList.push_back(path);
        return;
    }
    bool counted = false;
    ForEachEntry(path, [&](const WIN32_FIND_DATAW& match, const CString& full) {
        if (match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // A junction or other linked folder met on the way is not followed,
            // but like any subfolder it makes this one not empty.
            if (!(match.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                ExpandSelection(full);
            // Set even when the recursive call returned at once for a hidden subfolder. A folder
            // holding only hidden files leaves counted false and is listed as empty.
            counted = true;
        } else if (!(match.dwFileAttributes & FILE_ATTRIBUTE_HIDDEN)) {
            FileList.push_back(full);
            counted = true;
        }
    });
    if (!counted) {
        EmptyFolderList.push_back(path);
        EmptyFoldersFound = 1;
    }
}

// Lists the direct entries of the root without descending. The result is also zero when every
// entry was filtered out, and ExpandSelection then records the root as an empty folder.
int CBrowserTree::ListRootEntries(const CString& root) {
    bool onPersonalDrive = !PersonalDriveRoot.IsEmpty() && root == PersonalDriveRoot;
    int appended = 0;
    ForEachEntry(root, [&](const WIN32_FIND_DATAW& match, const CString& full) {
        if (match.dwFileAttributes & (FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_HIDDEN))
            return;
        if ((match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
            (match.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
            return;
        if (onPersonalDrive) {
            for (const CString* special : {&ProfilesRootPath, &ProgramFilesPath, &WindowsPath}) {
                if (!special->IsEmpty() && full == *special)
                    return;
            }
        }
        RootEntryList.push_back(full);
        ++appended;
    });
    return appended;
}

// Repeats the filters of ExpandSelection and ListRootEntries for each step from entry down to
// path, so a filter changed there must change here too. From D:\a to D:\a\b\c, start is 5 and the
// steps tested are D:\a\b and D:\a\b\c; entry itself is not tested.
bool CBrowserTree::ExpansionReaches(const CString& entry, const CString& path) const {
    bool fromRoot = entry.GetLength() <= 3;
    int start = fromRoot ? entry.GetLength() : entry.GetLength() + 1;
    for (int end = start; end <= path.GetLength(); ++end) {
        if (end < path.GetLength() && path.GetString()[end] != L'\\')
            continue;
        CString step = path.Left(end);
        DWORD attributes = GetFileAttributesW(step);
        // A step whose attributes cannot be read does not count as blocking the way.
        if (attributes == INVALID_FILE_ATTRIBUTES)
            continue;
        if ((attributes & FILE_ATTRIBUTE_HIDDEN) || ((attributes & FILE_ATTRIBUTE_DIRECTORY) &&
                                                     (attributes & FILE_ATTRIBUTE_REPARSE_POINT)))
            return false;
        if (fromRoot && std::wcschr(step.GetString() + start, L'\\') == nullptr) {
            // An entry of the drive root itself.
            if (attributes & FILE_ATTRIBUTE_SYSTEM)
                return false;
            if (entry == PersonalDriveRoot) {
                for (const CString* special :
                     {&ProfilesRootPath, &ProgramFilesPath, &WindowsPath}) {
                    if (!special->IsEmpty() && step == *special)
                        return false;
                }
            }
        }
    }
    return true;
}
