/*
 * Decides from a list of ticked paths what is covered and which box state a path gets, and removes
 * entries from the list. The tests compare path text and never ask the file system. Drive roots
 * have branches of their own that set the profiles folder apart: a ticked root does not cover it,
 * and entries in it do not make the root partial.
 */
#include "backup/tree/SelectionList.h"

#include <algorithm>
#include <cwchar>

namespace selection {

namespace {

// The predicate must not refer to an element of the list, because remove_if moves elements while
// it is still testing.
template <typename Pred> void RemoveIf(std::vector<CString>& list, Pred pred) {
    list.erase(std::remove_if(list.begin(), list.end(), pred), list.end());
}

bool IsDriveRoot(const CString& path) {
    return path.GetLength() <= 3;
}

} // namespace

bool StartsWith(const CString& text, const CString& prefix) {
    return text.GetLength() >= prefix.GetLength() &&
           std::wcsncmp(text, prefix, static_cast<size_t>(prefix.GetLength())) == 0;
}

bool IsBelow(const CString& entry, const CString& path) {
    return entry.GetLength() > path.GetLength() && StartsWith(entry, path) &&
           entry.GetString()[path.GetLength()] == L'\\';
}

bool IsInProfiles(const CString& entry, const CString& profilesRoot) {
    return !profilesRoot.IsEmpty() && (entry == profilesRoot || IsBelow(entry, profilesRoot));
}

bool EntryCovers(const CString& entry, const CString& path, const CString& profilesRoot) {
    if (entry == path)
        return true;
    if (IsDriveRoot(entry) && entry.GetLength() > 0 &&
        entry.GetString()[entry.GetLength() - 1] == L'\\')
        return path.GetLength() > entry.GetLength() && StartsWith(path, entry) &&
               !IsInProfiles(path, profilesRoot);
    return IsBelow(path, entry);
}

bool Covers(const std::vector<CString>& list, const CString& path, const CString& profilesRoot) {
    return std::any_of(list.begin(), list.end(), [&](const CString& entry) {
        return EntryCovers(entry, path, profilesRoot);
    });
}

// Looks only at entries equal to path or below it; entries above are left to Covers. The first
// entry that decides ends the search: 2 is ticked, 3 partial, and 1 means none decided.
int Classify(const std::vector<CString>& list, const CString& path, const CString& profilesRoot) {
    for (const CString& entry : list) {
        if (!StartsWith(entry, path))
            continue;
        if (entry == path)
            return 2;
        if (IsDriveRoot(path)) {
            if (!IsInProfiles(entry, profilesRoot))
                return 3;
        } else if (entry.GetString()[path.GetLength()] == L'\\') {
            return 3;
        }
    }
    return 1;
}

// Takes out one occurrence, so a duplicate stays, unlike with RemoveEqual.
bool RemoveFirst(std::vector<CString>& list, const CString& path) {
    auto found = std::find(list.begin(), list.end(), path);
    if (found == list.end())
        return false;
    list.erase(found);
    return true;
}

bool RemoveEqual(std::vector<CString>& list, const CString& path) {
    size_t before = list.size();
    RemoveIf(list, [&](const CString& entry) { return entry == path; });
    return list.size() != before;
}

void RemoveWithBelow(std::vector<CString>& list, const CString& path) {
    RemoveIf(list, [&](const CString& entry) { return entry == path || IsBelow(entry, path); });
}

void RemoveBelow(std::vector<CString>& list, const CString& path) {
    RemoveIf(list, [&](const CString& entry) { return IsBelow(entry, path); });
}

// For a drive root its own entry goes too, while entries in the profiles folder stay; for another
// folder its own entry stays.
void RemoveUnderPartial(std::vector<CString>& list, const CString& path,
                        const CString& profilesRoot) {
    if (IsDriveRoot(path)) {
        RemoveIf(list, [&](const CString& entry) {
            return StartsWith(entry, path) && !IsInProfiles(entry, profilesRoot);
        });
    } else {
        RemoveBelow(list, path);
    }
}

} // namespace selection
