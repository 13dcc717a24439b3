/*
 * Writes small INI files into a temporary folder, loads them through clWinIniFile and compares the
 * answers of ReadString, ReadInteger, ReadBool and FindSection with expected values. Table-driven
 * tests hand their bytes and lookups to ExpectLookups, while the others call the reader directly
 * to cover reloads, failed loads and UTF-16 files. kNone is passed as the default, so getting that
 * pointer back means the key gave no value. An unloaded reader answers with defaults, and a later
 * Load replaces what the earlier one held, even when it fails.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <climits>
#include <string>

#include "library/files/FileObject.h"
#include "library/files/IniFile.h"
#include "tests/library/files/TempFolder.h"

namespace {

// Several tests compare this pointer itself, not its text, to tell the default from a value found
// in the file, so the same constant must be used for the argument and the expectation.
const char* const kNone = "<default>";

// A null section or key is a valid entry and goes to the reader unchanged.
struct Lookup {
    const char* section;
    const char* key;
    const char* value; // kNone: the default comes back
};

// A chip INI as shipped, with what later code asks of it.
const char kChipIni[] = "[Button]\r\n"
                        "Button_1 = GPIO4  \t\r\n"
                        "button_10=GPIO5\r\n"
                        "BUTTON_2\t=\tGPIO2_HIGH\t \r\n"
                        "Button_3\r\n"
                        "Button_3 x = y\r\n"
                        "Formula = a=b = c\r\n"
                        "Empty=\r\n"
                        "Empty=later\r\n"
                        "Blank =  \t \r\n"
                        "Note=GPIO4 ; pin\r\n"
                        "   \t  \r\n"
                        "\tIndented  =  v  \r\n"
                        "[ \r\n"
                        "Key==double\r\n"
                        "[Other] trailing text\r\n"
                        "Button_1=other\r\n"
                        "[Button]\r\n"
                        "Button_5=never seen\r\n";

// Names match without regard to case but in full, so "Butto" and "Button_" find nothing. The value
// starts after the first '=', which makes "Key==double" give "=double", and blanks around it are
// trimmed. A key ends at its first blank: "Button_3 x = y" answers Button_3 with "y", while the
// earlier "Button_3" line without '=' is passed over. The first matching key decides, so "Empty="
// gives the default although "Empty=later" follows. The first matching section decides too, which
// leaves Button_5 in the second [Button] unreachable.
const Lookup kChipLookups[] = {
    {"Button", "Button_1", "GPIO4"},
    {"Button", "button_1", "GPIO4"},
    {"BUTTON", "Button_10", "GPIO5"},
    {"Button", "Button_2", "GPIO2_HIGH"},
    {"Button", "Button_3", "y"},
    {"Button", "Formula", "a=b = c"},
    {"Button", "Empty", kNone},
    {"Button", "Blank", kNone},
    {"Button", "Note", "GPIO4 ; pin"},
    {"Button", "Indented", "v"},
    {"Button", "Key", "=double"},
    {"Button", "Button", kNone},
    {"Button", "Button_5", kNone},
    {"Button", "Button_", kNone},
    {"Button", "", kNone},
    {"Button", nullptr, kNone},
    {"Other", "Button_1", "other"},
    {"other", "BUTTON_1", "other"},
    {"Missing", "Button_1", kNone},
    {"Butto", "Button_1", kNone},
    {"Button]", "Button_1", kNone},
    {nullptr, "Button_1", kNone},
};

// googletest builds a new fixture object for each test, so every test starts with its own empty
// folder, which is removed when the test ends.
class IniFileTest : public ::testing::Test {
protected:
    // Loads the bytes as a file and checks every lookup, twice.
    void ExpectLookups(const std::string& bytes, const Lookup* lookups, size_t count) {
        clWinIniFile ini;
        // A failed ASSERT leaves only this helper, not the calling test, so a loop over cases goes
        // on with its next case.
        ASSERT_EQ(ini.Load(folder.Write("test.ini", bytes).c_str()), FILE_OK);
        // The second pass asks the same loaded reader again, so a lookup that changed the text in
        // a way that alters later answers would fail here.
        for (int pass = 0; pass < 2; ++pass) {
            for (size_t i = 0; i < count; ++i) {
                const Lookup& l = lookups[i];
                const char* value = ini.ReadString(l.section, l.key, kNone);
                EXPECT_STREQ(value, l.value)
                    << (l.section ? l.section : "<null>") << "/" << (l.key ? l.key : "<null>");
            }
        }
    }

    TempFolder folder;
};

// Going through unsigned char zero-extends each byte: 0xFF becomes 0x00FF, where a signed char
// would turn into 0xFFFF.
std::wstring Widen(const char* text) {
    std::wstring wide;
    for (; *text; ++text)
        wide += static_cast<wchar_t>(static_cast<unsigned char>(*text));
    return wide;
}

} // namespace

TEST_F(IniFileTest, ChipIni) {
    ExpectLookups(kChipIni, kChipLookups, sizeof kChipLookups / sizeof kChipLookups[0]);
}

// The lookups must give the same answers whether lines end in CR LF, LF, CR or the 0x1A character.
TEST_F(IniFileTest, ChipIniWithOtherLineEnds) {
    std::string lf, cr, eof;
    for (const char* c = kChipIni; *c; ++c) {
        // Dropping CR first leaves one LF per line end, which the variants then replace one for
        // one: "a\r\nb" becomes "a\nb", "a\rb" and "a", 0x1A, "b".
        if (*c == '\r')
            continue;
        lf += *c;
        cr += *c == '\n' ? '\r' : *c;
        eof += *c == '\n' ? '\x1a' : *c;
    }
    for (const std::string& bytes : {lf, cr, eof})
        ExpectLookups(bytes, kChipLookups, sizeof kChipLookups / sizeof kChipLookups[0]);
}

// A header counts only when '[' is the first character of the line and a ']' follows; text after
// the ']' is ignored. An indented header opens no section but still ends the current one, while a
// lone '[' does neither. Keys above the first header belong to no section, and "[]" is a section
// whose name is the empty string.
TEST_F(IniFileTest, SectionRules) {
    struct Case {
        const char* name;
        const char* bytes;
        Lookup lookup;
    } cases[] = {
        {"indented header", "  [Button]\r\nButton_1=GPIO1\r\n", {"Button", "Button_1", kNone}},
        {"tab before header", "\t[Button]\nButton_1=GPIO1\n", {"Button", "Button_1", kNone}},
        {"text after header", "[Button]; chip\nButton_1=GPIO1\n", {"Button", "Button_1", "GPIO1"}},
        {"indented header ends section",
         "[Button]\n  [Next]\nButton_1=GPIO1\n",
         {"Button", "Button_1", kNone}},
        {"bracket alone does not",
         "[Button]\n[\nButton_1=GPIO1\n",
         {"Button", "Button_1", "GPIO1"}},
        {"key before any section", "Button_1=GPIO1\n[Button]\n", {"Button", "Button_1", kNone}},
        {"empty section name", "[]\nA=1\n", {"", "A", "1"}},
        {"unclosed header", "[Button\nButton_1=GPIO1\n", {"Button", "Button_1", kNone}},
        {"no line end at the end", "[Button]\nButton_1=GPIO1", {"Button", "Button_1", "GPIO1"}},
    };
    for (const Case& c : cases) {
        // Adds the case name to failures reported inside ExpectLookups, which knows only the
        // section and key.
        SCOPED_TRACE(c.name);
        ExpectLookups(c.bytes, &c.lookup, 1);
    }
}

// For a UTF-16 file the names are still passed as ANSI, but the returned char pointer addresses
// wide text and must be cast before use. The default comes back unconverted, as the narrow pointer
// that was passed in.
TEST_F(IniFileTest, Utf16FileAnswersWithWideTexts) {
    std::wstring wide = Widen(kChipIni);
    clWinIniFile ini;
    ASSERT_EQ(ini.Load(folder.Write("wide.ini", TempFolder::Utf16(wide)).c_str()), FILE_OK);
    for (const Lookup& l : kChipLookups) {
        const char* value = ini.ReadString(l.section, l.key, kNone);
        if (l.value == kNone) {
            EXPECT_EQ(value, kNone) << l.key;
        } else {
            // Must stop the test here: the cast below would otherwise read the narrow default text
            // as wide characters.
            ASSERT_NE(value, kNone) << l.key;
            EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(value)), Widen(l.value));
        }
    }
    // A unit beyond one byte never stands for an ANSI character, whatever its
    // low byte is (U+0142 ends in 0x42, 'B').
    ASSERT_EQ(
        ini.Load(folder
                     .Write("wide2.ini", TempFolder::Utf16(L"[\x0142utton]\r\n\x0142utton_1=x\r\n"
                                                           L"[Button]\r\n\x0142utton_1=y\r\n"))
                     .c_str()),
        FILE_OK);
    // Both near matches must fail: the first section differs from "Button" in its first character,
    // and inside the real [Button] the key does.
    EXPECT_EQ(ini.ReadString("Button", "Button_1", kNone), kNone);
    // The result is a zero-based line position: the first header is 0, its key is 1 and [Button]
    // is 2.
    EXPECT_EQ(ini.FindSection("Button"), 2);
}

TEST_F(IniFileTest, IntegersAndTruthValues) {
    clWinIniFile ini;
    ASSERT_EQ(ini.Load(folder
                           .Write("values.ini", "[V]\n"
                                                "neg = -12abc\n"
                                                "word = x\n"
                                                "big = 99999999999\n"
                                                "plus = +7\n"
                                                "t1 = TRUE\n"
                                                "t2 = True\n"
                                                "f1 = 1\n"
                                                "f2 = yes\n"
                                                "f3 = true1\n")
                           .c_str()),
              FILE_OK);
    // Digits are read up to the first other character, so "-12abc" gives -12. A value too large
    // for 32 bits is capped at INT32_MAX. A key that exists without a number gives 0, and the
    // default 55 is left for a missing key.
    struct IntCase {
        const char* key;
        int32_t value;
    } ints[] = {{"neg", -12}, {"word", 0}, {"big", INT32_MAX}, {"plus", 7}, {"missing", 55}};
    for (const IntCase& c : ints)
        EXPECT_EQ(ini.ReadInteger("V", c.key, 55), c.value) << c.key;
    struct BoolCase {
        const char* key;
        bool value;
    } bools[] = {{"t1", true}, {"t2", true}, {"f1", false}, {"f2", false}, {"f3", false}};
    // The default is the opposite of the expected result, so an answer that merely echoes the
    // default fails. Only the whole word "true", in any case, counts as true; "1", "yes" and
    // "true1" are false.
    for (const BoolCase& c : bools)
        EXPECT_EQ(ini.ReadBool("V", c.key, !c.value), c.value) << c.key;
    EXPECT_TRUE(ini.ReadBool("V", "missing", true));
    EXPECT_FALSE(ini.ReadBool("V", "missing", false));

    // Loads a UTF-16 file into the same reader, so numbers and truth values must now be parsed
    // from wide text, with the same rules.
    ASSERT_EQ(ini.Load(folder
                           .Write("wide.ini", TempFolder::Utf16(L"[V]\r\nn= -42x\r\nt=tRuE\r\n"
                                                                L"f=truth\r\n"))
                           .c_str()),
              FILE_OK);
    EXPECT_EQ(ini.ReadInteger("V", "n", 0), -42);
    EXPECT_TRUE(ini.ReadBool("V", "t", false));
    EXPECT_FALSE(ini.ReadBool("V", "f", true));
}

TEST_F(IniFileTest, MissingEmptyAndUnloaded) {
    // A reader that was never loaded must answer too: -1 for a section, the caller's default for
    // values.
    clWinIniFile fresh;
    EXPECT_EQ(fresh.FindSection("Button"), -1);
    EXPECT_EQ(fresh.ReadString("Button", "Button_1", kNone), kNone);
    EXPECT_EQ(fresh.ReadInteger("Button", "Button_1", 3), 3);

    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"missing", folder.PathOf("missing.ini")},
        {"empty", folder.Write("empty.ini", "")},
        {"null path", ""},
    };
    // Each case first loads a full file and proves it readable, so content left over from that
    // load would show up after the second one. clWinIniFile reports a missing file, an empty file
    // and a null path as FILE_OK with nothing in it.
    for (const Case& c : cases) {
        clWinIniFile ini;
        ASSERT_EQ(ini.Load(folder.Write("full.ini", kChipIni).c_str()), FILE_OK);
        ASSERT_STREQ(ini.ReadString("Button", "Button_1", kNone), "GPIO4");
        EXPECT_EQ(ini.Load(c.path.empty() ? nullptr : c.path.c_str()), FILE_OK) << c.name;
        EXPECT_EQ(ini.FindSection("Button"), -1) << c.name;
        EXPECT_EQ(ini.ReadString("Button", "Button_1", kNone), kNone) << c.name;
    }

    // The base class fails even though full.ini exists, written by the loop above. RefusingIni,
    // further down, derives from the same base and can load because it overrides CreateFileObject.
    clIniFile plain;
    EXPECT_EQ(plain.Load(folder.PathOf("full.ini").c_str()), FILE_LOAD_FAILED);
    EXPECT_EQ(plain.ReadString("Button", "Button_1", kNone), kNone);
}

TEST_F(IniFileTest, ShorterReloadKeepsNothingOfTheLongerFile) {
    clWinIniFile ini;
    ASSERT_EQ(ini.Load(folder.Write("a.ini", kChipIni).c_str()), FILE_OK);
    // The new text is much shorter and has no final line end, so a reader that ran past its end,
    // or kept old line entries, would still find Button_1 or [Other].
    ASSERT_EQ(ini.Load(folder.Write("b.ini", "[Button]\nButton_9=z").c_str()), FILE_OK);
    EXPECT_STREQ(ini.ReadString("Button", "Button_9", kNone), "z");
    EXPECT_EQ(ini.ReadString("Button", "Button_1", kNone), kNone);
    EXPECT_EQ(ini.ReadString("Other", "Button_1", kNone), kNone);
}

TEST_F(IniFileTest, FileThatDisappearsBetweenCalls) {
    clWinIniFile ini;
    std::string path = folder.Write("gone.ini", kChipIni);
    ASSERT_EQ(ini.Load(path.c_str()), FILE_OK);
    ASSERT_STREQ(ini.ReadString("Button", "Button_1", kNone), "GPIO4");
    ASSERT_TRUE(DeleteFileA(path.c_str())); // no handle stays open after Load
    // The same path now names no file, which counts as success but must drop the values read
    // before.
    EXPECT_EQ(ini.Load(path.c_str()), FILE_OK);
    EXPECT_EQ(ini.ReadString("Button", "Button_1", kNone), kNone);
}

TEST_F(IniFileTest, FailedLoadLeavesNothingStale) {
    // A reader whose file object refuses every read.
    class RefusingFile : public clFile {
    public:
        // Claims content, so the failure has to come from the read and not from an empty file.
        uint64_t Size() override { return 100; }
        int32_t ReadAt(uint64_t, void*, uint32_t, uint32_t* read) override {
            *read = 0;
            return FILE_READ_FAILED;
        }
    };
    class RefusingIni : public clIniFile {
    public:
        // Switched between two loads of one reader, so the first succeeds and the second meets the
        // failing file.
        bool refuse = false;
        clFile* CreateFileObject() override {
            // The two new expressions have unrelated pointer types; casting one to clFile* gives
            // the conditional a common type.
            return refuse ? static_cast<clFile*>(new RefusingFile) : new clWinFile;
        }
    };
    RefusingIni ini;
    ASSERT_EQ(ini.Load(folder.Write("a.ini", kChipIni).c_str()), FILE_OK);
    ini.refuse = true;
    EXPECT_EQ(ini.Load(folder.PathOf("a.ini").c_str()), FILE_READ_FAILED);
    EXPECT_EQ(ini.ReadString("Button", "Button_1", kNone), kNone);
}

TEST_F(IniFileTest, BadInputNeverReadsOutOfBounds) {
    // Must outlive the cases and stay unchanged, because one of them keeps its c_str() pointer as
    // the expected value.
    std::string longValue(2 * 1024 * 1024, 'v');
    struct Case {
        const char* name;
        std::string bytes;
        const char* button1; // expected value of Button/Button_1, or kNone
    } cases[] = {
        {"random bytes", TempFolder::RandomBytes(256 * 1024, 7), nullptr},
        {"random after header", "[Button]\n" + TempFolder::RandomBytes(256 * 1024, 8), nullptr},
        {"random wide", "\xFF\xFE" + TempFolder::RandomBytes(128 * 1024 + 1, 9), nullptr},
        {"odd wide length", TempFolder::Utf16(L"[Button]\r\nButton_1=GPIO1") + "\x41", "GPIO1"},
        {"long value", "[Button]\nButton_1=" + longValue + "\n", longValue.c_str()},
        {"long line without =", "[Button]\nButton_1 " + longValue + "\nButton_1=x\n", "x"},
        {"long section name", "[" + longValue + "]\nButton_1=x\n", kNone},
        {"zero bytes in lines", std::string("[Button]\0\nButton_1\0=x\nButton_1=y", 32), "y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clWinIniFile ini;
        ASSERT_EQ(ini.Load(folder.Write("bad.ini", c.bytes).c_str()), FILE_OK);
        const char* value = ini.ReadString("Button", "Button_1", kNone);
        if (c.button1 == nullptr)
            continue; // only that it ran within bounds
        // The leading FF FE mark decides how the answer is compared, except for kNone, which comes
        // back narrow even from a wide file.
        bool wide = c.bytes.compare(0, 2, "\xFF\xFE") == 0;
        if (wide && c.button1 != kNone)
            EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(value)), Widen(c.button1));
        else
            EXPECT_STREQ(value, c.button1);
        // Overlong names are passed as section and key as well; the results are dropped because
        // the calls only have to return.
        ini.ReadInteger(longValue.c_str(), "Button_1", 0);
        ini.ReadBool("Button", longValue.c_str(), false);
    }
}
