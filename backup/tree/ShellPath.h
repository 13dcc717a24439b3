// A file-system path as the shell names it: its item identifier list, parsed
// through the desktop folder.
#pragma once

#include "platform/afx/Afx.h"

#include <shlobj.h>

// The path's absolute identifier list, which the caller frees with the shell
// allocator; null when the path does not parse. With last, also the list's
// last element (inside the list; null for an empty list); with length, the
// list's size in bytes without its terminator.
LPITEMIDLIST ParseShellPath(const CString& path, LPITEMIDLIST* last = nullptr,
                            WORD* length = nullptr);
