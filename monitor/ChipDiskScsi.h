// Chip disks of a bridge that the disk is reached through over USB: the
// vendor commands go as SCSI commands through the wrapped disk's transport.
// The QK2033X class stands for a bridge of the family whose model is not
// known: no pins, no INI, no GPIO read.
#pragma once

#include "monitor/ChipDisk.h"

class clChipDiskScsi : public clChipDisk {
public:
    clChipDiskScsi();
    ~clChipDiskScsi() override;

    // The wrapped disk's SCSI transport; null without a wrapped disk.
    clScsi* ScsiTransport() override;
};

class clChipDiskScsiQk2033X : public clChipDiskScsi {
public:
    clChipDiskScsiQk2033X();
    ~clChipDiskScsiQk2033X() override;

    // With the chip's GPIO gate in state 2, follows the chip's GPIO flag.
    void OnIdle() override;
    // Asks the chip for its GPIO gate and, when it has one, for the flag.
    void CheckGpioAccess();

    uint16_t ChipId() const { return chipId; }
    uint8_t GpioState() const { return gpioState; }
    bool GpioReadAllowed() const { return gpioReadAllowed; }

protected:
    uint16_t chipId;
    uint8_t gpioState;
    bool gpioReadAllowed;
};

// The QK20336: two pins, high when pressed.
class clChipDiskScsiQk20336 : public clChipDiskScsiQk2033X {
public:
    static constexpr int32_t PinCount = 2;

    clChipDiskScsiQk20336();
    ~clChipDiskScsiQk20336() override;

    const char* GpioName(int32_t index) override;
    bool ReadGpio(uint16_t* value) override;
    const char* ChipName() override;
    const char* IniFileName() override;
    // One GPIO read whose value is dropped.
    void AfterButtonRead() override;
    virtual void InitButtonMap();
    // Chip id from the INQUIRY data, the chip information, the GPIO gate.
    virtual bool IdentifyChip();

    // Keeps the values of the chip-information block; its chip id becomes
    // the chip id.
    bool LoadChipInfo();

    uint16_t InfoValue() const { return infoValue; }
    uint8_t InfoByte6() const { return infoByte6; }
    uint8_t InfoByte7() const { return infoByte7; }
    uint32_t ModelCode() const { return modelCode; }

private:
    ButtonMapEntry table[PinCount];
    uint16_t infoValue;
    uint8_t infoByte6;
    uint8_t infoByte7;
    uint32_t modelCode;
};

// The QK20338 (and the QK20329, QK20335, QK20337, QK20339 that answer like
// it): three pins, low when pressed unless the INI says otherwise.
class clChipDiskScsiQk20338 : public clChipDiskScsiQk2033X {
public:
    static constexpr int32_t PinCount = 3;

    clChipDiskScsiQk20338();
    ~clChipDiskScsiQk20338() override;

    const char* GpioName(int32_t index) override;
    bool ReadGpio(uint16_t* value) override;
    const char* ChipName() override;
    const char* IniFileName() override;
    // A pin name followed by "_LOW" or "_HIGH", which also sets the level.
    uint16_t MapIniValue(const char* text, uint16_t buttonBit) override;
    virtual void InitButtonMap();
    // Chip id from the INQUIRY data, else the revision byte.
    virtual bool IdentifyChip();

    uint8_t Revision() const { return revision; }

private:
    ButtonMapEntry table[PinCount];
    uint8_t revision;
};
