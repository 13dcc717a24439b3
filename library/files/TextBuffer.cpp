/*
 * Holds a file's text in one block and cuts it into lines in place. The caller reserves the block,
 * fills it, sets the length that was read and calls SplitLines, which detects the encoding and
 * builds a table of pointers into the block. The entries are therefore good only as long as the
 * block and its content stay; after ReserveText or ReleaseText the text must be split again before
 * lines are used. Both blocks are kept for reuse when large enough.
 */
#include "library/files/TextBuffer.h"

#include <cstring>

#include "library/util/TextHelpers.h"

namespace {

// Blocks come from AllocZeroed, which takes a signed 32-bit size.
constexpr uint32_t kMaxBlock = INT32_MAX;

template <typename Unit> bool IsLineEnd(Unit unit) {
    // Unit 26 ends only its line, not the file: text after it becomes further lines.
    return unit == Unit(10) || unit == Unit(13) || unit == Unit(26);
}

// Non-zero units from `at` on, within `count`.
template <typename Unit> uint32_t RunLength(const Unit* units, uint32_t at, uint32_t count) {
    uint32_t end = at;
    while (end < count && units[end] != 0)
        ++end;
    return end - at;
}

} // namespace

clTextBuffer::clTextBuffer()
    : text(nullptr), textCapacity(0), lineTable(nullptr), lineTableCapacity(0), lineCount(0),
      textLength(0), encoding(ENCODING_ANSI) {}

clTextBuffer::~clTextBuffer() {
    ReleaseLineTable();
    ReleaseText();
}

uint32_t clTextBuffer::EntrySize() const {
    return sizeof(LineEntry);
}

LineEntry* clTextBuffer::EntryAt(uint32_t index) const {
    return reinterpret_cast<LineEntry*>(lineTable + static_cast<size_t>(index) * EntrySize());
}

void clTextBuffer::SetEntry(char* line, uint32_t length, uint32_t index) {
    if (index >= lineCount)
        return;
    LineEntry* entry = EntryAt(index);
    entry->line = line;
    entry->length = length;
}

char* clTextBuffer::Line(uint32_t index) const {
    return index < lineCount ? EntryAt(index)->line : nullptr;
}

uint32_t clTextBuffer::LineLength(uint32_t index) const {
    return index < lineCount ? EntryAt(index)->length : 0;
}

char* clTextBuffer::ReserveText(uint32_t n) {
    if (text != nullptr && textCapacity >= n)
        return text;
    ReleaseText();
    // Two spare zero bytes beyond the capacity hold the terminator of the last
    // line, also a UTF-16 one.
    if (n > kMaxBlock - 2)
        return nullptr;
    // For n = 7 the block has 9 bytes, but textCapacity stays 7, so SetTextLength never lets the
    // text reach into the spare ones.
    text = static_cast<char*>(AllocZeroed(static_cast<int32_t>(n + 2)));
    if (text != nullptr)
        textCapacity = n;
    return text;
}

void clTextBuffer::ReleaseText() {
    FreeBlock(text);
    text = nullptr;
    textCapacity = 0;
    textLength = 0;
}

bool clTextBuffer::ReserveLineTable(uint32_t n) {
    uint64_t bytes = static_cast<uint64_t>(n) * EntrySize();
    // Three lines need 24 bytes. Zero lines need none, so no block is requested for an empty text.
    if (bytes > lineTableCapacity) {
        ReleaseLineTable();
        if (bytes > kMaxBlock)
            return false;
        lineTable = static_cast<uint8_t*>(AllocZeroed(static_cast<int32_t>(bytes)));
        if (lineTable == nullptr)
            return false;
        lineTableCapacity = static_cast<uint32_t>(bytes);
    } else if (lineTableCapacity > 0) {
        // Clears entries of an earlier split, whose pointers may no longer fit the text.
        std::memset(lineTable, 0, lineTableCapacity);
    }
    return true;
}

void clTextBuffer::ReleaseLineTable() {
    FreeBlock(lineTable);
    lineTable = nullptr;
    lineTableCapacity = 0;
    lineCount = 0;
}

void clTextBuffer::SetTextLength(uint32_t n) {
    // The limit keeps the terminator that SplitUnits writes behind the text inside the block.
    textLength = n < textCapacity ? n : textCapacity;
}

void clTextBuffer::DetectEncoding() {
    encoding = ENCODING_ANSI;
    if (text != nullptr && textLength > 1 && static_cast<uint8_t>(text[0]) == 0xFF &&
        static_cast<uint8_t>(text[1]) == 0xFE)
        encoding = ENCODING_UTF16;
}

bool clTextBuffer::SplitLines() {
    DetectEncoding();
    if (text == nullptr)
        return SplitUnits(static_cast<char*>(nullptr), 0);
    if (encoding == ENCODING_ANSI)
        return SplitUnits(text, textLength);
    // The mark is no part of a line; an odd last byte belongs to no unit.
    return SplitUnits(reinterpret_cast<uint16_t*>(text + 2), (textLength - 2) / 2);
}

// Turns line ends into zeros, counts the runs of non-zero units, then stores one entry for each
// run. The units "a", 13, 10, 13, 10, "b", "c" give two lines: "a" at 0 with length 1 and "bc" at
// 5 with length 2. A zero already in the text also separates lines.
template <typename Unit> bool clTextBuffer::SplitUnits(Unit* units, uint32_t count) {
    if (units != nullptr) {
        // Ends the last line, and keeps anything left in a reused block out of it.
        units[count] = 0;
        for (uint32_t i = 0; i < count; ++i) {
            if (IsLineEnd(units[i]))
                units[i] = 0;
        }
    }
    uint32_t lines = 0;
    for (uint32_t at = 0; at < count;) {
        uint32_t run = RunLength(units, at, count);
        lines += run > 0 ? 1 : 0;
        // At a zero unit the run is 0, and the step of 1 keeps the loop moving.
        at += run > 0 ? run : 1;
    }
    if (!ReserveLineTable(lines)) {
        ReleaseLineTable();
        return false;
    }
    // Must be set before the entries are stored, because SetEntry ignores an index at or above
    // lineCount.
    lineCount = lines;
    uint32_t index = 0;
    for (uint32_t at = 0; at < count;) {
        uint32_t run = RunLength(units, at, count);
        if (run > 0)
            SetEntry(reinterpret_cast<char*>(units + at), run, index++);
        at += run > 0 ? run : 1;
    }
    return true;
}
