// A simulated disk reached by path. It answers SCSI commands sent by
// pass-through (INQUIRY, READ CAPACITY, TEST UNIT READY, WRITE BUFFER, and
// vendor commands of a subclass), its SCSI address, and ATA commands sent
// through the SMART control codes, the IDE pass-through and the SCSI miniport.
// Faults can be injected: failed calls, short or long replies, rejected
// commands with sense data of any length, short ATA replies.
#pragma once

#include <windows.h>
#include <ntddscsi.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "sim/SimDevice.h"
#include "sim/disks/SimAtaDrive.h"

namespace vexo::sim {

// What one CDB did.
struct ScsiOutcome {
    uint8_t status = 0;       // SCSI status: 0 good, 2 check condition
    uint32_t transferred = 0; // bytes moved to or from the host's buffer
    std::vector<uint8_t> sense;
};

class SimDisk : public SimDevice {
public:
    SimDisk();

    // SCSI identity.
    std::vector<uint8_t> inquiry; // standard INQUIRY data, 36 bytes by default
    uint32_t lastLba = 999999;
    uint32_t blockLength = 512;
    uint8_t portNumber = 2, pathId = 0, targetId = 1, lun = 0;
    // Sets vendor (8), product (16) and revision (4) in the INQUIRY data,
    // blank-padded and without terminator.
    void SetInquiryTexts(const std::string& vendor, const std::string& product,
                         const std::string& revision);

    SimAtaDrive ata;

    struct Faults {
        bool failControl = false;      // every control call fails with `error`
        DWORD error = ERROR_IO_DEVICE; // error of a failed call
        int replyLength = -1;    // bytes a data-in command delivers (-1: what it has), within the
                                 // host's buffer; the rest of the reply is 0x5A
        int reportedLength = -1; // count reported to the host (-1: bytes moved)
        std::set<uint8_t> rejectOpcodes; // answered with CHECK CONDITION and `sense`
        std::vector<uint8_t> sense;      // sense data of a rejected command, any length
        uint32_t ataReplyShortBy = 0;    // ATA control replies that many bytes short
        bool rejectAddress = false;      // IOCTL_SCSI_GET_ADDRESS fails
        uint32_t addressReplyLength = 8; // bytes of the address reply
    } faults;

    // Runs a CDB against the disk; used by the pass-through and by ASPI.
    ScsiOutcome ExecuteCdb(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, uint8_t* buffer,
                           uint32_t length);

    // Every pass-through request as received (the whole input block), the data
    // of each data-out command, and every control code.
    std::vector<std::vector<uint8_t>> passThroughs;
    std::vector<std::vector<uint8_t>> dataOut;
    std::vector<DWORD> controlCodes;
    std::vector<std::vector<uint8_t>> cdbs;

    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;

protected:
    // A command the disk itself does not know; a bridge chip answers its vendor
    // commands here. False when not handled (CHECK CONDITION, illegal request).
    virtual bool VendorCommand(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, uint8_t* buffer,
                               uint32_t length, ScsiOutcome& outcome);

private:
    BOOL PassThrough(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL SmartControl(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                      DWORD* returned);
    BOOL IdePassThrough(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL Miniport(const void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned);
    BOOL Fail(DWORD* returned);
    // The reply of an ATA control code, within outSize and shortened by the fault.
    BOOL AtaReply(const std::vector<uint8_t>& reply, void* out, DWORD outSize, DWORD* returned);
};

} // namespace vexo::sim
