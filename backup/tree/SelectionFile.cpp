// The ticked paths between runs: BackPath.ini, section "Count" key "Num" and
// section "Path" keys "P0" to "P<n-1>".
#include "backup/tree/BrowserTree.h"

#include "backup/settings/ProgramState.h"
#include "backup/settings/Settings.h"

#include <algorithm>
#include <climits>
#include <cwchar>

namespace {

CString PathKey(int index) {
    CString key;
    key.Format(L"P%d", index);
    return key;
}

// The highest index n of a key "P<n>" that the "Path" section holds, or -1.
int HighestPathKey(const CString& file) {
    std::vector<wchar_t> names(4096);
    for (;;) {
        DWORD length = GetPrivateProfileStringW(L"Path", nullptr, L"", names.data(),
                                                static_cast<DWORD>(names.size()), file);
        if (length + 2 < names.size())
            break;
        if (names.size() >= (64u << 20))
            break; // read what fits; keys beyond stay unread
        names.resize(names.size() * 2);
    }
    int highest = -1;
    for (const wchar_t* name = names.data(); *name; name += std::wcslen(name) + 1) {
        if (name[0] != L'P' && name[0] != L'p')
            continue;
        wchar_t* end = nullptr;
        long index = std::wcstol(name + 1, &end, 10);
        if (end != name + 1 && *end == 0 && index >= 0 && index < INT_MAX &&
            PathKey(static_cast<int>(index)) == (CString(L"P") + (name + 1)))
            highest = std::max(highest, static_cast<int>(index));
    }
    return highest;
}

} // namespace

void CBrowserTree::LoadSelection() {
    CString count = ReadIniString(BackPathIniPath, L"Count", L"Num");
    long n = std::wcstol(count, nullptr, 10);
    if (n <= 0)
        return;
    // Keys past the last one present would all read empty: a damaged count
    // costs no more than the keys the file holds.
    long limit = std::min<long>(n, static_cast<long>(HighestPathKey(BackPathIniPath)) + 1);
    for (long i = 0; i < limit; ++i)
        SelectionList.push_back(
            ReadIniString(BackPathIniPath, L"Path", PathKey(static_cast<int>(i))));
}

void CBrowserTree::DropMissingSelections() {
    SelectionList.erase(std::remove_if(SelectionList.begin(), SelectionList.end(),
                                       [](const CString& entry) {
                                           return entry.IsEmpty() || GetFileAttributesW(entry) ==
                                                                         INVALID_FILE_ATTRIBUTES;
                                       }),
                        SelectionList.end());
}

void CBrowserTree::SaveSelection() {
    ApplyDeferredRemovals();
    ClearBackPathIni();
    CString count;
    count.Format(L"%d", static_cast<int>(SelectionList.size()));
    WriteIniString(BackPathIniPath, L"Count", L"Num", count);
    for (size_t i = 0; i < SelectionList.size(); ++i)
        WritePrivateProfileStringW(L"Path", PathKey(static_cast<int>(i)), SelectionList[i],
                                   BackPathIniPath);
}
