/*
 * Loads byte sequences from temporary files into a clTextBuffer and checks its encoding, its lines
 * and their position in the text block. LoadInto performs the order the buffer needs: reserve the
 * block, fill it, set the length, split. AnsiLines and WideLines then copy the lines out for
 * comparison, and ExpectSoundLines checks the layout that holds for any input, random bytes
 * included. Reloading one buffer must leave nothing of the earlier text or encoding.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/files/FileObject.h"
#include "library/files/TextBuffer.h"
#include "tests/library/files/TempFolder.h"

namespace {

// Loads a file the way the INI reader does: size, one read of the whole file
// into the text block, split. Returns the text block.
char* LoadInto(clTextBuffer& buffer, const std::string& path) {
    // Uses EXPECT throughout because ASSERT needs a function that returns void. The returned block
    // belongs to the buffer and is not freed by the caller.
    clWinFile file;
    EXPECT_TRUE(file.SetPath(path.c_str()));
    uint32_t size = static_cast<uint32_t>(file.Size());
    char* block = buffer.ReserveText(size);
    EXPECT_NE(block, nullptr);
    uint32_t read = 0;
    EXPECT_EQ(file.Read(0, block, size, &read), FILE_OK);
    // The length comes from the bytes actually read, not from the size asked for.
    buffer.SetTextLength(read);
    EXPECT_TRUE(buffer.SplitLines());
    return block;
}

// Copies each line up to its zero byte, so it relies on the terminator that ExpectSoundLines
// checks.
std::vector<std::string> AnsiLines(const clTextBuffer& buffer) {
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < buffer.LineCount(); ++i)
        lines.emplace_back(buffer.Line(i));
    return lines;
}

// Valid only when the encoding is UTF-16, because the stored bytes are reinterpreted as wide
// characters.
std::vector<std::wstring> WideLines(const clTextBuffer& buffer) {
    std::vector<std::wstring> lines;
    for (uint32_t i = 0; i < buffer.LineCount(); ++i)
        lines.emplace_back(reinterpret_cast<const wchar_t*>(buffer.Line(i)));
    return lines;
}

// Every line lies inside the loaded text, in ascending order, is a non-empty
// run of non-zero units as long as its entry says, and ends in a zero unit.
void ExpectSoundLines(const clTextBuffer& buffer, const char* block) {
    size_t unit = buffer.Encoding() == clTextBuffer::ENCODING_UTF16 ? 2 : 1;
    const char* end = block + buffer.TextLength();
    const char* previous = block;
    for (uint32_t i = 0; i < buffer.LineCount(); ++i) {
        const char* line = buffer.Line(i);
        uint32_t length = buffer.LineLength(i);
        ASSERT_GE(line, previous);
        ASSERT_GT(length, 0u);
        // The last line may end exactly at the end of the text. Its terminator then lies just past
        // the text length, so the block needs room for a zero unit there.
        ASSERT_LE(line + length * unit, end);
        for (uint32_t k = 0; k < length; ++k) {
            uint16_t value = unit == 2 ? reinterpret_cast<const uint16_t*>(line)[k]
                                       : static_cast<uint8_t>(line[k]);
            ASSERT_NE(value, 0) << "line " << i;
        }
        const char* after = line + length * unit;
        ASSERT_EQ(after[0], 0);
        // A UTF-16 terminator is two zero bytes; the first alone could be the low half of a
        // character such as U+0100.
        if (unit == 2) {
            ASSERT_EQ(after[1], 0);
        }
        // The next line may not start before this terminator, which rules out overlapping lines.
        previous = after;
    }
    // Asking for the line one past the last gives null.
    EXPECT_EQ(buffer.Line(buffer.LineCount()), nullptr);
}

} // namespace

// CR, LF and 0x1A each end a line, and a run of them leaves no empty lines, while lines of blanks
// are kept. The FE FF mark and a single FF are not taken as a UTF-16 mark, so those bytes stay in
// the ANSI text. Some literals are split in two because a hex escape would swallow following
// letters such as "cd" or "ab".
TEST(TextBuffer, AnsiFilesSplitAtEveryLineEnd) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"crlf", "a\r\n\r\nbc", {"a", "bc"}},
        {"lf and cr", "x\ny\rz\n", {"x", "y", "z"}},
        {"eof char",
         "ab\x1a"
         "cd\x1a",
         {"ab", "cd"}},
        {"only line ends", "\r\n\n\r\x1a\r\n", {}},
        {"empty", "", {}},
        {"big-endian mark",
         "\xFE\xFF"
         "ab",
         {"\xFE\xFF"
          "ab"}},
        {"one stray FF", "\xFF", {"\xFF"}},
        {"blank lines kept", "  \r\n\t\r\n", {"  ", "\t"}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        clTextBuffer buffer;
        std::string path = folder.Write("ansi.txt", c.bytes);
        char* block = LoadInto(buffer, path);
        EXPECT_EQ(buffer.Encoding(), clTextBuffer::ENCODING_ANSI) << c.name;
        EXPECT_EQ(AnsiLines(buffer), c.lines) << c.name;
        ExpectSoundLines(buffer, block);
    }
}

// Line ends are matched by whole units: U+0A0D and U+0D0A contain the bytes of CR and LF but do
// not split the line. The FF FE mark is not part of the first line, and a leftover odd byte at the
// end is dropped. A file holding just the mark is still UTF-16, with no lines.
TEST(TextBuffer, Utf16FilesSplitIntoWideLines) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::wstring> lines;
    } cases[] = {
        {"crlf", TempFolder::Utf16(L"x\r\nyz"), {L"x", L"yz"}},
        {"all line ends", TempFolder::Utf16(L"\r\na\x1a\x1a b\n\rc\r\n"), {L"a", L" b", L"c"}},
        {"wide units", TempFolder::Utf16(L"\x0141\x0a0d\x0d0a"), {L"\x0141\x0a0d\x0d0a"}},
        {"odd length", TempFolder::Utf16(L"ab\ncd") + "e", {L"ab", L"cd"}},
        {"mark only", TempFolder::Utf16(L""), {}},
        {"mark and one byte", TempFolder::Utf16(L"") + "x", {}},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        clTextBuffer buffer;
        char* block = LoadInto(buffer, folder.Write("wide.txt", c.bytes));
        EXPECT_EQ(buffer.Encoding(), clTextBuffer::ENCODING_UTF16) << c.name;
        EXPECT_EQ(WideLines(buffer), c.lines) << c.name;
        ExpectSoundLines(buffer, block);
    }
}

TEST(TextBuffer, ShorterReloadKeepsNothingOfTheLongerText) {
    TempFolder folder;
    clTextBuffer buffer;
    char* first = LoadInto(buffer, folder.Write("a.txt", "first line is long\r\nsecond\r\nthird"));
    // Three lines first, so stale line entries would be visible after the one-line reload.
    ASSERT_EQ(buffer.LineCount(), 3u);

    char* second = LoadInto(buffer, folder.Write("b.txt", "xy"));
    EXPECT_EQ(second, first); // the block is reused
    EXPECT_EQ(AnsiLines(buffer), std::vector<std::string>{"xy"});
    ExpectSoundLines(buffer, second);

    // A wide text after an ANSI one, and back.
    LoadInto(buffer, folder.Write("c.txt", TempFolder::Utf16(L"q")));
    EXPECT_EQ(WideLines(buffer), std::vector<std::wstring>{L"q"});
    // A lone line end gives no lines, and the encoding must return to ANSI although the previous
    // text was wide.
    LoadInto(buffer, folder.Write("d.txt", "\n"));
    EXPECT_EQ(buffer.LineCount(), 0u);
    EXPECT_EQ(buffer.Encoding(), clTextBuffer::ENCODING_ANSI);
}

TEST(TextBuffer, BadInputStaysInBounds) {
    TempFolder folder;
    // Three megabytes without a line end, to make a single line far longer than an ordinary one.
    std::string longLine(3 * 1024 * 1024, 'x');
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"random", TempFolder::RandomBytes(64 * 1024, 1)},
        {"random wide", "\xFF\xFE" + TempFolder::RandomBytes(64 * 1024 + 1, 2)},
        {"long line", longLine},
        {"long wide line", TempFolder::Utf16(std::wstring(1024 * 1024, L'y'))},
    };
    for (const Case& c : cases) {
        clTextBuffer buffer;
        char* block = LoadInto(buffer, folder.Write("bad.bin", c.bytes));
        ExpectSoundLines(buffer, block);
    }
    // The long line's length must be reported in full, and the short line after it must still be
    // found.
    clTextBuffer buffer;
    LoadInto(buffer, folder.Write("long.txt", longLine + "\nz"));
    ASSERT_EQ(buffer.LineCount(), 2u);
    EXPECT_EQ(buffer.LineLength(0), longLine.size());
    EXPECT_STREQ(buffer.Line(1), "z");
}

TEST(TextBuffer, LengthNeverExceedsTheBlock) {
    clTextBuffer buffer;
    EXPECT_TRUE(buffer.SplitLines()); // nothing loaded
    EXPECT_EQ(buffer.LineCount(), 0u);
    // Only four of the five characters are copied, so the block holds "ab\nc". The length of 1000
    // is cut to the reserved 4, and splitting gives "ab" and "c".
    char* block = buffer.ReserveText(4);
    ASSERT_NE(block, nullptr);
    std::memcpy(block, "ab\ncd", 4);
    buffer.SetTextLength(1000);
    EXPECT_EQ(buffer.TextLength(), 4u);
    ASSERT_TRUE(buffer.SplitLines());
    EXPECT_EQ(AnsiLines(buffer), (std::vector<std::string>{"ab", "c"}));
    // A size that cannot be reserved gives null and resets the text length to 0, so the old text
    // no longer counts as loaded.
    EXPECT_EQ(buffer.ReserveText(0xFFFFFFFFu), nullptr);
    EXPECT_EQ(buffer.TextLength(), 0u);
}
