// ATA helpers of NT disks. Both reach the drive through the owner disk's
// control handle: clNtIdeAta through the disk driver's SMART control codes and
// the IDE pass-through, clNtScsiAta through the SCSI miniport's SMART codes
// (it sends no raw register commands).
#pragma once

#include <windows.h>
#include <ntddscsi.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdint>

#include "library/disks/Ata.h"

static_assert(SMART_SEND_DRIVE_COMMAND == 0x7C084, "SMART send control code");
static_assert(SMART_RCV_DRIVE_DATA == 0x7C088, "SMART receive control code");
static_assert(IOCTL_IDE_PASS_THROUGH == 0x4D028, "IDE pass-through control code");
static_assert(IOCTL_SCSI_MINIPORT == 0x4D008, "miniport control code");

// The SMART request without its data byte, and the reply's data offset.
static_assert(offsetof(SENDCMDINPARAMS, irDriveRegs) == 4, "SMART request");
static_assert(offsetof(SENDCMDINPARAMS, bDriveNumber) == 12, "SMART request");
static_assert(offsetof(SENDCMDINPARAMS, bBuffer) == 32, "SMART request");
static_assert(offsetof(SENDCMDOUTPARAMS, bBuffer) == 16, "SMART reply");
static_assert(sizeof(SRB_IO_CONTROL) == 28, "miniport header");

// The IDE pass-through record: register image, data size, data.
struct IdePassThroughHeader {
    IDEREGS IdeReg;
    ULONG DataBufferSize;
};
static_assert(sizeof(IdePassThroughHeader) == 12, "IDE pass-through record");

// Sub-codes of the SCSI miniport's SMART requests.
namespace miniport {
constexpr DWORD Identify = 0x1B0501;
constexpr DWORD ReadSmartAttribs = 0x1B0502;
constexpr DWORD ReadSmartThresholds = 0x1B0503;
constexpr DWORD EnableSmart = 0x1B0504;
constexpr DWORD DisableSmart = 0x1B0505;
constexpr DWORD ReturnStatus = 0x1B0506;
constexpr DWORD EnableDisableAutosave = 0x1B0507;
constexpr DWORD SaveAttributeValues = 0x1B0508;
} // namespace miniport

class clNtDisk;

class clNtAta : public clAta {
public:
    // The owner disk's control handle; invalid without an owner disk.
    HANDLE ControlHandle();
    // Low byte of the owner disk's number; 0xFF without an owner disk.
    uint8_t DriveNumber();

protected:
    clNtDisk* OwnerDisk() const;
};

class clNtIdeAta : public clNtAta {
public:
    bool Identify(void* buffer) override;
    bool SmartCommand(uint8_t feature, uint8_t count, void* data) override;
    uint16_t SmartReturnStatus() override;
    bool NonDataTransfer(IDEREGS* regs, IDEREGS* outRegs) override;
    bool DataInTransfer(IDEREGS* regs, void* buffer) override;

    // One SMART request with n data bytes back into output.
    bool SmartIoctl(DWORD code, const IDEREGS& regs, void* output, uint32_t n);

private:
    // The control handle for a pass-through; the caller's image then holds
    // device 0xA0 and a zero byte 7.
    HANDLE PassThroughHandle(IDEREGS* regs);
};

class clNtScsiAta : public clNtAta {
public:
    bool Identify(void* buffer) override;
    bool SmartEnable() override;
    bool SmartDisable() override;
    uint16_t SmartReturnStatus() override;
    bool SmartReadThresholds(void* data) override;
    bool SmartReadData(void* data) override;
    bool SmartSaveAttributes() override;
    bool SmartAutosaveOff() override;
    bool SmartAutosaveOn() override;
    // No raw register commands through the miniport.
    bool NonDataTransfer(IDEREGS* regs, IDEREGS* outRegs) override;

    // One miniport request with n data bytes back into output.
    bool MiniportSmartCommand(DWORD code, const IDEREGS& regs, void* output, uint32_t n);
};
