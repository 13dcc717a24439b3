/*
 * Turns ATA commands into Windows control requests on the owner disk's handle. Each command starts
 * as a register image, is packed with its parameters into a zeroed block and goes out through
 * Control; returned data reaches the caller only when the reply is complete. The IDE helper uses
 * the disk driver's SMART codes or the IDE pass-through, while the SCSI helper wraps the same
 * request layout in a miniport header. Both need an owner disk to be set first, as without one
 * there is no handle and requests fail.
 */
#include "library/disks/NtAta.h"

#include <cstring>

#include "library/disks/NtDisk.h"
#include "library/util/TextHelpers.h"
#include "platform/seam/DeviceSeam.h"

namespace {

constexpr uint8_t CommandIdentify = 0xEC;
constexpr uint8_t CommandSmart = 0xB0;
constexpr uint8_t SmartLbaMid = 0x4F;
constexpr uint8_t SmartLbaHigh = 0xC2;
constexpr uint8_t DeviceRegister = 0xA0;
constexpr uint8_t FeatureReturnStatus = 0xDA;

constexpr uint32_t SmartRequestSize = offsetof(SENDCMDINPARAMS, bBuffer);  // 32
constexpr uint32_t SmartReplyHeader = offsetof(SENDCMDOUTPARAMS, bBuffer); // 16
constexpr uint32_t IdeHeader = sizeof(IdePassThroughHeader);               // 12
constexpr uint32_t MiniportHeader = sizeof(SRB_IO_CONTROL);                // 28
constexpr uint32_t MiniportDataOffset = MiniportHeader + SmartReplyHeader; // 44
constexpr uint32_t MiniportInputSize = MiniportHeader + SmartRequestSize;  // 60
constexpr DWORD MiniportTimeout = 1000;

// SMART commands need 0x4F and 0xC2 in the LBA mid and high registers; a drive rejects the command
// without them.
IDEREGS SmartRegs(uint8_t feature, uint8_t count = 0) {
    return clAta::MakeRegs(CommandSmart, feature, count, SmartLbaMid, SmartLbaHigh);
}

// Bytes 3 and 4 of the image are the LBA mid and high registers, so 0x4F and 0xC2 combine to
// 0x4FC2.
uint16_t StatusFromRegs(const uint8_t* regs) {
    return static_cast<uint16_t>((regs[3] << 8) | regs[4]);
}

// Returns the number of bytes transferred and reports success through ok; callers need both,
// because a successful call can still deliver too little.
DWORD Control(HANDLE handle, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
              bool* ok) {
    DWORD returned = 0;
    *ok = vexo::Devices().DeviceIoControl(handle, code, in, inSize, out, outSize, &returned,
                                          nullptr) != FALSE;
    return returned;
}

} // namespace

// clNtAta

clNtDisk* clNtAta::OwnerDisk() const {
    return dynamic_cast<clNtDisk*>(Owner());
}

HANDLE clNtAta::ControlHandle() {
    clNtDisk* disk = OwnerDisk();
    return disk != nullptr ? disk->ControlHandle() : INVALID_HANDLE_VALUE;
}

// Only the low byte fits the request's drive field, so disk 257 would be sent as 1.
uint8_t clNtAta::DriveNumber() {
    clNtDisk* disk = OwnerDisk();
    return disk != nullptr ? static_cast<uint8_t>(disk->Number() & 0xFF) : 0xFF;
}

// clNtIdeAta

bool clNtIdeAta::SmartIoctl(DWORD code, const IDEREGS& regs, void* output, uint32_t n) {
    HANDLE handle = ControlHandle();
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    auto* input = static_cast<uint8_t*>(AllocZeroed(SmartRequestSize));
    // The reply holds a 16-byte header before the data, so 512 data bytes need 528. With n at 0
    // just the header is returned and output may be null.
    auto* reply = static_cast<uint8_t*>(AllocZeroed(static_cast<int32_t>(n + SmartReplyHeader)));
    bool ok = false;
    if (input != nullptr && reply != nullptr) {
        const uint32_t size = SmartRequestSize;
        std::memcpy(input + offsetof(SENDCMDINPARAMS, cBufferSize), &size, sizeof size);
        std::memcpy(input + offsetof(SENDCMDINPARAMS, irDriveRegs), &regs, sizeof regs);
        input[offsetof(SENDCMDINPARAMS, bDriveNumber)] = DriveNumber();
        const DWORD returned =
            Control(handle, code, input, SmartRequestSize, reply, n + SmartReplyHeader, &ok);
        // Data is taken only when all of it came back.
        if (ok && n > 0) {
            ok = returned >= n + SmartReplyHeader;
            if (ok)
                std::memcpy(output, reply + SmartReplyHeader, n);
        }
    }
    FreeBlock(input);
    FreeBlock(reply);
    return ok;
}

bool clNtIdeAta::Identify(void* buffer) {
    if (buffer == nullptr)
        return false;
    return SmartIoctl(SMART_RCV_DRIVE_DATA, MakeRegs(CommandIdentify), buffer, IdentifySize);
}

bool clNtIdeAta::SmartCommand(uint8_t feature, uint8_t count, void* data) {
    const IDEREGS regs = SmartRegs(feature, count);
    // The data pointer alone picks the control code. A buffer must hold 512 bytes whatever count
    // says, because that much is always copied on success.
    if (data != nullptr)
        return SmartIoctl(SMART_RCV_DRIVE_DATA, regs, data, IdentifySize);
    return SmartIoctl(SMART_SEND_DRIVE_COMMAND, regs, nullptr, 0);
}

uint16_t clNtIdeAta::SmartReturnStatus() {
    // The returned registers arrive as 8 data bytes behind the reply header; a short reply gives
    // 0, the failure value.
    uint8_t returned[sizeof(IDEREGS)] = {};
    if (!SmartIoctl(SMART_SEND_DRIVE_COMMAND, SmartRegs(FeatureReturnStatus), returned,
                    sizeof returned))
        return 0;
    return StatusFromRegs(returned);
}

HANDLE clNtIdeAta::PassThroughHandle(IDEREGS* regs) {
    if (regs == nullptr)
        return INVALID_HANDLE_VALUE;
    HANDLE handle = ControlHandle();
    if (handle == INVALID_HANDLE_VALUE)
        return handle;
    // Changes the caller's image, but only once a valid handle is known; a failure leaves it
    // untouched.
    regs->bDriveHeadReg = DeviceRegister;
    regs->bReserved = 0;
    return handle;
}

bool clNtIdeAta::NonDataTransfer(IDEREGS* regs, IDEREGS* outRegs) {
    HANDLE handle = PassThroughHandle(regs);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // One data byte follows the 12-byte header, and the data size stays zero because nothing is
    // transferred. The same block receives the returned registers.
    uint8_t block[IdeHeader + 1] = {};
    std::memcpy(block, regs, sizeof *regs);
    bool ok = false;
    const DWORD returned =
        Control(handle, IOCTL_IDE_PASS_THROUGH, block, sizeof block, block, sizeof block, &ok);
    if (!ok || returned < IdeHeader)
        return false;
    if (outRegs != nullptr)
        std::memcpy(outRegs, block, sizeof *outRegs);
    return true;
}

bool clNtIdeAta::DataInTransfer(IDEREGS* regs, void* buffer) {
    if (buffer == nullptr)
        return false;
    HANDLE handle = PassThroughHandle(regs);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // Fixed at 12 + 512 = 524 bytes, so the caller's buffer must hold 512 bytes for every command
    // sent this way.
    constexpr uint32_t size = IdeHeader + IdentifySize;
    auto* block = static_cast<uint8_t*>(AllocZeroed(size));
    if (block == nullptr)
        return false;
    std::memcpy(block, regs, sizeof *regs);
    const ULONG dataSize = IdentifySize;
    std::memcpy(block + offsetof(IdePassThroughHeader, DataBufferSize), &dataSize, sizeof dataSize);
    bool ok = false;
    const DWORD returned = Control(handle, IOCTL_IDE_PASS_THROUGH, block, size, block, size, &ok);
    // A partial sector counts as failure and leaves the caller's buffer unchanged.
    ok = ok && returned >= size;
    if (ok)
        std::memcpy(buffer, block + IdeHeader, IdentifySize);
    FreeBlock(block);
    return ok;
}

// clNtScsiAta

bool clNtScsiAta::MiniportSmartCommand(DWORD code, const IDEREGS& regs, void* output, uint32_t n) {
    clNtDisk* disk = OwnerDisk();
    if (disk == nullptr)
        return false;
    HANDLE handle = ControlHandle();
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // One block carries request and reply, so it is sized for the larger: n = 512 gives 528, while
    // n = 8 needs only 24 and is raised to the request's 32.
    const uint32_t length =
        n + SmartReplyHeader > SmartRequestSize ? n + SmartReplyHeader : SmartRequestSize;
    const uint32_t blockSize = MiniportHeader + length;
    auto* block = static_cast<uint8_t*>(AllocZeroed(static_cast<int32_t>(blockSize)));
    if (block == nullptr)
        return false;

    SRB_IO_CONTROL header = {};
    header.HeaderLength = MiniportHeader;
    // The signature field is exactly eight characters wide, so the text fills it and its
    // terminator is left out.
    std::memcpy(header.Signature, "SCSIDISK", sizeof header.Signature);
    header.Timeout = MiniportTimeout;
    header.ControlCode = code;
    header.Length = length;
    std::memcpy(block, &header, sizeof header);
    uint8_t* params = block + MiniportHeader;
    std::memcpy(params + offsetof(SENDCMDINPARAMS, cBufferSize), &length, sizeof length);
    std::memcpy(params + offsetof(SENDCMDINPARAMS, irDriveRegs), &regs, sizeof regs);
    // The drive number here is the transport's path id, not the disk number that the IDE helper
    // sends; without a transport it is 0.
    clScsi* transport = disk->ScsiTransport();
    params[offsetof(SENDCMDINPARAMS, bDriveNumber)] =
        transport != nullptr ? transport->PathId() : 0;

    bool ok = false;
    const DWORD returned = Control(handle, IOCTL_SCSI_MINIPORT, block, MiniportInputSize, block,
                                   MiniportDataOffset + n, &ok);
    // The reply overwrites the request in the block, with data starting at 28 + 16 = 44. For 512
    // data bytes at least 556 must have come back.
    if (ok && n > 0) {
        ok = returned >= MiniportDataOffset + n;
        if (ok)
            std::memcpy(output, block + MiniportDataOffset, n);
    }
    FreeBlock(block);
    return ok;
}

bool clNtScsiAta::Identify(void* buffer) {
    if (buffer == nullptr)
        return false;
    return MiniportSmartCommand(miniport::Identify, MakeRegs(CommandIdentify), buffer,
                                IdentifySize);
}

bool clNtScsiAta::SmartReadData(void* data) {
    // The miniport call copies 512 bytes into output without checking it, so null has to be
    // refused here.
    if (data == nullptr)
        return false;
    return MiniportSmartCommand(miniport::ReadSmartAttribs, SmartRegs(0xD0), data, IdentifySize);
}

bool clNtScsiAta::SmartReadThresholds(void* data) {
    if (data == nullptr)
        return false;
    return MiniportSmartCommand(miniport::ReadSmartThresholds, SmartRegs(0xD1), data, IdentifySize);
}

bool clNtScsiAta::SmartEnable() {
    // With no data expected, the control call's own result decides success.
    return MiniportSmartCommand(miniport::EnableSmart, SmartRegs(0xD8), nullptr, 0);
}

bool clNtScsiAta::SmartDisable() {
    return MiniportSmartCommand(miniport::DisableSmart, SmartRegs(0xD9), nullptr, 0);
}

uint16_t clNtScsiAta::SmartReturnStatus() {
    uint8_t returned[sizeof(IDEREGS)] = {};
    if (!MiniportSmartCommand(miniport::ReturnStatus, SmartRegs(FeatureReturnStatus), returned,
                              sizeof returned))
        return 0;
    return StatusFromRegs(returned);
}

// Switching autosave off and on shares one miniport code; the count register tells them apart, 0
// for off and 0xF1 for on.
bool clNtScsiAta::SmartAutosaveOff() {
    return MiniportSmartCommand(miniport::EnableDisableAutosave, SmartRegs(0xD2), nullptr, 0);
}

bool clNtScsiAta::SmartAutosaveOn() {
    return MiniportSmartCommand(miniport::EnableDisableAutosave, SmartRegs(0xD2, 0xF1), nullptr, 0);
}

bool clNtScsiAta::SmartSaveAttributes() {
    return MiniportSmartCommand(miniport::SaveAttributeValues, SmartRegs(0xD3), nullptr, 0);
}

bool clNtScsiAta::NonDataTransfer(IDEREGS*, IDEREGS*) {
    return false;
}
