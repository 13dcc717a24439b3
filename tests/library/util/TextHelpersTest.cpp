/*
 * Pins down the exact edge behaviour of the block, byte and blank-trimming helpers: who frees
 * what, what null and negative input give, and which bytes are written. The scratch block is one
 * shared buffer that outlives a call, so its test releases it at the start and the end. The
 * trimming helpers work in place and return pointers into the caller's text, so those tests need
 * writable buffers and check the buffer as well as the result.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "library/util/TextHelpers.h"

TEST(HeapBlocks, ZeroFilledAndOwnedByCaller) {
    unsigned char* block = static_cast<unsigned char*>(AllocZeroed(64));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0);
    FreeBlock(block);
    // Freeing null is allowed, so callers need no check of their own.
    FreeBlock(nullptr);
    EXPECT_EQ(AllocZeroed(-1), nullptr);

    char* copy = DuplicateText("abc");
    ASSERT_NE(copy, nullptr);
    EXPECT_STREQ(copy, "abc");
    FreeBlock(copy);
    EXPECT_EQ(DuplicateText(nullptr), nullptr);
}

TEST(ScratchBlock, GrowsOnlyWhenTooSmall) {
    // Drops a block that earlier code may have left, as its size would upset the numbers below.
    ReleaseScratch();
    char* block = ScratchBuffer(2048);
    ASSERT_NE(block, nullptr);
    // 2048 / 256 is 8, and the size is always one step further: 9 * 256 = 2304.
    EXPECT_EQ(ScratchSize(), 2304);
    // Marks every byte, so the checks below can tell cleared bytes from untouched ones.
    std::memset(block, 'x', 2304);
    EXPECT_EQ(ScratchBuffer(100), block);
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(block[99], 0);
    EXPECT_EQ(block[100], 'x'); // beyond the request the old bytes stay
    // A request equal to the current size still fits, although rounding 2304 afresh would give
    // 2560.
    EXPECT_EQ(ScratchBuffer(2304), block);
    EXPECT_EQ(ScratchSize(), 2304);
    char* bigger = ScratchBuffer(2305);
    ASSERT_NE(bigger, nullptr);
    EXPECT_EQ(ScratchSize(), 2560);
    // The last byte of the new block is 0 too, beyond the 2305 bytes requested.
    EXPECT_EQ(bigger[2559], 0);

    EXPECT_EQ(ScratchBuffer(-1), nullptr); // never a negative clear
    ReleaseScratch();
    EXPECT_EQ(ScratchSize(), 0);
    EXPECT_NE(ScratchBuffer(0), nullptr); // a block even for 0 bytes
    EXPECT_EQ(ScratchSize(), 256);
    ReleaseScratch();
}

TEST(ScratchBlock, RoundsToTheNextMultipleOf256) {
    // An exact multiple also moves up, so 256 gives 512. INT32_MAX - 255 is the largest multiple
    // of 256 that fits; a request of that size or more would need 2^31, so it gives 0, as a
    // negative one does.
    struct Case {
        int32_t n, size;
    } cases[] = {{0, 256},
                 {255, 256},
                 {256, 512},
                 {511, 512},
                 {2048, 2304},
                 {INT32_MAX - 256, INT32_MAX - 255},
                 {INT32_MAX - 255, 0},
                 {INT32_MAX, 0},
                 {-5, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(RoundScratchSize(c.n), c.size) << c.n;
}

TEST(Bytes, SwapAndSum) {
    const unsigned char bigEndian512[4] = {0x00, 0x00, 0x02, 0x00};
    uint32_t raw;
    // On a little-endian machine these bytes load as 0x00020000, which swaps to 0x00000200, or
    // 512.
    std::memcpy(&raw, bigEndian512, 4);
    EXPECT_EQ(SwapBytes32(raw), 512u);
    EXPECT_EQ(SwapBytes32(0x12345678u), 0x78563412u);

    unsigned char identify[512] = {};
    for (int i = 0; i < 511; ++i)
        identify[i] = static_cast<unsigned char>(i * 7);
    // Picks the last byte so that the sum wraps to 0. The first 511 bytes add up to 7 modulo 256,
    // so the last one becomes 0xF9.
    identify[511] = static_cast<unsigned char>(0x100 - ByteSum(identify, 511));
    EXPECT_EQ(ByteSum(identify, 512), 0);
    EXPECT_EQ(ByteSum(identify, 0), 0);
    // A negative count reads nothing, and neither does a null pointer, whatever its count.
    EXPECT_EQ(ByteSum(identify, -3), 0);
    EXPECT_EQ(ByteSum(nullptr, 4), 0);
}

TEST(Blanks, TrimAndSkip) {
    // input, TrimBlanks result (null as "<null>"), the text left in place
    struct Case {
        const char* input;
        const char* trimmed;
        const char* rightCut;
    } cases[] = {
        {"ab  ", "ab", "ab"},
        {"a  ", "a", "a"},
        {"a", "a", "a"},
        {"   ", "<null>", ""},
        {"", "<null>", ""},
        {"  x = 1  ", "x = 1", "  x = 1"},
        {"\t value", "value", "\t value"},
        {"\t ", "<null>", ""},
        {"a\t \t", "a", "a"},
    };
    for (const Case& c : cases) {
        // Trimming writes zeros into the text, so each case works on its own copy of the literal.
        std::string buffer = c.input;
        char* text = &buffer[0];
        char* trimmed = TrimBlanks(text);
        EXPECT_EQ(trimmed ? std::string(trimmed) : "<null>", c.trimmed) << c.input;
        // Only the right end is cut in place. Leading blanks stay in the buffer and are merely
        // skipped by the returned pointer.
        EXPECT_STREQ(text, c.rightCut) << c.input;
        if (trimmed != nullptr) {
            EXPECT_TRUE(trimmed >= text && trimmed < text + buffer.size());
        }
    }
    std::string buffer = "  x = 1  ";
    TrimBlanks(&buffer[0]);
    // Both trailing blanks, at 7 and 8, are overwritten, not just the first one after the text.
    EXPECT_EQ(buffer[7], 0);
    EXPECT_EQ(buffer[8], 0);

    EXPECT_EQ(SkipBlanks(static_cast<const char*>(nullptr)), nullptr);
    EXPECT_EQ(TrimRight(nullptr), nullptr);
    EXPECT_EQ(TrimBlanks(nullptr), nullptr);
}

TEST(Blanks, WideTwins) {
    wchar_t text[] = L"\t  key = v \t ";
    wchar_t* trimmed = TrimBlanksW(text);
    ASSERT_NE(trimmed, nullptr);
    EXPECT_EQ(std::wstring(trimmed), L"key = v");
    wchar_t blanks[] = L" \t ";
    EXPECT_EQ(TrimBlanksW(blanks), nullptr);
    // Text made only of blanks is cut down to nothing in the buffer, even though the result is
    // null.
    EXPECT_EQ(blanks[0], 0);
    EXPECT_EQ(SkipBlanksW(L"\t\x0141"), std::wstring(L"\x0141"));
    EXPECT_EQ(TrimRightW(nullptr), nullptr);
}

TEST(Blanks, TrimmedLengthAndUnderscores) {
    // Only trailing spaces are left out here. A tab counts as text, so "A\t" has length 2, while
    // TrimBlanks would cut it.
    struct Case {
        const char* text;
        int32_t length;
    } cases[] = {{"AB  ", 2}, {"A   ", 1}, {"A\t", 2}, {"    ", 0}, {"", 0}, {nullptr, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(TrimmedLength(c.text), c.length) << (c.text ? c.text : "<null>");

    char id[32] = {};
    const char* product = "DISK 01   ";
    int32_t n = TrimmedLength(product);
    // n is 7, so the trailing spaces are not turned into underscores. The terminator comes from
    // the zeroed id array.
    CopyBlanksAsUnderscores(id, product, n);
    EXPECT_STREQ(id, "DISK_01");
    // The filler shows where writing stops: the fourth byte must still be '#'.
    std::memset(id, '#', sizeof id);
    CopyBlanksAsUnderscores(id, "a b", 3);
    EXPECT_EQ(std::string(id, 4), "a_b#"); // no terminator written
}
