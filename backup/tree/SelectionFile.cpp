// The ticked paths between runs: BackPath.ini, section "Count" key "Num" and
// section "Path" keys "P0" to "P<n-1>".
#include "backup/tree/BrowserTree.h"

#include "backup/settings/ProgramState.h"
#include "backup/settings/Settings.h"

#include <shlwapi.h>

#include <algorithm>
#include <climits>
#include <cwchar>
#include <utility>
#include <vector>

namespace {

const size_t kValueLength = 259;        // what a single key read gives at most
const size_t kSectionLimit = 64u << 20; // characters; a section beyond stays unread

CString PathKey(int index) {
    CString key;
    key.Format(L"P%d", index);
    return key;
}

// The "Path" section in one read: "key=value" strings, each ending with a NUL.
std::vector<wchar_t> ReadPathSection(const CString& file) {
    std::vector<wchar_t> text(4096);
    for (;;) {
        DWORD length =
            GetPrivateProfileSectionW(L"Path", text.data(), static_cast<DWORD>(text.size()), file);
        if (length + 2 < text.size() || text.size() >= kSectionLimit) {
            text.resize(std::min<size_t>(length, text.size() - 2));
            text.push_back(0);
            text.push_back(0);
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// The index i of a key that "P%d" makes from i (in either letter case), or -1.
long PathKeyIndex(const CString& name) {
    if (name.GetLength() < 2 || (name[0] != L'P' && name[0] != L'p'))
        return -1;
    wchar_t* end = nullptr;
    long index = std::wcstol(name.GetString() + 1, &end, 10);
    if (*end != 0 || index < 0 || index == LONG_MAX)
        return -1;
    return std::wcscmp(PathKey(static_cast<int>(index)).GetString() + 1, name.GetString() + 1) == 0
               ? index
               : -1;
}

// A value as a read of its key alone gives it: without a pair of enclosing
// quotes, and cut to the length such a read returns.
CString KeyValue(const CString& text) {
    const wchar_t* value = text.GetString();
    int length = text.GetLength();
    if (length >= 2 && (value[0] == L'"' || value[0] == L'\'') && value[length - 1] == value[0]) {
        ++value;
        length -= 2;
    }
    return CString(value, std::min(length, static_cast<int>(kValueLength)));
}

} // namespace

void CBrowserTree::LoadSelection() {
    CString count = ReadIniString(BackPathIniPath, L"Count", L"Num");
    long n = std::wcstol(count, nullptr, 10);
    if (n <= 0)
        return;
    // Only the keys the file holds are taken, those below the count, in index
    // order: a damaged count or index costs no more than the keys present.
    std::vector<wchar_t> section = ReadPathSection(BackPathIniPath);
    std::vector<std::pair<long, CString>> found;
    for (const wchar_t* line = section.data(); *line; line += std::wcslen(line) + 1) {
        const wchar_t* equals = std::wcschr(line, L'=');
        CString name = equals ? CString(line, static_cast<int>(equals - line)) : CString(line);
        long index = PathKeyIndex(name);
        if (index >= 0 && index < n)
            found.emplace_back(index, KeyValue(equals ? CString(equals + 1) : CString()));
    }
    // The first of several keys of one index is the one a single read finds.
    std::stable_sort(found.begin(), found.end(),
                     [](const std::pair<long, CString>& x, const std::pair<long, CString>& y) {
                         return x.first < y.first;
                     });
    for (size_t i = 0; i < found.size(); ++i) {
        if (i == 0 || found[i].first != found[i - 1].first)
            SelectionList.push_back(found[i].second);
    }
}

void CBrowserTree::DropMissingSelections() {
    SelectionList.erase(std::remove_if(SelectionList.begin(), SelectionList.end(),
                                       [](const CString& entry) {
                                           // Asks without the system's "no disk" box.
                                           return !PathFileExistsW(entry);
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
