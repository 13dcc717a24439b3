/*
 * Builds vendor commands for USB bridge chips, sends them over SCSI or ATA, and accepts a reply
 * only if its length and check bytes fit. The SCSI commands go through VendorDataIn, and the ATA
 * ones through AtaVendorCommand, which adds the key and judges the answer. Separate functions
 * derive a chip id from inquiry data or from chip information the caller has already read.
 */
#include "monitor/BridgeCommands.h"

#include <cstring>
#include <initializer_list>

#include "library/disks/Ata.h"
#include "library/disks/Scsi.h"

namespace {

constexpr uint8_t VendorCdbLength = 12;

constexpr uint8_t OpcodeChipInfo = 0xE0;
constexpr uint8_t OpcodeGpioQk20336 = 0xE2;
constexpr uint8_t OpcodeRegister = 0xDF;
constexpr uint8_t RegisterRead = 0x10;
constexpr uint8_t OpcodeGpioGate = 0xCF;
constexpr uint8_t GateFlag = 0x41;
constexpr uint8_t GateState[2] = {0x38, 0x04};

// Exact reply sizes: a reply of another length is rejected by the functions that use these.
constexpr uint16_t GpioReplyQk20336 = 4;
constexpr uint16_t GpioReplyQk20338 = 2;
constexpr uint16_t GateReplyAsked = 4;
// The gate replies are read in bytes 0 and 1.
constexpr uint16_t GateReplyUsed = 2;

constexpr uint8_t AtaVendorOpcode = 0xF7;
constexpr uint8_t AtaProbeFirst = 1;
constexpr uint8_t AtaProbeSecond = 2;
constexpr uint8_t AtaGpioFeature = 3;
constexpr uint8_t AtaGpioSector = 4;

constexpr size_t InquiryChipText = 36;

// Five characters hold the four that are compared and the terminator.
struct ChipText {
    char text[5];
    uint16_t id;
};
constexpr ChipText ChipTexts[] = {
    {"q335", ChipId::Qk20335}, {"q336", ChipId::Qk20336}, {"q337", ChipId::Qk20337},
    {"q338", ChipId::Qk20338}, {"q339", ChipId::Qk20339}, {"q329", ChipId::Qk20329},
};

// Needs at least two bytes of reply, so callers test the received count first.
bool GuardEchoed(const uint8_t* reply) {
    return reply[0] == ChipCommandGuard[0] && reply[1] == ChipCommandGuard[1];
}

// The register-read layout: length in bytes 3-4, address in bytes 6-7 (big
// endian), the marker in byte 11.
void RegisterCdb(uint8_t* cdb, uint16_t address, uint16_t length, uint8_t marker) {
    // The callers pass an uninitialised array, so the bytes not set below depend on this clearing.
    std::memset(cdb, 0, VendorCdbLength);
    cdb[0] = OpcodeRegister;
    cdb[1] = RegisterRead;
    // High byte first: a length of 0x0102 puts 0x01 in byte 3 and 0x02 in byte 4.
    cdb[3] = static_cast<uint8_t>(length >> 8);
    cdb[4] = static_cast<uint8_t>(length);
    cdb[6] = static_cast<uint8_t>(address >> 8);
    cdb[7] = static_cast<uint8_t>(address);
    cdb[11] = marker;
}

// A data-in vendor command; the reply and the count that came back, or null.
const uint8_t* VendorDataIn(clScsi* transport, const uint8_t* cdb, uint16_t asked,
                            uint16_t* received) {
    if (transport == nullptr)
        return nullptr;
    // Goes in as the wanted size and comes back as the received one; a short reply is not an error
    // here, so each caller checks the count.
    uint16_t length = asked;
    const uint8_t* reply = transport->DataInInternal(cdb, VendorCdbLength, &length);
    if (reply == nullptr)
        return nullptr;
    *received = length;
    return reply;
}

// The answer of the gate commands when both bytes it is read in came back.
const uint8_t* GateReply(clScsi* transport, const uint8_t* cdb) {
    uint16_t received = 0;
    const uint8_t* reply = VendorDataIn(transport, cdb, GateReplyAsked, &received);
    // Four bytes are asked for, but two are enough.
    return reply != nullptr && received >= GateReplyUsed ? reply : nullptr;
}

} // namespace

// The value is byte 2 of a four-byte reply that starts with the echoed guard; on failure *value is
// left as it was.
bool ReadGpioQk20336(clScsi* transport, uint8_t* value) {
    if (value == nullptr)
        return false;
    const uint8_t cdb[VendorCdbLength] = {OpcodeGpioQk20336, ChipCommandGuard[0],
                                          ChipCommandGuard[1]};
    uint16_t received = 0;
    const uint8_t* reply = VendorDataIn(transport, cdb, GpioReplyQk20336, &received);
    if (reply == nullptr || received != GpioReplyQk20336 || !GuardEchoed(reply))
        return false;
    *value = reply[2];
    return true;
}

// Reads two bytes at register address 0 with the GPIO marker. The reply is low byte first, unlike
// the command's address: 0x34, 0x12 gives 0x1234.
bool ReadGpioQk20338(clScsi* transport, uint16_t* value) {
    if (value == nullptr)
        return false;
    uint8_t cdb[VendorCdbLength];
    RegisterCdb(cdb, 0, GpioReplyQk20338, GpioMarker);
    uint16_t received = 0;
    const uint8_t* reply = VendorDataIn(transport, cdb, GpioReplyQk20338, &received);
    if (reply == nullptr || received != GpioReplyQk20338)
        return false;
    *value = static_cast<uint16_t>(reply[0] | (reply[1] << 8));
    return true;
}

// Hands on the transport's reply pointer without copying it, after checking the full size and the
// guard.
const uint8_t* ReadChipInfo(clScsi* transport) {
    const uint8_t cdb[VendorCdbLength] = {OpcodeChipInfo, ChipCommandGuard[0], ChipCommandGuard[1]};
    uint16_t received = 0;
    const uint8_t* reply = VendorDataIn(transport, cdb, ChipInfoSize, &received);
    if (reply == nullptr || received < ChipInfoSize || !GuardEchoed(reply))
        return nullptr;
    return reply;
}

// The reply must have exactly the requested length. There is no guard to check in this layout.
const uint8_t* ReadChipRegister(clScsi* transport, uint16_t address, uint16_t length) {
    uint8_t cdb[VendorCdbLength];
    RegisterCdb(cdb, address, length, RegisterMarker);
    uint16_t received = 0;
    const uint8_t* reply = VendorDataIn(transport, cdb, length, &received);
    if (reply == nullptr || received != length)
        return nullptr;
    return reply;
}

// Sends a one-byte register command first and reads the register only if that was accepted. The
// read asks for two bytes and uses the first; 0 also stands for any failure.
uint8_t ReadRevisionByte(clScsi* transport) {
    uint8_t cdb[VendorCdbLength];
    RegisterCdb(cdb, RevisionRegister, 1, RegisterMarker);
    uint16_t received = 0;
    // The probe has no data phase: nothing is asked for.
    if (VendorDataIn(transport, cdb, 0, &received) == nullptr)
        return 0;
    const uint8_t* reply = ReadChipRegister(transport, RevisionRegister, 2);
    return reply != nullptr ? reply[0] : 0;
}

bool ReadGpioFlag(clScsi* transport, uint8_t* flag) {
    // Cleared up front, so a failed read leaves 0 and the return value tells it from a real 0.
    if (flag != nullptr)
        *flag = 0;
    if (flag == nullptr)
        return false;
    const uint8_t cdb[VendorCdbLength] = {OpcodeGpioGate, GateFlag};
    const uint8_t* reply = GateReply(transport, cdb);
    if (reply == nullptr)
        return false;
    *flag = reply[0] == GpioFlagAnswer && reply[1] == GpioFlagAnswer ? 1 : 0;
    return true;
}

uint8_t ReadGpioState(clScsi* transport) {
    const uint8_t cdb[VendorCdbLength] = {OpcodeGpioGate, GateState[0], GateState[1]};
    const uint8_t* reply = GateReply(transport, cdb);
    if (reply == nullptr)
        return 0;
    // Byte 1 chooses the case and byte 0 refines it: 2, 1 gives state 2; 0, 1 gives 3; any byte
    // followed by 2 gives 5. Everything else, a missing reply included, gives 0.
    if (reply[1] == 1)
        return reply[0] == 2 ? 2 : 3;
    if (reply[1] == 2)
        return 5;
    return 0;
}

const uint8_t* InquiryChip(clScsi* transport) {
    if (transport == nullptr)
        return nullptr;
    uint16_t length = InquiryChipSize;
    const uint8_t* data = transport->Inquiry(&length);
    // The exact size guarantees that the chip text read by ChipIdFromInquiry lies within the data.
    if (data == nullptr || length != InquiryChipSize)
        return nullptr;
    return data;
}

uint16_t ChipIdFromInquiry(clScsi* transport) {
    const uint8_t* data = InquiryChip(transport);
    if (data == nullptr)
        return ChipId::None;
    for (const ChipText& entry : ChipTexts) {
        // Compares bytes 36 to 39 without the terminator; case matters.
        if (std::memcmp(data + InquiryChipText, entry.text, 4) == 0)
            return entry.id;
    }
    return ChipId::None;
}

// Reads bytes 8 to 11, so the caller must supply at least 12 bytes. Here the digits are plain
// numbers: 3, 3, 5 after the letter means Qk20335.
uint16_t ChipIdFromInfoBytes(const uint8_t* info) {
    if (info == nullptr)
        return ChipId::None;
    if (info[8] != static_cast<uint8_t>(ChipVendorLetter) || info[9] != 3 || info[10] != 3)
        return ChipId::None;
    if (info[11] == 5)
        return ChipId::Qk20335;
    if (info[11] == 6)
        return ChipId::Qk20336;
    return ChipId::None;
}

// Expects the digits as characters starting at byte 8, where ChipIdFromInfoBytes looks for the
// letter. The caller must supply at least 11 bytes.
uint16_t ChipIdFromInfoText(const uint8_t* info) {
    if (info == nullptr)
        return ChipId::None;
    if (std::memcmp(info + 8, "335", 3) == 0)
        return ChipId::Qk20335;
    if (std::memcmp(info + 8, "339", 3) == 0)
        return ChipId::Qk20339;
    return ChipId::None;
}

// Overwrites the cylinder and command registers of the caller's block; the feature and sector
// registers are the caller's to set and select the function.
bool AtaVendorCommand(clAta* helper, IDEREGS* in, IDEREGS* out) {
    if (helper == nullptr || in == nullptr || out == nullptr)
        return false;
    std::memset(out, 0, sizeof *out);
    in->bCylLowReg = AtaVendorKey[0];
    in->bCylHighReg = AtaVendorKey[1];
    in->bCommandReg = AtaVendorOpcode;
    if (!helper->NonDataTransfer(in, out))
        return false;
    // A completed transfer is not enough: the features register must come back 0 and the command
    // register must hold the expected answer.
    return out->bFeaturesReg == 0 && out->bCommandReg == AtaVendorAnswer;
}

// Both feature values must be accepted, in this order; the first refusal ends the probe.
bool AtaVendorProbe(clAta* helper) {
    for (uint8_t features : {AtaProbeFirst, AtaProbeSecond}) {
        IDEREGS in = {};
        in.bFeaturesReg = features;
        IDEREGS out = {};
        if (!AtaVendorCommand(helper, &in, &out))
            return false;
    }
    return true;
}

bool ReadGpioAta(clAta* helper, uint8_t* value) {
    if (helper == nullptr || value == nullptr)
        return false;
    // Fresh zeroed registers, with only the feature and sector chosen here. The result returns in
    // the sector register, and *value is written only on success.
    IDEREGS in = {};
    in.bFeaturesReg = AtaGpioFeature;
    in.bSectorNumberReg = AtaGpioSector;
    IDEREGS out = {};
    if (!AtaVendorCommand(helper, &in, &out))
        return false;
    *value = out.bSectorNumberReg;
    return true;
}
