// ATA command set of a disk: every command as an 8-byte register image on top
// of three register-level transfers that a platform class implements; the
// IDENTIFY DEVICE data with its checks and what it tells (versions, transfer
// modes, addressing, capacity); the security and SMART commands; and a SMART
// attribute table that a disk's idle tick may poll.
#pragma once

#include <windows.h>
#include <ntdddisk.h>

#include <cstddef>
#include <cstdint>

#include "library/objects/VexoObject.h"

static_assert(sizeof(IDEREGS) == 8, "ATA register image");
static_assert(offsetof(IDEREGS, bDriveHeadReg) == 5, "ATA register image");
static_assert(offsetof(IDEREGS, bCommandReg) == 6, "ATA register image");

class clAtaSmart;

class clAta : public clVexoObject {
public:
    static constexpr int32_t IdentifySize = 512;
    static constexpr int IdentifyAttempts = 3;

    clAta();
    ~clAta() override;

    virtual uint64_t ReadNativeMaxAddress();
    virtual bool Identify(void* buffer);
    virtual void ComputeCapacity();
    virtual void AtaReserved6();
    virtual bool SecurityCommand(uint8_t command, void* data);
    virtual bool SecurityUnlock(void* data);
    virtual bool SecuritySetPassword(void* data);
    virtual bool SecurityDisablePassword(void* data);
    virtual bool SecurityFreezeLock();
    virtual bool SecurityErasePrepare();
    virtual bool SecurityEraseUnit(void* data);
    virtual bool SmartEnable();
    virtual bool SmartDisable();
    virtual bool SmartCommand(uint8_t feature, uint8_t count, void* data);
    // (returned LBA mid << 8) | returned LBA high: 0x4FC2 when no threshold is
    // exceeded, 0xF42C when one is; 0 when the command fails.
    virtual uint16_t SmartReturnStatus();
    virtual bool SmartReadThresholds(void* data);
    virtual bool SmartReadData(void* data);
    virtual bool SmartSaveAttributes();
    virtual bool SmartAutosaveOff();
    virtual bool SmartAutosaveOn();
    // Register-level transfers; all fail here. outRegs receives the returned
    // registers when given.
    virtual bool NonDataTransfer(IDEREGS* regs, IDEREGS* outRegs);
    virtual bool DataInTransfer(IDEREGS* regs, void* buffer);
    virtual bool DataOutTransfer(IDEREGS* regs, void* buffer);
    virtual int32_t AtaReserved26();
    virtual int32_t AtaReserved27();
    virtual int32_t AtaReserved28();

    // Reads, checks and parses the identify data, up to three times. On
    // failure the helper stays as it was.
    bool IdentifyDevice();
    // Serial, model and firmware texts within 0x20..0x7A (or 0), and the
    // checksum when byte 510 holds the signature 0xA5.
    static bool ValidateIdentify(const uint8_t* block);

    // A register image with device 0xA0 and the given registers.
    static IDEREGS MakeRegs(uint8_t command, uint8_t features = 0, uint8_t count = 0,
                            uint8_t lbaMid = 0, uint8_t lbaHigh = 0);

    uint8_t AtaMajorVersion() const { return ataMajorVersion; }
    uint8_t HighestUdmaMode() const { return highestUdmaMode; }
    uint8_t SelectedUdmaMode() const { return selectedUdmaMode; }
    const uint8_t* IdentifyData() const { return identifyData; }
    uint8_t Addressing() const { return addressing; }
    uint8_t HpaFlag() const { return hpaFlag; }
    uint64_t IdentifySectorCount() const { return identifySectorCount; }
    uint64_t Capacity() const { return capacity; }
    clAtaSmart* SmartTable() const { return smartTable; }
    // Hands a SMART table to the helper, which deletes it (and any previous one).
    void SetSmartTable(clAtaSmart* table);

protected:
    uint16_t IdentifyWord(int word) const;

private:
    void ParseIdentify();

    uint8_t ataMajorVersion;
    uint8_t highestUdmaMode;
    uint8_t selectedUdmaMode;
    uint8_t* identifyData;
    uint8_t addressing;
    uint8_t hpaFlag;
    uint64_t identifySectorCount;
    uint64_t capacity;
    clAtaSmart* smartTable;
};

// One attribute of a SMART table: its id and a copy of its 12-byte raw entry.
class clAtaSmartAttribute : public clVexoObject {
public:
    static constexpr int EntrySize = 12;
    explicit clAtaSmartAttribute(uint8_t id);

    uint8_t Id() const { return id; }
    const uint8_t* Entry() const { return entry; }
    void SetEntry(const uint8_t* raw);

private:
    uint8_t id;
    uint8_t entry[EntrySize];
};

class clAtaSmart : public clVexoObjectList {
public:
    static constexpr int AttributeCount = 30;

    // The helper whose SMART commands the table sends (may be null).
    explicit clAtaSmart(clAta* helper);
    ~clAtaSmart() override;

    clAtaSmartAttribute* FindAttribute(uint8_t id) const;
    bool UpdateAttribute(const uint8_t* raw);
    bool ReadSmartBlock(void* buffer);
    bool RefreshAttributes();
    void RefreshStatus();
    // Called on every idle tick; true when the table was refreshed.
    bool Poll();

    clAta* Helper() const { return helper; }
    uint32_t PollCounter() const { return pollCounter; }
    uint32_t PollInterval() const { return pollInterval; }
    void SetPollInterval(uint32_t ticks) { pollInterval = ticks; }
    uint16_t LastStatus() const { return lastStatus; }
    uint8_t Changed() const { return changed; }
    void ClearChanged() { changed = 0; }

private:
    clAta* helper;
    uint32_t pollCounter;
    uint32_t pollInterval;
    uint16_t lastStatus;
    uint8_t changed;
    void* firstBlock;
    void* secondBlock;
};
