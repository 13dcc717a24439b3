// Chip disks of a bridge in front of an ATA disk: the vendor ATA command goes
// through the wrapped disk's ATA helper.
#pragma once

#include "monitor/ChipDisk.h"

class clChipDiskAta : public clChipDisk {
public:
    clChipDiskAta();
    ~clChipDiskAta() override;

    // The wrapped disk's ATA helper; null without a wrapped disk.
    clAta* AtaHelper() override;
};

// The QK20336 on the ATA side: two pins, high when pressed.
class clChipDiskAtaQk20336 : public clChipDiskAta {
public:
    static constexpr int32_t PinCount = 2;

    clChipDiskAtaQk20336();
    ~clChipDiskAtaQk20336() override;

    const char* GpioName(int32_t index) override;
    bool ReadGpio(uint16_t* value) override;
    const char* ChipName() override;
    const char* IniFileName() override;
    // One GPIO read whose value is dropped.
    void AfterButtonRead() override;
    // Default masks and levels; every pin unmapped.
    virtual void InitButtonMap();

private:
    ButtonMapEntry table[PinCount];
};
