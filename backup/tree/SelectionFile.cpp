// The ticked paths between runs: BackPath.ini, section "Count" key "Num" and
// section "Path" keys "P0" to "P<n-1>".
#include "backup/tree/BrowserTree.h"

#include "backup/settings/ProgramState.h"
#include "backup/settings/Settings.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <new>
#include <utility>
#include <vector>

namespace {

const size_t kValueLength = 259;        // what a single key read gives at most
const size_t kSectionLimit = 16u << 20; // characters; a section beyond stays unread
const long kSingleReadCount = 16;       // up to this count every key is read on its own

CString PathKey(int index) {
    CString key;
    key.Format(L"P%d", index);
    return key;
}

// The "Path" section in one read: "key=value" strings, each ending with a NUL.
// A read that filled the buffer cut its last string: that string is left out
// and returned in cut. When a larger buffer cannot be had, the section is
// taken as far as the last one holds it.
std::vector<wchar_t> ReadPathSection(const CString& file, CString& cut) {
    std::vector<wchar_t> text;
    size_t size = 4096;
    for (;;) {
        try {
            text.assign(size, 0);
        } catch (const std::bad_alloc&) {
            if (size == 4096)
                throw;
            size /= 2;
            text.assign(size, 0);
            GetPrivateProfileSectionW(L"Path", text.data(), static_cast<DWORD>(size), file);
            break;
        }
        DWORD length =
            GetPrivateProfileSectionW(L"Path", text.data(), static_cast<DWORD>(size), file);
        if (length + 2 < size) {
            text.resize(length);
            text.push_back(0);
            return text;
        }
        if (size >= kSectionLimit)
            break;
        text.clear();
        text.shrink_to_fit();
        size *= 2;
    }
    // The buffer is full: its last string ends where the buffer ends.
    size_t last = size - 2;
    while (last > 0 && text[last - 1] != 0)
        --last;
    cut = CString(text.data() + last);
    text[last] = 0;
    text.resize(last + 1);
    return text;
}

// The index i of a key that "P%d" makes from i (in either letter case), or -1.
long PathKeyIndex(const wchar_t* name, size_t length) {
    if (length < 2 || (name[0] != L'P' && name[0] != L'p'))
        return -1;
    if (name[1] == L'0' && length > 2)
        return -1;
    long index = 0;
    for (size_t i = 1; i < length; ++i) {
        if (name[i] < L'0' || name[i] > L'9' || index > (LONG_MAX - 9) / 10)
            return -1;
        index = index * 10 + (name[i] - L'0');
    }
    return index;
}

// A value as a read of its key alone gives it: without a pair of enclosing
// quotes, and cut to the length such a read returns.
CString KeyValue(const wchar_t* value) {
    int length = static_cast<int>(std::wcslen(value));
    if (length >= 2 && (value[0] == L'"' || value[0] == L'\'') && value[length - 1] == value[0]) {
        ++value;
        length -= 2;
    }
    return CString(value, std::min(length, static_cast<int>(kValueLength)));
}

// A key of the section below the count: its index and where its line starts.
struct FoundKey {
    long index;
    size_t line;
};

// Orders by index and keeps the first line of each index, so that the list
// never holds much more than the distinct keys.
void KeepFirstOfEachIndex(std::vector<FoundKey>& found) {
    std::stable_sort(found.begin(), found.end(),
                     [](const FoundKey& x, const FoundKey& y) { return x.index < y.index; });
    found.erase(
        std::unique(found.begin(), found.end(),
                    [](const FoundKey& x, const FoundKey& y) { return x.index == y.index; }),
        found.end());
}

} // namespace

void CBrowserTree::LoadSelection() {
    CString count = ReadIniString(BackPathIniPath, L"Count", L"Num");
    long n = std::wcstol(count, nullptr, 10);
    if (n <= 0)
        return;
    try {
        if (n <= kSingleReadCount) {
            // A small count: every key is read on its own, a missing one as empty.
            for (long i = 0; i < n; ++i)
                SelectionList.push_back(
                    ReadIniString(BackPathIniPath, L"Path", PathKey(static_cast<int>(i))));
            return;
        }
        // Only the keys the file holds are taken, those below the count, in
        // index order: a damaged count or index costs no more than the keys present.
        CString cut;
        std::vector<wchar_t> section = ReadPathSection(BackPathIniPath, cut);
        std::vector<FoundKey> found;
        size_t kept = 0;
        for (size_t line = 0; section[line]; line += std::wcslen(section.data() + line) + 1) {
            const wchar_t* text = section.data() + line;
            const wchar_t* equals = std::wcschr(text, L'=');
            long index = PathKeyIndex(text, equals ? equals - text : std::wcslen(text));
            if (index < 0 || index >= n)
                continue;
            found.push_back({index, line});
            if (found.size() >= 2 * kept + 1024) {
                KeepFirstOfEachIndex(found);
                kept = found.size();
            }
        }
        KeepFirstOfEachIndex(found);
        // The cut line's key, when its name is whole, is read on its own.
        const wchar_t* cutEquals = std::wcschr(cut.GetString(), L'=');
        int equals = cutEquals ? static_cast<int>(cutEquals - cut.GetString()) : 0;
        long cutIndex = equals > 0 ? PathKeyIndex(cut.GetString(), equals) : -1;
        bool cutTaken = cutIndex < 0 || cutIndex >= n;
        for (const FoundKey& key : found) {
            if (!cutTaken && cutIndex < key.index) {
                SelectionList.push_back(ReadIniString(BackPathIniPath, L"Path", cut.Left(equals)));
                cutTaken = true;
            }
            if (key.index == cutIndex)
                cutTaken = true;
            const wchar_t* text = section.data() + key.line;
            const wchar_t* equalsSign = std::wcschr(text, L'=');
            SelectionList.push_back(KeyValue(equalsSign ? equalsSign + 1 : L""));
        }
        if (!cutTaken)
            SelectionList.push_back(ReadIniString(BackPathIniPath, L"Path", cut.Left(equals)));
    } catch (const std::bad_alloc&) {
        // What was loaded before memory ran out stays; the start goes on.
    }
}

void CBrowserTree::DropMissingSelections() {
    // Asks without the system's "no disk" box.
    UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS);
    SelectionList.erase(std::remove_if(SelectionList.begin(), SelectionList.end(),
                                       [](const CString& entry) {
                                           return GetFileAttributesW(entry) ==
                                                  INVALID_FILE_ATTRIBUTES;
                                       }),
                        SelectionList.end());
    SetErrorMode(mode);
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
