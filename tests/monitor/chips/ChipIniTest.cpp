/*
 * Checks how button bindings get from an INI file into a chip disk's pin table. Most tests write a
 * file into a temporary folder, load it with LoadChipIniFrom and compare the bound pins; the last
 * one uses LoadChipIni, which looks in the program's own folder. A result of 1 means that the file
 * was there, not that it bound a button: an empty file also gives 1. Button_1, Button_2 and
 * Button_3 stand for the bits 1, 2 and 4.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "library/util/TextHelpers.h"
#include "monitor/ChipDiskAta.h"
#include "monitor/ChipDiskScsi.h"
#include "monitor/ChipIni.h"

namespace {

// A fresh folder below the temporary folder, removed with its files.
class TempFolder {
public:
    // The process ID keeps test programs running side by side apart, the counter several folders
    // within one process.
    TempFolder() {
        char base[MAX_PATH] = {};
        GetTempPathA(sizeof base, base);
        static int counter = 0;
        // GetTempPathA ends its path with a backslash, and this name ends with one too, so file
        // names can be appended directly.
        path_ = std::string(base) + "vexo_chip_ini_" + std::to_string(GetCurrentProcessId()) + "_" +
                std::to_string(++counter) + "\\";
        CreateDirectoryA(path_.c_str(), nullptr);
    }
    // Files and inner folders go first, because RemoveDirectoryA refuses a folder that is not
    // empty. Create content through Write and MakeFolder, or it will stay behind.
    ~TempFolder() {
        for (const std::string& file : files_)
            DeleteFileA(file.c_str());
        for (const std::string& folder : folders_)
            RemoveDirectoryA(folder.c_str());
        RemoveDirectoryA(path_.c_str());
    }
    const std::string& Path() const { return path_; }
    // Binary mode keeps the line ends as given, so a case with a bare \n really tests that form.
    // The stream closes on return, before a test loads the file.
    void Write(const std::string& name, const std::string& content) {
        std::string file = path_ + name;
        std::ofstream out(file, std::ios::binary);
        out << content;
        files_.push_back(file);
    }
    void MakeFolder(const std::string& name) {
        std::string folder = path_ + name;
        CreateDirectoryA(folder.c_str(), nullptr);
        folders_.push_back(folder);
    }

private:
    std::string path_;
    std::vector<std::string> files_;
    std::vector<std::string> folders_;
};

// The expected state of one bound pin; pins count from 1, and expected is the level when pressed.
struct Binding {
    int32_t pin;
    uint16_t buttonBit;
    uint16_t expected;
};

// The count catches pins bound beyond the listed ones, which the loop would not look at.
void ExpectBindings(const clChipDisk& chip, const std::vector<Binding>& bindings) {
    EXPECT_EQ(chip.MappedCount(), static_cast<int32_t>(bindings.size()));
    for (const Binding& b : bindings) {
        SCOPED_TRACE(b.pin);
        const ButtonMapEntry* entry = chip.Entry(b.pin);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->state, 1);
        EXPECT_EQ(entry->buttonBit, b.buttonBit);
        EXPECT_EQ(entry->expected, b.expected);
    }
}

// The file's key order decides nothing here but the key numbers do: when Button_1 and Button_2
// both name GPIO1, the pin ends with bit 2. Keys are read up to Button_2, blanks and tabs around a
// value are dropped, and a value the chip does not know leaves its button unbound.
TEST(ChipIni, Qk20336Files) {
    struct Case {
        const char* name;
        const char* content;
        std::vector<Binding> bindings;
    } cases[] = {
        {"one button on the second pin", "[Button]\r\nButton_1=GPIO2\r\n", {{2, 1, 0x01}}},
        {"two buttons", "[Button]\nButton_1=GPIO1\nButton_2=GPIO2\n", {{1, 1, 0x02}, {2, 2, 0x01}}},
        {"blanks and a tab after the value",
         "[Button]\r\nButton_1 = GPIO1  \t\r\n",
         {{1, 1, 0x02}}},
        {"other letter case", "[Button]\r\nButton_1=gpio1\r\n", {}},
        {"two keys naming one pin",
         "[Button]\r\nButton_1=GPIO1\r\nButton_2=GPIO1\r\n",
         {{1, 2, 0x02}}},
        {"a third button is not read", "[Button]\r\nButton_3=GPIO1\r\n", {}},
        {"empty value", "[Button]\r\nButton_1=\r\nButton_2=GPIO2\r\n", {{2, 2, 0x01}}},
        {"other section", "[Buttons]\r\nButton_1=GPIO1\r\n", {}},
        {"key of the next section", "[Button]\r\n[Other]\r\nButton_1=GPIO1\r\n", {}},
        {"QK20338 form", "[Button]\r\nButton_1=GPIO1_LOW\r\n", {}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.Write("QK20336.INI", c.content);
        clChipDiskScsiQk20336 chip;
        // Expected for each row, also for those that bind nothing.
        EXPECT_EQ(LoadChipIniFrom(&chip, folder.Path().c_str(), chip.IniFileName()), 1);
        ExpectBindings(chip, c.bindings);
        // Compared by count alone, as the ATA class has other masks for the same pin names.
        clChipDiskAtaQk20336 ata;
        LoadChipIniFrom(&ata, folder.Path().c_str(), ata.IniFileName());
        EXPECT_EQ(ata.MappedCount(), chip.MappedCount());
    }
}

// The suffix gives the pressed level, so GPIO2_HIGH expects its mask 0x04 and the _LOW pins expect
// 0. When two keys name GPIO1, Button_2 replaces both the bit and the level that Button_1 set.
TEST(ChipIni, Qk20338Files) {
    struct Case {
        const char* name;
        const char* content;
        std::vector<Binding> bindings;
    } cases[] = {
        {"three buttons",
         "[Button]\r\nButton_1=GPIO0_LOW\r\nButton_2=GPIO1_LOW\r\nButton_3=GPIO2_HIGH\r\n",
         {{1, 1, 0}, {2, 2, 0}, {3, 4, 0x04}}},
        {"lower-case suffix", "[Button]\r\nButton_1=GPIO0_low\r\n", {}},
        {"pin name alone", "[Button]\r\nButton_1=GPIO0\r\n", {}},
        {"last key names the level",
         "[Button]\r\nButton_1=GPIO1_HIGH\r\nButton_2=GPIO1_LOW\r\n",
         {{2, 2, 0}}},
        {"fourth key not read", "[Button]\r\nButton_4=GPIO0_LOW\r\n", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        folder.Write("QK20338.INI", c.content);
        clChipDiskScsiQk20338 chip;
        EXPECT_EQ(LoadChipIniFrom(&chip, folder.Path().c_str(), chip.IniFileName()), 1);
        ExpectBindings(chip, c.bindings);
    }
}

// A chip without its own file gets the result 0 and stays unbound, even with another chip's file
// in the same folder.
TEST(ChipIni, ChipKeepsNoButtonsWithoutItsFile) {
    TempFolder folder;
    folder.Write("QK20338.INI", "[Button]\r\nButton_1=GPIO1\r\n"); // another chip's file
    // A folder bearing the file's name must not pass for the file.
    folder.MakeFolder("QK20336.INI");
    clChipDiskScsiQk20336 chip;
    EXPECT_EQ(LoadChipIniFrom(&chip, folder.Path().c_str(), "QK20336.INI"), 0);
    EXPECT_EQ(chip.MappedCount(), 0);

    TempFolder empty;
    EXPECT_EQ(LoadChipIniFrom(&chip, empty.Path().c_str(), "QK20336.INI"), 0);
    clChipDiskScsiQk2033X unknown;
    // The unknown model has no INI name, so this passes null as the file name.
    EXPECT_EQ(LoadChipIniFrom(&unknown, folder.Path().c_str(), unknown.IniFileName()), 0);
    EXPECT_EQ(LoadChipIniFrom(&unknown, folder.Path().c_str(), ""), 0);
    EXPECT_EQ(LoadChipIniFrom(nullptr, folder.Path().c_str(), "QK20338.INI"), 0);
}

TEST(ChipIni, FileBesideTheProgram) {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string expected(exe);
    // Cuts after the last backslash and keeps it, the form ProgramFolder returns.
    expected.erase(expected.rfind('\\') + 1);
    char* folder = ProgramFolder();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(std::string(folder), expected);
    // The text belongs to the caller, who gives it back with FreeBlock.
    FreeBlock(folder);

    std::string file = expected + "QK20336.INI";
    {
        // The inner block closes the stream, so the content is on disk before LoadChipIni opens
        // the file.
        std::ofstream out(file, std::ios::binary);
        out << "[Button]\r\nButton_1=GPIO2\r\n";
    }
    clChipDiskScsiQk20336 chip;
    int32_t result = LoadChipIni(&chip, chip.IniFileName());
    // Removed before the result is checked, so a failed check leaves no file beside the program
    // for later tests.
    DeleteFileA(file.c_str());
    EXPECT_EQ(result, 1);
    ExpectBindings(chip, {{2, 1, 0x01}});
    EXPECT_EQ(LoadChipIni(&chip, nullptr), 0);
    EXPECT_EQ(LoadChipIni(nullptr, "QK20336.INI"), 0);
}

} // namespace
