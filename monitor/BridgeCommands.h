// Vendor commands of the Norvane USB-to-ATA bridge chips and the ways a chip
// is told from another: SCSI vendor commands with a 12-byte CDB through a
// disk's SCSI transport, one vendor ATA command through a disk's ATA helper,
// the chip-id text of the INQUIRY data and the chip-information block.
//
// Replies point into the transport's own buffer and are valid only until the
// next data-in command on any transport. Every command reports failure by its
// result only; a reply of the wrong length or with a wrong echo is a failure.
#pragma once

#include <windows.h>
#include <ntdddisk.h>

#include <cstdint>

class clScsi;
class clAta;

// Fixed values of the chips' vendor command set, by width and place.
// CDB bytes 1-2 of the QK20336 GPIO command and of the chip-information
// command; the reply echoes them in bytes 0-1.
constexpr uint8_t ChipCommandGuard[2] = {0x5A, 0xC3};
// CDB byte 11 of the register-read command and of the revision probe.
constexpr uint8_t RegisterMarker = 0xA1;
// CDB byte 11 of the QK20338 GPIO command.
constexpr uint8_t GpioMarker = 0xA7;
// GPIO reads are allowed when reply bytes 0 and 1 of the GPIO-flag command
// both hold this byte.
constexpr uint8_t GpioFlagAnswer = 0x3C;
// Register bytes 3 and 4 (LBA mid, LBA high) of the vendor ATA command.
constexpr uint8_t AtaVendorKey[2] = {0x6E, 0x91};
// Status register that the vendor ATA command returns on success.
constexpr uint8_t AtaVendorAnswer = 0x52;
// First byte of the chip-id texts and of the model code in the information block.
constexpr char ChipVendorLetter = 'q';

// Chip ids; 0 is "not recognised".
namespace ChipId {
constexpr uint16_t None = 0;
constexpr uint16_t Qk20329 = 0x2329;
constexpr uint16_t Qk20335 = 0x2335;
constexpr uint16_t Qk20336 = 0x2336;
constexpr uint16_t Qk20337 = 0x2337;
constexpr uint16_t Qk20338 = 0x2338;
constexpr uint16_t Qk20339 = 0x2339;
} // namespace ChipId

constexpr uint16_t ChipInfoSize = 12;
constexpr uint16_t InquiryChipSize = 40;
// Register holding the chip revision in its first byte.
constexpr uint16_t RevisionRegister = 0x720B;

// SCSI vendor commands; each fails at once for a null transport.
bool ReadGpioQk20336(clScsi* transport, uint8_t* value);
bool ReadGpioQk20338(clScsi* transport, uint16_t* value);
// The 12-byte chip-information block, or null.
const uint8_t* ReadChipInfo(clScsi* transport);
// Exactly `length` register bytes from `address`, or null.
const uint8_t* ReadChipRegister(clScsi* transport, uint16_t address, uint16_t length);
// The chip revision; 0 on any failure.
uint8_t ReadRevisionByte(clScsi* transport);
// *flag is 1 when GPIO reads are allowed now, else 0 (also on failure).
bool ReadGpioFlag(clScsi* transport, uint8_t* flag);
// 2, 3 or 5 for a chip with a GPIO gate; 0 for none or on failure.
uint8_t ReadGpioState(clScsi* transport);

// The 40-byte INQUIRY data, or null when any other count came back.
const uint8_t* InquiryChip(clScsi* transport);
// The chip id named by INQUIRY bytes 36-39, or 0.
uint16_t ChipIdFromInquiry(clScsi* transport);
// 0x2335 or 0x2336 from the model code stored as vendor letter and digit
// values in bytes 8-11 of the information block, else 0.
uint16_t ChipIdFromInfoBytes(const uint8_t* info);
// 0x2335 or 0x2339 from the model code as ASCII digits in bytes 8-10, else 0.
uint16_t ChipIdFromInfoText(const uint8_t* info);

// The vendor ATA command (0xF7, no data) with the caller's bytes 0-2; *out
// receives the returned registers. True only for error 0 and the chips' status.
bool AtaVendorCommand(clAta* helper, IDEREGS* in, IDEREGS* out);
// Whether an ATA bridge of the supported kind answers (features 1, then 2).
bool AtaVendorProbe(clAta* helper);
// The GPIO byte over the vendor ATA command.
bool ReadGpioAta(clAta* helper, uint8_t* value);
