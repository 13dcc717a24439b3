/*
 * Reads a bridge's two button pins with the vendor ATA command, sent through the wrapped disk's
 * helper. The constructor fills the pin table and hands it to the base class, which does the
 * decoding through ReadGpio.
 */
#include "monitor/ChipDiskAta.h"

#include <cstring>

#include "monitor/BridgeCommands.h"

namespace {

// Must equal the length of each pin name, since MapIniValue accepts no other length.
constexpr int32_t PinNameLength = 5;
const char* const PinNames[clChipDiskAtaQk20336::PinCount] = {"GPIO1", "GPIO2"};
// A GPIO value of 0x10 thus means that only GPIO2 is high.
constexpr uint16_t PinMasks[clChipDiskAtaQk20336::PinCount] = {0x01, 0x10};

} // namespace

// clChipDiskAta

clChipDiskAta::clChipDiskAta() = default;

clChipDiskAta::~clChipDiskAta() = default;

clAta* clChipDiskAta::AtaHelper() {
    // Looked up on each call, so a dropped link or a device that is no clDisk gives null.
    auto* disk = dynamic_cast<clDisk*>(UnderlyingDevice());
    return disk != nullptr ? disk->AtaHelper() : nullptr;
}

// clChipDiskAtaQk20336

clChipDiskAtaQk20336::clChipDiskAtaQk20336() : table{} {
    InitButtonMap();
}

clChipDiskAtaQk20336::~clChipDiskAtaQk20336() = default;

void clChipDiskAtaQk20336::InitButtonMap() {
    std::memset(table, 0, sizeof table);
    for (int32_t i = 0; i < PinCount; ++i) {
        table[i].mask = PinMasks[i];
        // Expected equals the mask, which makes a pin pressed when high. The cleared state leaves
        // it unmapped until MapIniValue binds it.
        table[i].expected = PinMasks[i];
    }
    SetButtonMap(table, PinCount, PinNameLength);
}

const char* clChipDiskAtaQk20336::GpioName(int32_t index) {
    return index >= 1 && index <= PinCount ? PinNames[index - 1] : nullptr;
}

bool clChipDiskAtaQk20336::ReadGpio(uint16_t* value) {
    clAta* helper = AtaHelper();
    uint8_t gpio = 0;
    if (value == nullptr || helper == nullptr || !ReadGpioAta(helper, &gpio))
        return false;
    *value = gpio;
    return true;
}

const char* clChipDiskAtaQk20336::ChipName() {
    return "Norvane QK20336";
}

const char* clChipDiskAtaQk20336::IniFileName() {
    return "QK20336.INI";
}

void clChipDiskAtaQk20336::AfterButtonRead() {
    clAta* helper = AtaHelper();
    uint8_t dropped = 0;
    if (helper != nullptr)
        ReadGpioAta(helper, &dropped);
}
