// A simulated Norvane USB-to-ATA bridge chip with push buttons on its GPIO
// pins. It answers the family's vendor commands: as SCSI CDBs when the disk is
// reached over USB (SimChipDisk), and as the vendor ATA command when the
// bridge sits in front of an ATA disk (AnswerAta). A test presses and releases
// the buttons, chooses how the chip identifies itself and injects faults.
#pragma once

#include <windows.h>
#include <ntdddisk.h>

#include <array>
#include <cstdint>
#include <vector>

#include "sim/disks/SimDisk.h"
#include "sim/disks/SimNtDisk.h"

namespace vexo::sim {

enum class BridgeModel { Qk20329, Qk20335, Qk20336, Qk20337, Qk20338, Qk20339 };
// How the host reaches the bridge; the QK20336 wires its pins differently.
enum class BridgeSide { Usb, Ata };

class SimBridgeChip {
public:
    // The chip's side of the vendor command set.
    static constexpr uint8_t kGuard[2] = {0x5A, 0xC3};
    static constexpr uint8_t kRegisterMarker = 0xA1;
    static constexpr uint8_t kGpioMarker = 0xA7;
    static constexpr uint8_t kGpioFlagAnswer = 0x3C;
    static constexpr uint8_t kAtaKey[2] = {0x6E, 0x91};
    static constexpr uint8_t kAtaAnswer = 0x52;
    static constexpr uint16_t kRevisionRegister = 0x720B;
    static constexpr uint16_t kUsbVendorId = 0x152D;

    explicit SimBridgeChip(BridgeModel model = BridgeModel::Qk20336,
                           BridgeSide side = BridgeSide::Usb);

    BridgeModel Model() const { return model_; }
    // Chip id of the model (0x2329, 0x2335 ... 0x2339).
    uint16_t ChipId() const;

    // USB identity of the bridge: vendor 0x152D and the model's product id.
    uint16_t usbVendorId = kUsbVendorId;
    uint16_t usbProductId;
    // The standard 18-byte device descriptor with these identifiers.
    std::array<uint8_t, 18> DeviceDescriptor() const;

    // Buttons on GPIO pins; index 0 is the chip's first pin.
    struct Pin {
        uint16_t mask;
        bool activeHigh;
        bool pressed;
        bool clicked = false; // let go once a read has seen it pressed
    };
    std::vector<Pin> pins;
    uint16_t otherBits = 0; // GPIO bits that carry no button
    void Press(size_t pin);
    // A press that lasts exactly one read of the GPIO, however late it comes.
    void Click(size_t pin);
    void Release(size_t pin);
    void ReleaseAll();
    uint16_t GpioValue() const;

    // Identification.
    // The 4-byte chip-id text ("q336" ...) of INQUIRY bytes 36-39.
    std::array<char, 4> ChipText() const;
    // Model code of the information block as ASCII digits ("335") instead of
    // the vendor letter and digit values.
    bool infoCodeAsText = false;
    uint16_t firmwareVersion = 0x0107;
    uint8_t revision = 0xB5;
    // Whether the register commands (register reads, revision, the QK20338's
    // GPIO) are answered; all models but the QK20336 by default.
    bool registerCommands;
    // The 12-byte chip-information block.
    std::array<uint8_t, 12> InfoBlock() const;

    // GPIO gate: 0 none, else the gate state the chip reports (2, 3 or 5).
    uint8_t gpioGate = 0;
    bool gpioAllowed = true;

    struct Faults {
        int replyLength = -1;   // bytes a vendor reply delivers (-1: all), rest 0x5A
        bool wrongEcho = false; // replies echo a guard that differs
        bool silent = false;    // no vendor command is answered
        uint8_t ataError = 0;   // error register of the vendor ATA command
        uint8_t ataStatus = kAtaAnswer;
    } faults;

    // Vendor commands as received.
    std::vector<std::vector<uint8_t>> vendorCdbs;
    std::vector<IDEREGS> ataCommands;
    int gpioReads = 0;

    // A SCSI vendor command; false when the chip does not know it.
    bool AnswerCdb(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, uint8_t* buffer,
                   uint32_t length, ScsiOutcome& outcome);
    // The vendor ATA command: regs become the returned registers. An unknown
    // command is aborted (error 0x04, status 0x51).
    bool AnswerAta(IDEREGS& regs);

private:
    bool Reply(const std::vector<uint8_t>& reply, uint8_t* buffer, uint32_t length,
               ScsiOutcome& outcome);
    bool RegisterCommand(const uint8_t* cdb, uint8_t* buffer, uint32_t length,
                         ScsiOutcome& outcome);
    bool GuardMatches(const uint8_t* cdb) const;
    // The GPIO as a read sees it, counted; a click ends with the read.
    uint16_t ReadGpio();

    BridgeModel model_;
};

// A disk behind a bridge chip reached over USB: INQUIRY carries the chip's
// 40-byte data with its chip-id text, and the chip answers vendor commands.
class SimChipDisk : public SimNtDisk {
public:
    explicit SimChipDisk(BridgeModel model = BridgeModel::Qk20336);

    SimBridgeChip chip;

    // INQUIRY data of 40 bytes with (or without) the chip-id text in bytes 36-39.
    void ShowChipText(bool shown);

protected:
    bool VendorCommand(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, uint8_t* buffer,
                       uint32_t length, ScsiOutcome& outcome) override;
};

// An ATA disk with a bridge chip in front of it: the vendor ATA command sent by
// IDE pass-through is answered by the chip, every other command by the drive.
class SimAtaChipDisk : public SimNtDisk {
public:
    SimAtaChipDisk();

    SimBridgeChip chip;

    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;
};

} // namespace vexo::sim
