/*
 * Supplies zero-filled heap blocks, one reusable scratch block and small text and byte functions.
 * The blank-trimming functions for both character widths share the templates below. ScratchBuffer
 * keeps its block between calls and replaces it only when a larger one is needed.
 */
#include "library/util/TextHelpers.h"

#include <cstdlib>
#include <cstring>

namespace {

char* scratchBlock = nullptr;
int32_t scratchSize = 0;

template <typename Unit> bool IsBlank(Unit unit) {
    return unit == Unit(' ') || unit == Unit('\t');
}

template <typename Unit> Unit* SkipBlanksOf(Unit* text) {
    if (text == nullptr)
        return nullptr;
    while (IsBlank(*text))
        ++text;
    return *text != 0 ? text : nullptr;
}

// Cuts in place, so a text of nothing but blanks is already emptied when null is returned.
template <typename Unit> Unit* TrimRightOf(Unit* text) {
    if (text == nullptr)
        return nullptr;
    size_t length = 0;
    while (text[length] != 0)
        ++length;
    while (length > 0 && IsBlank(text[length - 1]))
        text[--length] = 0;
    return length > 0 ? text : nullptr;
}

} // namespace

void* AllocZeroed(int32_t n) {
    if (n < 0)
        return nullptr;
    // A request for 0 bytes still gets a block of its own.
    return std::calloc(n > 0 ? static_cast<size_t>(n) : 1, 1);
}

void FreeBlock(void* block) {
    std::free(block);
}

char* ScratchBuffer(int32_t n) {
    if (n < 0)
        return nullptr;
    // Only the first n bytes are cleared on reuse; beyond them, older contents may remain.
    if (scratchBlock != nullptr && n <= scratchSize) {
        std::memset(scratchBlock, 0, static_cast<size_t>(n));
        return scratchBlock;
    }
    // The old block goes before the new one is requested, so its text is lost even if the request
    // fails.
    ReleaseScratch();
    int32_t size = RoundScratchSize(n);
    if (size == 0)
        return nullptr;
    scratchBlock = static_cast<char*>(AllocZeroed(size));
    if (scratchBlock != nullptr)
        scratchSize = size;
    return scratchBlock;
}

void ReleaseScratch() {
    FreeBlock(scratchBlock);
    scratchBlock = nullptr;
    scratchSize = 0;
}

int32_t ScratchSize() {
    return scratchSize;
}

int32_t RoundScratchSize(int32_t n) {
    if (n < 0 || n > INT32_MAX - 256)
        return 0;
    // Rounds strictly upward, which leaves at least one spare byte: 0 gives 256, 255 gives 256,
    // 256 gives 512. The limit above keeps the result within 32 bits.
    return ((n >> 8) + 1) << 8;
}

uint32_t SwapBytes32(uint32_t value) {
    // Reverses the byte order: 0x12345678 becomes 0x78563412.
    return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
           (value << 24);
}

uint8_t ByteSum(const void* bytes, int32_t n) {
    if (bytes == nullptr)
        return 0;
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    uint8_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum = static_cast<uint8_t>(sum + at[i]);
    return sum;
}

const char* SkipBlanks(const char* text) {
    return SkipBlanksOf(text);
}
char* SkipBlanks(char* text) {
    return SkipBlanksOf(text);
}
const wchar_t* SkipBlanksW(const wchar_t* text) {
    return SkipBlanksOf(text);
}
wchar_t* SkipBlanksW(wchar_t* text) {
    return SkipBlanksOf(text);
}

char* TrimRight(char* text) {
    return TrimRightOf(text);
}
wchar_t* TrimRightW(wchar_t* text) {
    return TrimRightOf(text);
}

char* TrimBlanks(char* text) {
    // The result may point past the start of the text, so it must not be given to FreeBlock in
    // place of the original pointer. A null from the first step passes through the second.
    return SkipBlanks(TrimRight(text));
}
wchar_t* TrimBlanksW(wchar_t* text) {
    return SkipBlanksW(TrimRightW(text));
}

char* DuplicateText(const char* text) {
    if (text == nullptr)
        return nullptr;
    size_t length = std::strlen(text);
    if (length >= static_cast<size_t>(INT32_MAX))
        return nullptr;
    // The extra zeroed byte is the terminator, which the copy below leaves alone.
    char* copy = static_cast<char*>(AllocZeroed(static_cast<int32_t>(length + 1)));
    if (copy != nullptr)
        std::memcpy(copy, text, length);
    return copy;
}

int32_t TrimmedLength(const char* text) {
    if (text == nullptr)
        return 0;
    int32_t length = 0;
    for (int32_t i = 0; text[i] != 0; ++i) {
        // Only spaces are dropped, so a tab counts as text: "a b  " gives 3.
        if (text[i] != ' ')
            length = i + 1;
    }
    return length;
}

void CopyBlanksAsUnderscores(char* destination, const char* source, int32_t n) {
    if (destination == nullptr || source == nullptr)
        return;
    // Does not stop at a terminator; the source must have n readable bytes.
    for (int32_t i = 0; i < n; ++i)
        destination[i] = source[i] == ' ' ? '_' : source[i];
}
