// The ATA side of a simulated disk: IDENTIFY DEVICE data built from a few
// facts, SMART data and thresholds, and a register-level command model that
// takes an 8-byte register image (IDEREGS) and answers like a drive.
#pragma once

#include <windows.h>
#include <ntdddisk.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace vexo::sim {

using AtaBlock = std::array<uint8_t, 512>;

// Facts an IDENTIFY block is built from.
struct AtaIdentity {
    std::string model = "SIM DISK MODEL";
    std::string serial = "SIM0001";
    std::string firmware = "1.00";
    uint16_t word80 = 0x007E; // major versions 1 to 6
    uint16_t word82 = 0x0400; // host protected area supported
    uint16_t word83 = 0x0400; // 48-bit addressing supported
    uint16_t word85 = 0x0400;
    uint16_t word86 = 0x0400;
    uint16_t word88 = 0x203F; // UDMA 0-5 supported, mode 5 selected
    uint32_t sectors28 = 0x0FFFFFFF;
    uint64_t sectors48 = 976773168;
    bool checksum = true; // signature 0xA5 and a checksum in word 255
};

// IDENTIFY data for the facts: texts in ATA order (two characters per word,
// first in the high byte), padded with blanks and without terminator.
AtaBlock BuildIdentify(const AtaIdentity& identity);
// Puts a text into words first..first+count-1 the ATA way.
void PutAtaText(AtaBlock& block, int firstWord, int wordCount, const std::string& text);
void PutWord(AtaBlock& block, int word, uint16_t value);
// Sets byte 510 to 0xA5 and byte 511 so that all 512 bytes sum to 0.
void SealChecksum(AtaBlock& block);

class SimAtaDrive {
public:
    SimAtaDrive();

    AtaBlock identify;
    AtaBlock smartData;
    AtaBlock smartThresholds;
    bool smartEnabled = true;
    bool thresholdExceeded = false;
    bool autosave = false;
    // A drive that aborts every command (error 0x04, status 0x51).
    bool abortAll = false;

    // Commands the drive has seen, register image as received.
    std::vector<IDEREGS> commands;

    // Runs one command. data is 512 bytes: filled for a data-in command, read
    // for a data-out one. regs receives the returned registers. dataIn is set
    // when the command delivered 512 bytes. False when the drive aborted it.
    bool Execute(IDEREGS& regs, uint8_t* data, bool* dataIn);

    // SMART data with a valid checksum; attribute entries of 12 bytes from
    // byte 2, each starting with the attribute id.
    void SetSmartAttribute(int index, uint8_t id, uint8_t value, uint32_t raw);
};

} // namespace vexo::sim
