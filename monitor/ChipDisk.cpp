/*
 * Decodes a GPIO value into button bits through a pin table that the derived class owns.
 * SetButtonMap supplies the table, MapIniValue binds pins, ApplyButtonMap sets the starting value,
 * and ReadButtons is then polled. The last GPIO value is kept between reads and stands in when a
 * read fails.
 */
#include "monitor/ChipDisk.h"

#include <cstring>

clChipDisk::clChipDisk() : lastGpio(0), gpioNameLength(0), entries(nullptr), entryCount(0) {}

clChipDisk::~clChipDisk() = default;

const char* clChipDisk::GpioName(int32_t) {
    return nullptr;
}

bool clChipDisk::ReadGpio(uint16_t*) {
    return false;
}

const char* clChipDisk::ChipName() {
    return nullptr;
}

const char* clChipDisk::IniFileName() {
    return nullptr;
}

void clChipDisk::AfterButtonRead() {}

// Only the pointer is kept, so the table must live as long as this object.
void clChipDisk::SetButtonMap(ButtonMapEntry* table, int32_t count, int32_t nameLength) {
    entries = table;
    entryCount = table != nullptr ? count : 0;
    gpioNameLength = nameLength;
}

const ButtonMapEntry* clChipDisk::Entry(int32_t index) const {
    return HasPin(index) ? &entries[index - 1] : nullptr;
}

ButtonMapEntry* clChipDisk::MutableEntry(int32_t index) {
    return HasPin(index) ? &entries[index - 1] : nullptr;
}

// Pins count from 1, so the 0 that GpioIndex returns for "not found" is rejected here.
bool clChipDisk::HasPin(int32_t index) const {
    return entries != nullptr && index >= 1 && index <= entryCount;
}

int32_t clChipDisk::GpioIndex(const char* text) {
    if (text == nullptr || gpioNameLength <= 0)
        return 0;
    for (int32_t index = 1; index <= entryCount; ++index) {
        const char* name = GpioName(index);
        if (name != nullptr && std::strncmp(name, text, static_cast<size_t>(gpioNameLength)) == 0)
            return index;
    }
    return 0;
}

uint16_t clChipDisk::MapIniValue(const char* text, uint16_t buttonBit) {
    // The exact length is required because GpioIndex compares only a prefix: with length 5,
    // "GPIO10" would otherwise bind GPIO1.
    if (text == nullptr || gpioNameLength <= 0 ||
        std::strlen(text) != static_cast<size_t>(gpioNameLength))
        return 0;
    int32_t index = GpioIndex(text);
    ButtonMapEntry* entry = MutableEntry(index);
    if (entry == nullptr)
        return 0;
    entry->state = EntryMapped;
    entry->buttonBit = buttonBit;
    return static_cast<uint16_t>(1u << (index - 1));
}

int32_t clChipDisk::MappedCount() const {
    int32_t count = 0;
    for (int32_t i = 0; entries != nullptr && i < entryCount; ++i) {
        if (entries[i].state == EntryMapped)
            ++count;
    }
    return count;
}

uint16_t clChipDisk::IdleGpioValue() {
    uint16_t value = 0;
    for (int32_t i = 0; entries != nullptr && i < entryCount; ++i) {
        const ButtonMapEntry& entry = entries[i];
        // A pin pressed at level 0 idles high, so its mask bits are set; other pins idle at 0. A
        // failed first read then shows no press.
        if (entry.state == EntryMapped && entry.mask != 0 && entry.expected == 0)
            value = static_cast<uint16_t>(value | entry.mask);
    }
    lastGpio = value;
    return value;
}

void clChipDisk::ApplyButtonMap() {
    IdleGpioValue();
    AfterButtonRead();
}

bool clChipDisk::UpdateGpio() {
    uint16_t value = 0;
    if (!ReadGpio(&value))
        return false;
    lastGpio = value;
    return true;
}

uint16_t clChipDisk::ReadButtons() {
    if (entries == nullptr || MappedCount() == 0)
        return 0;
    // A failed read is ignored: the previous value is decoded again, so a press under way
    // continues.
    UpdateGpio();
    uint16_t buttons = 0;
    for (int32_t i = 0; i < entryCount; ++i) {
        const ButtonMapEntry& entry = entries[i];
        // Without the mask test, an entry with mask 0 and expected 0 would always read as pressed.
        if (entry.state == EntryMapped && entry.mask != 0 &&
            (lastGpio & entry.mask) == entry.expected)
            buttons = static_cast<uint16_t>(buttons | entry.buttonBit);
    }
    return buttons;
}
