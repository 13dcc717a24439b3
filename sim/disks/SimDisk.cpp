/*
 * Answers device control calls for a simulated disk. Control logs the code and hands the request
 * on: SCSI pass-through ends in ExecuteCdb, while the SMART, IDE and miniport channels each unpack
 * a register image from their own layout, run it on the ATA drive and send the result through
 * AtaReply. The two sides report failure differently: a rejected CDB is still a successful call
 * with status 2 and sense data, but an aborted ATA command makes the call itself fail. The request
 * logs only grow here.
 */
#include "sim/disks/SimDisk.h"

#include <algorithm>
#include <cstring>

#include "platform/seam/DeviceSeam.h"

namespace vexo::sim {

namespace {

// Fixed-format sense of 18 bytes: key 5 (illegal request) in byte 2, 10 further bytes announced in
// byte 7, and code 0x20 (invalid operation code) in byte 12.
const std::vector<uint8_t> IllegalRequestSense = {0x70, 0, 0x05, 0,    0, 0, 0, 10, 0,
                                                  0,    0, 0,    0x20, 0, 0, 0, 0,  0};

// Miniport SMART requests: control code within the SRB_IO_CONTROL header.
constexpr DWORD MiniportIdentify = 0x1B0501;
constexpr DWORD MiniportReadAttributes = 0x1B0502;
constexpr DWORD MiniportReadThresholds = 0x1B0503;
constexpr DWORD MiniportReturnStatus = 0x1B0506;

constexpr DWORD SmartHeader = 16; // cBufferSize and the driver status before the data

} // namespace

SimDisk::SimDisk() : inquiry(36, 0) {
    inquiry[0] = 0x00; // direct-access device
    inquiry[1] = 0x80; // removable
    inquiry[2] = 0x02;
    inquiry[3] = 0x02;
    // Counts the bytes after this one: 36 - 5 = 31.
    inquiry[4] = 31; // additional length
    SetInquiryTexts("SIMVEND", "SIM DISK", "0100");
}

void SimDisk::SetInquiryTexts(const std::string& vendor, const std::string& product,
                              const std::string& revision) {
    auto put = [&](size_t offset, size_t width, const std::string& text) {
        // The inquiry vector is public and may have been replaced by a shorter one, so it grows to
        // hold the field. The additional length in byte 4 is not adjusted.
        if (inquiry.size() < offset + width)
            inquiry.resize(offset + width, 0);
        for (size_t i = 0; i < width; ++i)
            inquiry[offset + i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
    };
    put(8, 8, vendor);
    put(16, 16, product);
    put(32, 4, revision);
}

bool SimDisk::VendorCommand(const uint8_t*, uint8_t, bool, uint8_t*, uint32_t, ScsiOutcome&) {
    return false;
}

// The steps run in a fixed order: log, reject, build the reply, check the direction, move the
// data, and last override the reported count. A rejected command therefore moves no data and
// reports 0 bytes, whatever the length faults say.
ScsiOutcome SimDisk::ExecuteCdb(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, uint8_t* buffer,
                                uint32_t length) {
    ScsiOutcome outcome;
    cdbs.emplace_back(cdb, cdb + cdbLength);
    auto reject = [&](const std::vector<uint8_t>& sense) {
        outcome.status = 2;
        outcome.transferred = 0;
        outcome.sense = sense;
        return outcome;
    };
    if (cdbLength == 0)
        return reject(IllegalRequestSense);
    uint8_t opcode = cdb[0];
    // Checked before the switch, so the fault can also reject a vendor command of a subclass.
    if (faults.rejectOpcodes.count(opcode) != 0)
        return reject(faults.sense);

    std::vector<uint8_t> reply;
    bool expectsDataIn = true;
    switch (opcode) {
    case 0x00: // TEST UNIT READY
        // This command has no data phase, so either direction is accepted.
        expectsDataIn = dataIn;
        break;
    case 0x12: { // INQUIRY
        if (cdbLength < 6)
            return reject(IllegalRequestSense);
        // The allocation length is big-endian in bytes 3 and 4; 0x00 0x24 asks for 36 bytes. A
        // smaller value cuts the reply and is not an error.
        uint32_t allocation = (uint32_t(cdb[3]) << 8) | cdb[4];
        reply = inquiry;
        if (reply.size() > allocation)
            reply.resize(allocation);
        break;
    }
    case 0x25: // READ CAPACITY(10)
        if (cdbLength < 10)
            return reject(IllegalRequestSense);
        // Both numbers are big-endian: the defaults give 00 0F 42 3F for block 999999 and 00 00 02
        // 00 for 512 bytes.
        reply = {uint8_t(lastLba >> 24),    uint8_t(lastLba >> 16),     uint8_t(lastLba >> 8),
                 uint8_t(lastLba),          uint8_t(blockLength >> 24), uint8_t(blockLength >> 16),
                 uint8_t(blockLength >> 8), uint8_t(blockLength)};
        break;
    case 0x3B: // WRITE BUFFER
        expectsDataIn = false;
        break;
    default:
        // A handled vendor command returns its outcome as the handler left it; the direction check
        // and the length faults below do not apply to it.
        if (VendorCommand(cdb, cdbLength, dataIn, buffer, length, outcome))
            return outcome;
        return reject(IllegalRequestSense);
    }
    if (expectsDataIn != dataIn)
        return reject(IllegalRequestSense);

    if (!dataIn) {
        // An accepted command without data still adds an empty entry, which keeps the entries in
        // step with the accepted data-out commands handled here.
        if (buffer != nullptr && length > 0)
            dataOut.emplace_back(buffer, buffer + length);
        else
            dataOut.emplace_back();
        outcome.transferred = length;
    } else {
        uint32_t delivered = static_cast<uint32_t>(reply.size());
        // The fault may ask for more than the reply holds, but the host's length still limits it.
        // With an 8-byte reply, replyLength 12 and length 10, ten bytes are delivered and the last
        // two are 0x5A.
        if (faults.replyLength >= 0)
            delivered = static_cast<uint32_t>(faults.replyLength);
        delivered = std::min(delivered, length);
        if (buffer == nullptr)
            delivered = 0;
        for (uint32_t i = 0; i < delivered; ++i)
            buffer[i] = i < reply.size() ? reply[i] : 0x5A;
        outcome.transferred = delivered;
    }
    // Changes only the count the host is told, after the bytes have moved, so the two can disagree
    // on purpose.
    if (faults.reportedLength >= 0)
        outcome.transferred = static_cast<uint32_t>(faults.reportedLength);
    return outcome;
}

BOOL SimDisk::Fail(DWORD* returned) {
    if (returned != nullptr)
        *returned = 0;
    Devices().SetLastError(faults.error);
    return FALSE;
}

BOOL SimDisk::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                      DWORD* returned) {
    controlCodes.push_back(code);
    if (faults.failControl)
        return Fail(returned);
    switch (code) {
    case IOCTL_SCSI_PASS_THROUGH_DIRECT:
        return PassThrough(in, inSize, out, outSize, returned);
    case IOCTL_SCSI_GET_ADDRESS: {
        if (faults.rejectAddress || out == nullptr || outSize < sizeof(SCSI_ADDRESS))
            return Fail(returned);
        SCSI_ADDRESS address = {sizeof(SCSI_ADDRESS), portNumber, pathId, targetId, lun};
        // A shorter reply length leaves the tail of the host's structure untouched; a longer one
        // is capped at the structure size.
        DWORD n = std::min<DWORD>(faults.addressReplyLength, sizeof address);
        std::memcpy(out, &address, n);
        if (returned != nullptr)
            *returned = n;
        return TRUE;
    }
    case SMART_RCV_DRIVE_DATA:
    case SMART_SEND_DRIVE_COMMAND:
        return SmartControl(code, in, inSize, out, outSize, returned);
    case IOCTL_IDE_PASS_THROUGH:
        return IdePassThrough(in, inSize, out, outSize, returned);
    case IOCTL_SCSI_MINIPORT:
        return Miniport(in, inSize, out, outSize, returned);
    default:
        Devices().SetLastError(ERROR_INVALID_FUNCTION);
        if (returned != nullptr)
            *returned = 0;
        return FALSE;
    }
}

BOOL SimDisk::PassThrough(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    if (in == nullptr || inSize < sizeof(SCSI_PASS_THROUGH_DIRECT) || out == nullptr ||
        outSize < sizeof(SCSI_PASS_THROUGH_DIRECT)) {
        Devices().SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(in);
    // Recorded before the length checks below, so a request refused there still shows up. The copy
    // includes whatever follows the structure, such as the sense area.
    passThroughs.emplace_back(bytes, bytes + inSize);
    SCSI_PASS_THROUGH_DIRECT request;
    std::memcpy(&request, in, sizeof request);
    // Cdb holds 16 bytes, so a larger CdbLength would read beyond it.
    if (request.Length != sizeof(SCSI_PASS_THROUGH_DIRECT) || request.CdbLength > 16) {
        Devices().SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Every direction other than data-in is treated as data-out, including unspecified.
    bool dataIn = request.DataIn == SCSI_IOCTL_DATA_IN;
    ScsiOutcome outcome =
        ExecuteCdb(request.Cdb, request.CdbLength, dataIn,
                   static_cast<uint8_t*>(request.DataBuffer), request.DataTransferLength);

    request.ScsiStatus = outcome.status;
    request.DataTransferLength = outcome.transferred;
    DWORD written = sizeof request;
    // Sense data within the sense area the host gave and within its block.
    if (outcome.status != 0 && request.SenseInfoOffset < outSize) {
        // The offset is below outSize here, so the subtraction cannot wrap. With outSize 96,
        // offset 64 and a sense length of 24, the room is 24; 18 sense bytes fit and the returned
        // count becomes 82.
        DWORD room = std::min<DWORD>(request.SenseInfoLength, outSize - request.SenseInfoOffset);
        DWORD n = std::min<DWORD>(room, static_cast<DWORD>(outcome.sense.size()));
        std::memcpy(static_cast<uint8_t*>(out) + request.SenseInfoOffset, outcome.sense.data(), n);
        request.SenseInfoLength = static_cast<UCHAR>(n);
        written = std::max<DWORD>(written, request.SenseInfoOffset + n);
    }
    // The structure goes back last, because it carries the status, the count and the sense length
    // settled above.
    std::memcpy(out, &request, sizeof request);
    if (returned != nullptr)
        *returned = written;
    return TRUE;
}

BOOL SimDisk::AtaReply(const std::vector<uint8_t>& reply, void* out, DWORD outSize,
                       DWORD* returned) {
    DWORD n = std::min<DWORD>(static_cast<DWORD>(reply.size()), outSize);
    // The fault is taken off after fitting the reply to the buffer and stops at 0 instead of
    // wrapping: 528 bytes short by 16 gives 512.
    n = n > faults.ataReplyShortBy ? n - faults.ataReplyShortBy : 0;
    std::memcpy(out, reply.data(), n);
    if (returned != nullptr)
        *returned = n;
    return TRUE;
}

BOOL SimDisk::SmartControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                           DWORD* returned) {
    constexpr DWORD RegsOffset = 4;
    // The registers sit behind a 4-byte buffer size; 32 bytes are the fixed part of the input
    // structure before its data.
    if (in == nullptr || inSize < 32 || out == nullptr || outSize < SmartHeader)
        return Fail(returned);
    IDEREGS regs;
    std::memcpy(&regs, static_cast<const uint8_t*>(in) + RegsOffset, sizeof regs);
    AtaBlock data{};
    bool dataIn = false;
    if (!ata.Execute(regs, data.data(), &dataIn))
        return Fail(returned);
    std::vector<uint8_t> reply(SmartHeader, 0);
    // A data reply is 16 + 512 = 528 bytes. For the status command the feature code is read from
    // the input again, because Execute has overwritten it in regs; that reply is 16 + 8 = 24 bytes
    // and carries the cylinder registers with the verdict.
    if (dataIn && code == SMART_RCV_DRIVE_DATA)
        reply.insert(reply.end(), data.begin(), data.end());
    else if (code == SMART_SEND_DRIVE_COMMAND && regs.bCommandReg != 0 &&
             static_cast<const uint8_t*>(in)[RegsOffset] == 0xDA)
        reply.insert(reply.end(), reinterpret_cast<uint8_t*>(&regs),
                     reinterpret_cast<uint8_t*>(&regs) + sizeof regs);
    return AtaReply(reply, out, outSize, returned);
}

BOOL SimDisk::IdePassThrough(const void* in, DWORD inSize, void* out, DWORD outSize,
                             DWORD* returned) {
    constexpr DWORD Header = 12; // register image and data size
    if (in == nullptr || inSize < Header || out == nullptr || outSize < Header)
        return Fail(returned);
    IDEREGS regs;
    std::memcpy(&regs, in, sizeof regs);
    AtaBlock data{};
    bool dataIn = false;
    if (!ata.Execute(regs, data.data(), &dataIn))
        return Fail(returned);
    // The reply opens with the returned registers in bytes 0 to 7 and the data size in bytes 8 to
    // 11. It is 524 bytes long with data and 12 without.
    std::vector<uint8_t> reply(Header, 0);
    std::memcpy(reply.data(), &regs, sizeof regs);
    DWORD size = dataIn ? 512 : 0;
    std::memcpy(reply.data() + 8, &size, sizeof size);
    if (dataIn)
        reply.insert(reply.end(), data.begin(), data.end());
    return AtaReply(reply, out, outSize, returned);
}

BOOL SimDisk::Miniport(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned) {
    constexpr DWORD Header = sizeof(SRB_IO_CONTROL); // 28
    constexpr DWORD RegsOffset = Header + 4;
    // The registers start at 28 + 4 = 32, so the input needs at least 40 bytes; the output needs
    // 28 + 16 = 44 for the two headers.
    if (in == nullptr || inSize < RegsOffset + sizeof(IDEREGS) || out == nullptr ||
        outSize < Header + SmartHeader)
        return Fail(returned);
    SRB_IO_CONTROL control;
    std::memcpy(&control, in, sizeof control);
    // The signature fills all 8 bytes without a terminator, hence a memory compare.
    if (std::memcmp(control.Signature, "SCSIDISK", 8) != 0)
        return Fail(returned);
    IDEREGS regs;
    std::memcpy(&regs, static_cast<const uint8_t*>(in) + RegsOffset, sizeof regs);
    AtaBlock data{};
    bool dataIn = false;
    if (!ata.Execute(regs, data.data(), &dataIn))
        return Fail(returned);
    std::vector<uint8_t> reply(Header + SmartHeader, 0);
    std::memcpy(reply.data(), &control, sizeof control);
    // The registers decide which command runs, and the control code only decides what is appended:
    // a sector (556 bytes in all), the registers (52), or nothing (44).
    bool wantsData = control.ControlCode == MiniportIdentify ||
                     control.ControlCode == MiniportReadAttributes ||
                     control.ControlCode == MiniportReadThresholds;
    if (wantsData && dataIn)
        reply.insert(reply.end(), data.begin(), data.end());
    else if (control.ControlCode == MiniportReturnStatus)
        reply.insert(reply.end(), reinterpret_cast<uint8_t*>(&regs),
                     reinterpret_cast<uint8_t*>(&regs) + sizeof regs);
    return AtaReply(reply, out, outSize, returned);
}

} // namespace vexo::sim
