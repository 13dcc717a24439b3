// The whole content of a small text file in one block, split in place into a
// table of zero-terminated lines. ANSI, or UTF-16 little-endian marked by the
// bytes FF FE; CR, LF and 0x1A end lines; empty lines are dropped.
#pragma once

#include <cstdint>

struct LineEntry {
    char* line;      // first unit of the line inside the text block
    uint32_t length; // in units: bytes for ANSI, 16-bit units for UTF-16
};
static_assert(sizeof(LineEntry) == 8, "a line entry is 8 bytes");

class clTextBuffer {
public:
    static constexpr uint8_t ENCODING_ANSI = 0;
    static constexpr uint8_t ENCODING_UTF16 = 1;

    clTextBuffer();

    // Bytes of one line-table entry.
    virtual uint32_t EntrySize() const;
    // Stores entry `index` when it is below LineCount.
    virtual void SetEntry(char* line, uint32_t length, uint32_t index);
    virtual ~clTextBuffer();
    // Line `index` as a zero-terminated text in the buffer's encoding, or null
    // beyond the last line. Valid until the buffer is reloaded or re-split.
    virtual char* Line(uint32_t index) const;

    // Units in line `index` as split; 0 beyond the last line.
    uint32_t LineLength(uint32_t index) const;

    // A block for n bytes of text, reused when large enough; null when the heap
    // has no block (the buffer then has none).
    char* ReserveText(uint32_t n);
    void ReleaseText();
    bool ReserveLineTable(uint32_t n);
    void ReleaseLineTable();

    // Bytes loaded into the text block; never more than its capacity.
    void SetTextLength(uint32_t n);
    uint32_t TextLength() const { return textLength; }

    void DetectEncoding();
    // false only when the line table cannot be had.
    bool SplitLines();

    uint32_t LineCount() const { return lineCount; }
    uint8_t Encoding() const { return encoding; }

    clTextBuffer(const clTextBuffer&) = delete;
    clTextBuffer& operator=(const clTextBuffer&) = delete;

private:
    template <typename Unit> bool SplitUnits(Unit* units, uint32_t count);
    LineEntry* EntryAt(uint32_t index) const;

    char* text;
    uint32_t textCapacity;
    uint8_t* lineTable;
    uint32_t lineTableCapacity;
    uint32_t lineCount;
    uint32_t textLength;
    uint8_t encoding;
};
