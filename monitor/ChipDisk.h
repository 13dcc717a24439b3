// A disk behind a bridge chip whose GPIO pins carry push buttons: it wraps
// the device tree's disk, reads the chip's GPIO value with a chip-specific
// command and turns it into button bits through the button map, one entry per
// pin. The chip classes name the pins, read the GPIO value and set the
// default masks; the per-chip INI binds pins to buttons.
#pragma once

#include <cstdint>

#include "library/disks/FunctionDisk.h"

struct ButtonMapEntry {
    uint8_t state;      // 0 reports no button, 1 mapped
    uint16_t mask;      // the bits of the GPIO value that belong to the pin
    uint16_t expected;  // (GPIO value AND mask) when pressed
    uint16_t buttonBit; // 1 << (button number - 1)
};

class clChipDisk : public clFunctionDisk {
public:
    static constexpr uint8_t EntryUnmapped = 0;
    static constexpr uint8_t EntryMapped = 1;

    clChipDisk();
    ~clChipDisk() override;

    // Name of pin 1..n, or null.
    virtual const char* GpioName(int32_t index);
    virtual bool ReadGpio(uint16_t* value);
    virtual const char* ChipName();
    virtual const char* IniFileName();
    // Binds the pin the INI value names to the button bit; the pin's own bit
    // (1 << (index - 1)), or 0 when nothing was bound.
    virtual uint16_t MapIniValue(const char* text, uint16_t buttonBit);
    // Called after configuration and after every reported press.
    virtual void AfterButtonRead();

    // The first pin whose name equals the text's first GPIO-name-length
    // bytes, or 0.
    int32_t GpioIndex(const char* text);
    int32_t MappedCount() const;
    // The GPIO value with every mapped button released; becomes the last value.
    uint16_t IdleGpioValue();
    void ApplyButtonMap();
    // ReadGpio; the last value stays on failure.
    bool UpdateGpio();
    // The button bits of every mapped pin that reads pressed; 0 without any
    // mapped pin (the chip is then not asked).
    uint16_t ReadButtons();

    uint16_t LastGpioValue() const { return lastGpio; }
    int32_t GpioNameLength() const { return gpioNameLength; }
    int32_t EntryCount() const { return entryCount; }
    // Entry of pin 1..n, or null.
    const ButtonMapEntry* Entry(int32_t index) const;

protected:
    // The chip class's own table of `count` entries.
    void SetButtonMap(ButtonMapEntry* table, int32_t count, int32_t nameLength);
    ButtonMapEntry* MutableEntry(int32_t index);

private:
    bool HasPin(int32_t index) const;

    uint16_t lastGpio;
    int32_t gpioNameLength;
    ButtonMapEntry* entries;
    int32_t entryCount;
};
