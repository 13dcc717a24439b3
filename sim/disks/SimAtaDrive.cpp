/*
 * Builds 512-byte ATA blocks and runs commands against them from a register image.
 * SimAtaDrive::Execute logs the incoming registers, picks the action from the command byte, then
 * overwrites that byte with the status and the feature byte with the error, so a caller that needs
 * the request afterwards must keep its own copy. The stored blocks carry their own checksums:
 * SetSmartAttribute renews the one in smartData, while code that edits a block directly has to
 * seal it again.
 */
#include "sim/disks/SimAtaDrive.h"

#include <cstring>

namespace vexo::sim {

namespace {

constexpr uint8_t StatusOk = 0x50;
constexpr uint8_t StatusError = 0x51;
constexpr uint8_t ErrorAbort = 0x04;

// Byte 511 brings the sum of the block to 0 modulo 256. The default thresholds hold only 0x10 in
// byte 0, so their last byte becomes 0xF0.
void SealSmart(AtaBlock& block) {
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i)
        sum = static_cast<uint8_t>(sum + block[i]);
    block[511] = static_cast<uint8_t>(0x100 - sum);
}

} // namespace

void PutWord(AtaBlock& block, int word, uint16_t value) {
    block[2 * word] = static_cast<uint8_t>(value & 0xFF);
    block[2 * word + 1] = static_cast<uint8_t>(value >> 8);
}

// A text longer than the field is cut. Swapping uses i ^ 1: for word 10, character 0 goes to byte
// 21 and character 1 to byte 20.
void PutAtaText(AtaBlock& block, int firstWord, int wordCount, const std::string& text) {
    for (int i = 0; i < 2 * wordCount; ++i) {
        char c = i < static_cast<int>(text.size()) ? text[i] : ' ';
        // Two characters per word, the first in the high byte.
        block[2 * firstWord + (i ^ 1)] = static_cast<uint8_t>(c);
    }
}

void SealChecksum(AtaBlock& block) {
    block[510] = 0xA5;
    uint8_t sum = 0;
    for (int i = 0; i < 511; ++i)
        sum = static_cast<uint8_t>(sum + block[i]);
    block[511] = static_cast<uint8_t>(0x100 - sum);
}

AtaBlock BuildIdentify(const AtaIdentity& identity) {
    AtaBlock block{};
    PutWord(block, 0, 0x0040);
    PutAtaText(block, 10, 10, identity.serial);
    PutAtaText(block, 23, 4, identity.firmware);
    PutAtaText(block, 27, 20, identity.model);
    PutWord(block, 60, static_cast<uint16_t>(identity.sectors28 & 0xFFFF));
    PutWord(block, 61, static_cast<uint16_t>(identity.sectors28 >> 16));
    PutWord(block, 80, identity.word80);
    PutWord(block, 82, identity.word82);
    PutWord(block, 83, identity.word83);
    PutWord(block, 85, identity.word85);
    PutWord(block, 86, identity.word86);
    PutWord(block, 88, identity.word88);
    // Lowest word first: 976773168 is 0x3A386030, so word 100 gets 0x6030, word 101 gets 0x3A38
    // and the last two get 0.
    for (int i = 0; i < 4; ++i)
        PutWord(block, 100 + i, static_cast<uint16_t>(identity.sectors48 >> (16 * i)));
    // Has to come last, since the checksum covers every word put above.
    if (identity.checksum)
        SealChecksum(block);
    return block;
}

SimAtaDrive::SimAtaDrive()
    : identify(BuildIdentify(AtaIdentity{})), smartData{}, smartThresholds{} {
    smartData[0] = 0x10; // revision
    SetSmartAttribute(0, 0x05, 100, 0);
    SetSmartAttribute(1, 0x09, 99, 1234);
    SetSmartAttribute(2, 0xC2, 70, 30);
    smartThresholds[0] = 0x10;
    SealSmart(smartThresholds);
}

// Index 0 to 41 keeps the entry clear of the checksum byte. The raw value fills bytes 5 to 8 of
// the entry, low byte first, and the remaining three stay 0.
void SimAtaDrive::SetSmartAttribute(int index, uint8_t id, uint8_t value, uint32_t raw) {
    uint8_t* entry = smartData.data() + 2 + 12 * index;
    std::memset(entry, 0, 12);
    entry[0] = id;
    entry[3] = value;
    entry[4] = value;
    std::memcpy(entry + 5, &raw, sizeof raw);
    SealSmart(smartData);
}

bool SimAtaDrive::Execute(IDEREGS& regs, uint8_t* data, bool* dataIn) {
    // Logged before anything changes regs, so aborted commands are recorded too.
    commands.push_back(regs);
    if (dataIn != nullptr)
        *dataIn = false;
    auto deliver = [&](const AtaBlock& block) {
        if (data != nullptr)
            std::memcpy(data, block.data(), block.size());
        if (dataIn != nullptr)
            *dataIn = true;
    };
    auto abort = [&]() {
        regs.bFeaturesReg = ErrorAbort;
        regs.bCommandReg = StatusError;
        return false;
    };
    if (abortAll)
        return abort();

    switch (regs.bCommandReg) {
    case 0xEC: // IDENTIFY DEVICE
        deliver(identify);
        break;
    case 0xB0: // SMART
        // SMART commands carry this key in the cylinder registers; without it the drive aborts.
        if (regs.bCylLowReg != 0x4F || regs.bCylHighReg != 0xC2)
            return abort();
        switch (regs.bFeaturesReg) {
        case 0xD0:
            if (!smartEnabled)
                return abort();
            deliver(smartData);
            break;
        case 0xD1:
            if (!smartEnabled)
                return abort();
            deliver(smartThresholds);
            break;
        case 0xD2:
            autosave = regs.bSectorCountReg == 0xF1;
            break;
        case 0xD3:
            break;
        case 0xD8:
            smartEnabled = true;
            break;
        case 0xD9:
            smartEnabled = false;
            break;
        case 0xDA:
            // The answer lies in the cylinder registers: left at 0x4F/0xC2 they mean healthy,
            // swapped to 0xF4/0x2C they mean a threshold was exceeded.
            if (thresholdExceeded) {
                regs.bCylLowReg = 0xF4;
                regs.bCylHighReg = 0x2C;
            }
            break;
        default:
            return abort();
        }
        break;
    case 0xF3: // SECURITY ERASE PREPARE
    case 0xF5: // SECURITY FREEZE LOCK
        break;
    default:
        return abort();
    }
    regs.bFeaturesReg = 0;
    regs.bCommandReg = StatusOk;
    return true;
}

} // namespace vexo::sim
