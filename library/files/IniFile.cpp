/*
 * Reads settings from an INI-style file that Load brings into one clTextBuffer as lines. Nothing
 * is indexed: each lookup lets FindSection search for the header, and FindValue scans on from
 * there to the key or the next section. The Read methods turn that value into text, a number or a
 * truth value. ANSI and UTF-16 text share the same templates, chosen by IsUtf16, while section and
 * key names are ANSI in both cases. Before the first Load and after a failed one, lookups give the
 * default.
 */
#include "library/files/IniFile.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>
#include <type_traits>

#include "library/files/FileObject.h"
#include "library/files/TextBuffer.h"
#include "library/util/TextHelpers.h"

namespace {

// The text block is one heap block of at most this many bytes.
constexpr uint64_t kMaxFileSize = INT32_MAX - 2;

template <typename Unit> uint32_t UnitLength(const Unit* text) {
    uint32_t length = 0;
    while (text[length] != 0)
        ++length;
    return length;
}

// Upper-cased character of a unit; a UTF-16 unit beyond one byte matches no
// ANSI character.
template <typename Unit> int UpperUnit(Unit unit) {
    // The unsigned type of the same width turns a byte such as 0xE9 into 233; as a negative char
    // it would be outside the range toupper accepts.
    unsigned value = static_cast<typename std::make_unsigned<Unit>::type>(unit);
    if (value > 0xFF)
        return -1;
    return std::toupper(static_cast<int>(value));
}

template <typename Unit> bool SameIgnoringCase(const Unit* units, const char* name, uint32_t n) {
    // Reads n units without looking for a terminator, so the caller must know that the text has
    // that many.
    for (uint32_t i = 0; i < n; ++i) {
        if (UpperUnit(units[i]) != std::toupper(static_cast<unsigned char>(name[i])))
            return false;
    }
    return true;
}

template <typename Unit> bool IsHeaderOf(const Unit* line, uint32_t length, const char* name) {
    uint32_t n = static_cast<uint32_t>(std::strlen(name));
    // For the name "usb", n is 3 and the line "[USB]" has length 5 with its "]" at index 4. Text
    // after the bracket is allowed. The sum is made in 64 bits so that it cannot wrap.
    return length > 1 && line[0] == Unit('[') && length >= static_cast<uint64_t>(n) + 2 &&
           line[n + 1] == Unit(']') && SameIgnoringCase(line + 1, name, n);
}

// The value of `key` in this trimmed line; `found` is set when the line is a
// key line with a "=" (the value may still be null when it is blank).
template <typename Unit> Unit* ValueOf(Unit* line, const char* key, bool* found) {
    // Counted anew, as trimming can make the text shorter than the length stored with the line.
    uint32_t length = UnitLength(line);
    uint32_t k = static_cast<uint32_t>(std::strlen(key));
    *found = false;
    if (length < static_cast<uint64_t>(k) + 1)
        return nullptr;
    // For the key "port", k is 4: "Port = 5" has a blank at index 4 and goes on, while "Ports=5"
    // has an "s" there and is another key.
    Unit after = line[k];
    if (after != Unit(' ') && after != Unit('\t') && after != Unit('='))
        return nullptr;
    if (!SameIgnoringCase(line, key, k))
        return nullptr;
    for (uint32_t i = k; i < length; ++i) {
        if (line[i] == Unit('=')) {
            *found = true;
            // Blanks after the "=" are still included; FindValue trims them.
            return line + i + 1;
        }
    }
    return nullptr;
}

template <typename Unit> bool SameTextIgnoringCase(const Unit* value, const char* text) {
    uint32_t n = static_cast<uint32_t>(std::strlen(text));
    return UnitLength(value) == n && SameIgnoringCase(value, text, n);
}

} // namespace

clIniFile::clIniFile() : textBuffer(nullptr) {}

clIniFile::~clIniFile() {
    delete textBuffer;
}

clFile* clIniFile::CreateFileObject() {
    return nullptr;
}

clFile* clWinIniFile::CreateFileObject() {
    return new (std::nothrow) clWinFile;
}

int32_t clIniFile::Load(const char* path) {
    // The buffer is made on the first Load and kept, so later loads can reuse its blocks.
    if (textBuffer == nullptr) {
        textBuffer = new (std::nothrow) clTextBuffer;
        if (textBuffer == nullptr)
            return FILE_LOAD_FAILED;
    }
    clFile* file = CreateFileObject();
    if (file == nullptr) {
        Empty();
        return FILE_LOAD_FAILED;
    }
    int32_t result = LoadFrom(file, path);
    // The file object lives for one Load only, and deleting it closes the file.
    delete file;
    if (result != FILE_OK)
        Empty();
    return result;
}

int32_t clIniFile::LoadFrom(clFile* file, const char* path) {
    // A null path is accepted here; Size then finds no name to open and gives 0, which ends as an
    // empty file.
    if (!file->SetPath(path))
        return FILE_LOAD_FAILED;
    uint64_t size = file->Size();
    // Size gives 0 for a missing file as well, so both cases succeed without lines.
    if (size == 0) {
        Empty();
        return FILE_OK;
    }
    if (size > kMaxFileSize)
        return FILE_LOAD_FAILED;
    uint32_t length = static_cast<uint32_t>(size);
    char* block = textBuffer->ReserveText(length);
    if (block == nullptr)
        return FILE_LOAD_FAILED;
    uint32_t read = 0;
    int32_t result = file->Read(0, block, length, &read);
    if (result != FILE_OK)
        return result;
    // Uses the count really read, which is smaller than the size when the file shrank in between.
    textBuffer->SetTextLength(read);
    return textBuffer->SplitLines() ? FILE_OK : FILE_LOAD_FAILED;
}

// Leaves the buffer without lines but keeps its text block. Splitting again is what drops the old
// line entries.
void clIniFile::Empty() {
    if (textBuffer == nullptr)
        return;
    textBuffer->SetTextLength(0);
    if (!textBuffer->SplitLines())
        textBuffer->ReleaseLineTable();
}

bool clIniFile::IsUtf16() const {
    return textBuffer != nullptr && textBuffer->Encoding() == clTextBuffer::ENCODING_UTF16;
}

int32_t clIniFile::FindSection(const char* section) const {
    if (section == nullptr || textBuffer == nullptr)
        return -1;
    uint32_t count = textBuffer->LineCount();
    // The index is returned as a signed number, hence the second limit.
    for (uint32_t i = 0; i < count && i <= INT32_MAX; ++i) {
        char* line = textBuffer->Line(i);
        if (line == nullptr)
            continue;
        uint32_t length = textBuffer->LineLength(i);
        bool header = IsUtf16()
                          ? IsHeaderOf(reinterpret_cast<const wchar_t*>(line), length, section)
                          : IsHeaderOf(line, length, section);
        if (header)
            return static_cast<int32_t>(i);
    }
    return -1;
}

// Stops at the first line with the key and a "=", even when its value is blank. The result is then
// null and the callers use their default; a later line with the same key is not tried.
char* clIniFile::FindValue(const char* section, const char* key) {
    if (key == nullptr)
        return nullptr;
    int32_t header = FindSection(section);
    if (header < 0)
        return nullptr;
    for (uint32_t i = static_cast<uint32_t>(header) + 1;; ++i) {
        char* line = textBuffer->Line(i);
        // Line gives null beyond the last line, which ends a search in the final section.
        if (line == nullptr)
            return nullptr;
        bool found = false;
        if (IsUtf16()) {
            wchar_t* text = TrimBlanksW(reinterpret_cast<wchar_t*>(line));
            if (text == nullptr)
                continue;
            // A lone "[" does not end the section. The test is on trimmed text, so an indented
            // bracket line ends it too.
            if (text[0] == L'[' && text[1] != 0)
                return nullptr; // the next section starts
            wchar_t* value = ValueOf(text, key, &found);
            if (found)
                return reinterpret_cast<char*>(TrimBlanksW(value));
        } else {
            char* text = TrimBlanks(line);
            if (text == nullptr)
                continue;
            if (text[0] == '[' && text[1] != 0)
                return nullptr;
            char* value = ValueOf(text, key, &found);
            if (found)
                return TrimBlanks(value);
        }
    }
}

const char* clIniFile::ReadString(const char* section, const char* key, const char* defaultValue) {
    const char* value = FindValue(section, key);
    return value != nullptr ? value : defaultValue;
}

int32_t clIniFile::ReadInteger(const char* section, const char* key, int32_t defaultValue) {
    char* value = FindValue(section, key);
    if (value == nullptr)
        return defaultValue;
    // Decimal digits after optional white space and sign; out of range values
    // stop at the limits.
    if (IsUtf16())
        return static_cast<int32_t>(std::wcstol(reinterpret_cast<wchar_t*>(value), nullptr, 10));
    // The default serves only a missing or blank value: "12ab" gives 12 and "abc" gives 0.
    return static_cast<int32_t>(std::strtol(value, nullptr, 10));
}

bool clIniFile::ReadBool(const char* section, const char* key, bool defaultValue) {
    char* value = FindValue(section, key);
    if (value == nullptr)
        return defaultValue;
    if (IsUtf16())
        return SameTextIgnoringCase(reinterpret_cast<const wchar_t*>(value), "true");
    // Any value other than "true" gives false, also "1" or "yes", and also when the default is
    // true.
    return SameTextIgnoringCase(value, "true");
}
