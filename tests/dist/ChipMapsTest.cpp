// The chip maps of the installable folder, read by the monitor's chip classes:
// every pin of each chip is a button of its own, in pin order.
#include "tests/backup/integration/support/ProgramRunner.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "monitor/ChipDiskAta.h"
#include "monitor/ChipDiskScsi.h"
#include "monitor/ChipIni.h"

namespace {

// The installable folder as an ANSI path with its closing backslash.
std::string DistFolderA() {
    std::string folder;
    for (wchar_t c : vexotest::DistFolder())
        folder += static_cast<char>(c);
    return folder + "\\";
}

TEST(ChipMaps, EveryPinIsAButtonOfItsOwn) {
    struct Pin {
        int32_t index;
        uint16_t buttonBit;
        uint16_t expected; // the reading of the pin while its button is down
    };
    struct Case {
        const char* name;
        std::unique_ptr<clChipDisk> chip;
        std::vector<Pin> pins;
    };
    Case cases[3];
    cases[0] = {"QK20336 over USB",
                std::make_unique<clChipDiskScsiQk20336>(),
                {{1, 1, 0x02}, {2, 2, 0x01}}};
    cases[1] = {
        "QK20336 over ATA", std::make_unique<clChipDiskAtaQk20336>(), {{1, 1, 0x01}, {2, 2, 0x10}}};
    cases[2] = {"QK20338, pressed when low",
                std::make_unique<clChipDiskScsiQk20338>(),
                {{1, 1, 0}, {2, 2, 0}, {3, 4, 0}}};
    const std::string folder = DistFolderA();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(LoadChipIniFrom(c.chip.get(), folder.c_str(), c.chip->IniFileName()), 1);
        EXPECT_EQ(c.chip->MappedCount(), c.chip->EntryCount());
        for (const Pin& pin : c.pins) {
            SCOPED_TRACE(pin.index);
            const ButtonMapEntry* entry = c.chip->Entry(pin.index);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->state, 1);
            EXPECT_EQ(entry->buttonBit, pin.buttonBit);
            EXPECT_EQ(entry->expected, pin.expected);
        }
    }
}

} // namespace
