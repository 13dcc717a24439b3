// Operations on the list of ticked paths: entries are compared exactly and
// case-sensitively; removals keep the order of the rest.
#pragma once

#include "platform/afx/Afx.h"

#include <vector>

namespace selection {

// True when text begins with prefix.
bool StartsWith(const CString& text, const CString& prefix);
// True when entry lies below path: it begins with path followed by a backslash.
bool IsBelow(const CString& entry, const CString& path);
// True when entry is the profiles folder or lies in it (never when that folder is unknown).
bool IsInProfiles(const CString& entry, const CString& profilesRoot);

// True when a backup of the entry copies the path: it is the path, or the
// path lies below it (below a drive root, outside the profiles folder).
bool EntryCovers(const CString& entry, const CString& path, const CString& profilesRoot);

// True when a backup of the list copies the path: it is listed, or it lies
// below a listed path (on a listed drive, outside the profiles folder).
bool Covers(const std::vector<CString>& list, const CString& path, const CString& profilesRoot);

// 1 none listed, 2 the path itself is listed, 3 a listed path lies below it.
int Classify(const std::vector<CString>& list, const CString& path, const CString& profilesRoot);

bool RemoveFirst(std::vector<CString>& list, const CString& path);
// Removes every entry equal to the path; false when there was none.
bool RemoveEqual(std::vector<CString>& list, const CString& path);
// Removes the path's own entries and those below it.
void RemoveWithBelow(std::vector<CString>& list, const CString& path);
// Removes the entries below the path only.
void RemoveBelow(std::vector<CString>& list, const CString& path);
// Removes the entries of a partial item: below a folder, or anywhere on a
// drive except inside the profiles folder.
void RemoveUnderPartial(std::vector<CString>& list, const CString& path,
                        const CString& profilesRoot);

} // namespace selection
