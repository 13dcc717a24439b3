/*
 * Has the desktop folder parse a path, then walks the resulting identifier list once to find its
 * last element and its size.
 */
#include "backup/tree/ShellPath.h"

LPITEMIDLIST ParseShellPath(const CString& path, LPITEMIDLIST* last, WORD* length) {
    if (last)
        *last = nullptr;
    if (length)
        *length = 0;
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop)
        return nullptr;
    LPITEMIDLIST list = nullptr;
    HRESULT parsed = desktop->ParseDisplayName(
        nullptr, nullptr, const_cast<LPWSTR>(path.GetString()), nullptr, &list, nullptr);
    desktop->Release();
    if (FAILED(parsed) || !list)
        return nullptr;
    WORD size = 0;
    // Each element starts with its own size in bytes and a zero size ends the list: elements of 20
    // and 30 bytes give length 50 and last at offset 20.
    for (BYTE* at = reinterpret_cast<BYTE*>(list); reinterpret_cast<LPITEMIDLIST>(at)->mkid.cb != 0;
         at += reinterpret_cast<LPITEMIDLIST>(at)->mkid.cb) {
        if (last)
            *last = reinterpret_cast<LPITEMIDLIST>(at);
        size = static_cast<WORD>(size + reinterpret_cast<LPITEMIDLIST>(at)->mkid.cb);
    }
    if (length)
        *length = size;
    return list;
}
