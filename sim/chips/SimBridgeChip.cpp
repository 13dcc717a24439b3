/*
 * Models a bridge chip as a command responder over a small set of button pins, plus two disks that
 * route commands to it. SCSI commands enter through AnswerCdb, which picks a reply by opcode and
 * sends it through Reply, where length and echo faults are applied; ATA commands enter through
 * AnswerAta, which rewrites the registers in place. Both log what they receive before judging it.
 * Both take button state from ReadGpio, which ends clicks, so the number of reads a host makes
 * affects what it sees.
 */
#include "sim/chips/SimBridgeChip.h"

#include <algorithm>
#include <cstring>

#include "platform/seam/DeviceSeam.h"

namespace vexo::sim {

namespace {

constexpr uint8_t kVendorCdbLength = 12;
constexpr uint8_t kOpInfo = 0xE0;
constexpr uint8_t kOpGpio36 = 0xE2;
constexpr uint8_t kOpRegister = 0xDF;
constexpr uint8_t kRegisterRead = 0x10;
constexpr uint8_t kOpGate = 0xCF;
constexpr uint8_t kGateFlag = 0x41;
constexpr uint8_t kGateState = 0x38;

constexpr uint8_t kAtaOpcode = 0xF7;
constexpr uint8_t kAtaAborted = 0x04;
constexpr uint8_t kAtaErrorStatus = 0x51;

struct ModelFacts {
    BridgeModel model;
    uint16_t chipId;
    uint16_t productId;
    // Four characters and the terminator; ChipText hands out the four without it.
    char text[5];
};
constexpr ModelFacts kModels[] = {
    {BridgeModel::Qk20329, 0x2329, 0x2329, "q329"}, {BridgeModel::Qk20335, 0x2335, 0x2335, "q335"},
    {BridgeModel::Qk20336, 0x2336, 0x2336, "q336"}, {BridgeModel::Qk20337, 0x2337, 0x2337, "q337"},
    {BridgeModel::Qk20338, 0x2338, 0x2338, "q338"}, {BridgeModel::Qk20339, 0x2339, 0x2339, "q339"},
};

const ModelFacts& Facts(BridgeModel model) {
    for (const ModelFacts& facts : kModels) {
        if (facts.model == model)
            return facts;
    }
    // A model outside the table falls back to the first entry, so the returned reference is valid
    // for any value.
    return kModels[0];
}

} // namespace

// The initialisers use the parameter and not model_, because model_ is declared last and is not
// yet set when usbProductId and registerCommands are.
SimBridgeChip::SimBridgeChip(BridgeModel model, BridgeSide side)
    : usbProductId(Facts(model).productId), registerCommands(model != BridgeModel::Qk20336),
      model_(model) {
    // The order of the pins is what Press and Click index: over USB index 0 is mask 0x02 and index
    // 1 is mask 0x01, while on the ATA side they are 0x01 and 0x10.
    if (model == BridgeModel::Qk20336) {
        // Buttons pull their pin high.
        if (side == BridgeSide::Usb)
            pins = {{0x02, true, false}, {0x01, true, false}};
        else
            pins = {{0x01, true, false}, {0x10, true, false}};
    } else {
        // Buttons pull their pin low.
        pins = {{0x01, false, false}, {0x02, false, false}, {0x04, false, false}};
    }
}

uint16_t SimBridgeChip::ChipId() const {
    return Facts(model_).chipId;
}

std::array<uint8_t, 18> SimBridgeChip::DeviceDescriptor() const {
    std::array<uint8_t, 18> d = {18, 1, 0x00, 0x02, 0, 0, 0, 64};
    // Identifiers go low byte first as USB requires, so product id 0x2336 becomes 0x36, 0x23.
    d[8] = static_cast<uint8_t>(usbVendorId);
    d[9] = static_cast<uint8_t>(usbVendorId >> 8);
    d[10] = static_cast<uint8_t>(usbProductId);
    d[11] = static_cast<uint8_t>(usbProductId >> 8);
    d[12] = 0x00;
    d[13] = 0x01;
    d[14] = 1;
    d[15] = 2;
    d[16] = 3;
    d[17] = 1;
    return d;
}

void SimBridgeChip::Press(size_t pin) {
    if (pin < pins.size())
        pins[pin].pressed = true;
}

// Sets both flags; ReadGpio clears them after taking its value. An index past the last pin is
// ignored.
void SimBridgeChip::Click(size_t pin) {
    if (pin < pins.size())
        pins[pin].pressed = pins[pin].clicked = true;
}

void SimBridgeChip::Release(size_t pin) {
    // clicked is cleared as well, or a later Press would end at the next read.
    if (pin < pins.size())
        pins[pin].pressed = pins[pin].clicked = false;
}

void SimBridgeChip::ReleaseAll() {
    for (Pin& pin : pins)
        pin.pressed = pin.clicked = false;
}

uint16_t SimBridgeChip::ReadGpio() {
    ++gpioReads;
    // The value is taken before clicks end, so this read still sees the button down. GpioValue
    // alone neither counts as a read nor ends a click.
    const uint16_t value = GpioValue();
    for (Pin& pin : pins) {
        if (pin.clicked)
            pin.pressed = pin.clicked = false;
    }
    return value;
}

uint16_t SimBridgeChip::GpioValue() const {
    uint16_t value = otherBits;
    for (const Pin& pin : pins) {
        // The pin's bit is cleared first, so the button decides it even if otherBits has it set.
        // With three active-low pins and otherBits 0, the value at rest is 0x07, and pressing
        // index 1 gives 0x05.
        value = static_cast<uint16_t>(value & ~pin.mask);
        if (pin.pressed == pin.activeHigh)
            value = static_cast<uint16_t>(value | pin.mask);
    }
    return value;
}

std::array<char, 4> SimBridgeChip::ChipText() const {
    const char* text = Facts(model_).text;
    return {text[0], text[1], text[2], text[3]};
}

std::array<uint8_t, 12> SimBridgeChip::InfoBlock() const {
    std::array<uint8_t, 12> info{};
    info[0] = kGuard[0];
    info[1] = kGuard[1];
    // Version and chip id go high byte first here, unlike in the USB descriptor: 0x0107 is sent as
    // 0x01, 0x07.
    info[2] = static_cast<uint8_t>(firmwareVersion >> 8);
    info[3] = static_cast<uint8_t>(firmwareVersion);
    uint16_t id = ChipId();
    info[4] = static_cast<uint8_t>(id >> 8);
    info[5] = static_cast<uint8_t>(id);
    info[6] = revision;
    info[7] = gpioGate;
    std::array<char, 4> text = ChipText();
    // For "q336" the text form is '3', '3', '6', 0, and the other form is 'q' followed by the
    // numbers 3, 3, 6.
    if (infoCodeAsText) {
        info[8] = static_cast<uint8_t>('3');
        info[9] = static_cast<uint8_t>(text[2]);
        info[10] = static_cast<uint8_t>(text[3]);
        info[11] = 0;
    } else {
        info[8] = static_cast<uint8_t>(text[0]);
        for (int i = 1; i < 4; ++i)
            info[8 + i] = static_cast<uint8_t>(text[i] - '0');
    }
    return info;
}

bool SimBridgeChip::GuardMatches(const uint8_t* cdb) const {
    return cdb[1] == kGuard[0] && cdb[2] == kGuard[1];
}

bool SimBridgeChip::Reply(const std::vector<uint8_t>& reply, uint8_t* buffer, uint32_t length,
                          ScsiOutcome& outcome) {
    uint32_t delivered = static_cast<uint32_t>(reply.size());
    // The fault can lengthen a reply as well as cut it. A 4-byte reply with replyLength 6 and room
    // for 8 delivers 6 bytes, the last two 0x5A; the caller's length still caps it.
    if (faults.replyLength >= 0)
        delivered = static_cast<uint32_t>(faults.replyLength);
    delivered = std::min(delivered, length);
    if (buffer == nullptr)
        delivered = 0;
    for (uint32_t i = 0; i < delivered; ++i)
        buffer[i] = i < reply.size() ? reply[i] : 0x5A;
    // Flips the first two bytes of whatever is delivered, so a guard of 0x5A, 0xC3 arrives as
    // 0xA5, 0x3C. Replies that start with data instead of the guard are altered too.
    if (faults.wrongEcho && delivered >= 2) {
        buffer[0] = static_cast<uint8_t>(buffer[0] ^ 0xFF);
        buffer[1] = static_cast<uint8_t>(buffer[1] ^ 0xFF);
    }
    outcome.status = 0;
    outcome.transferred = delivered;
    return true;
}

bool SimBridgeChip::RegisterCommand(const uint8_t* cdb, uint8_t* buffer, uint32_t length,
                                    ScsiOutcome& outcome) {
    if (!registerCommands || cdb[1] != kRegisterRead)
        return false;
    uint16_t count = static_cast<uint16_t>((cdb[3] << 8) | cdb[4]);
    uint16_t address = static_cast<uint16_t>((cdb[6] << 8) | cdb[7]);
    std::vector<uint8_t> reply;
    // Low byte first. A count of 1 keeps only the low byte, yet the read still counts and ends
    // clicks.
    if (cdb[11] == kGpioMarker) {
        uint16_t gpio = ReadGpio();
        reply = {static_cast<uint8_t>(gpio), static_cast<uint8_t>(gpio >> 8)};
    } else if (cdb[11] == kRegisterMarker) {
        // Registers other than the revision read as 0: address 0x720A with count 2 gives 0 and
        // then the revision.
        for (uint16_t i = 0; i < count; ++i)
            reply.push_back(address + i == kRevisionRegister ? revision : 0);
    } else {
        return false;
    }
    if (reply.size() > count)
        reply.resize(count);
    return Reply(reply, buffer, length, outcome);
}

bool SimBridgeChip::AnswerCdb(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, uint8_t* buffer,
                              uint32_t length, ScsiOutcome& outcome) {
    vendorCdbs.emplace_back(cdb, cdb + cdbLength);
    // The length test comes before any byte is examined, because the handlers below index up to
    // cdb[11].
    if (faults.silent || cdbLength != kVendorCdbLength || !dataIn)
        return false;
    switch (cdb[0]) {
    case kOpInfo: {
        if (!GuardMatches(cdb))
            return false;
        std::array<uint8_t, 12> info = InfoBlock();
        return Reply(std::vector<uint8_t>(info.begin(), info.end()), buffer, length, outcome);
    }
    case kOpGpio36:
        if (model_ != BridgeModel::Qk20336 || !GuardMatches(cdb))
            return false;
        return Reply({kGuard[0], kGuard[1], static_cast<uint8_t>(ReadGpio()), 0}, buffer, length,
                     outcome);
    case kOpRegister:
        return RegisterCommand(cdb, buffer, length, outcome);
    case kOpGate:
        if (cdb[1] == kGateFlag) {
            uint8_t answer = gpioAllowed ? kGpioFlagAnswer : 0;
            return Reply({answer, answer, 0, 0}, buffer, length, outcome);
        }
        if (cdb[1] == kGateState && cdb[2] == 0x04) {
            // A gate value other than 2, 3 or 5 leaves the reply all zero.
            std::vector<uint8_t> reply = {0, 0, 0, 0};
            if (gpioGate == 2)
                reply = {2, 1, 0, 0};
            else if (gpioGate == 3)
                reply = {0, 1, 0, 0};
            else if (gpioGate == 5)
                reply = {0, 2, 0, 0};
            return Reply(reply, buffer, length, outcome);
        }
        return false;
    default:
        return false;
    }
}

bool SimBridgeChip::AnswerAta(IDEREGS& regs) {
    // Copied before the registers are overwritten, so the log keeps the command as sent.
    ataCommands.push_back(regs);
    bool vendor = !faults.silent && regs.bCommandReg == kAtaOpcode &&
                  regs.bCylLowReg == kAtaKey[0] && regs.bCylHighReg == kAtaKey[1];
    bool known = vendor && (regs.bFeaturesReg == 1 || regs.bFeaturesReg == 2 ||
                            (regs.bFeaturesReg == 3 && regs.bSectorNumberReg == 4));
    if (!known) {
        regs.bFeaturesReg = kAtaAborted;
        regs.bCommandReg = kAtaErrorStatus;
        return false;
    }
    // Must run before the features register is overwritten below, since that register still
    // selects the GPIO request here.
    if (regs.bFeaturesReg == 3) {
        regs.bSectorNumberReg = static_cast<uint8_t>(ReadGpio());
    }
    regs.bFeaturesReg = faults.ataError;
    regs.bCommandReg = faults.ataStatus;
    return true;
}

// SimChipDisk

SimChipDisk::SimChipDisk(BridgeModel model) : chip(model) {
    ShowChipText(true);
}

void SimChipDisk::ShowChipText(bool shown) {
    // Only added bytes are filled with spaces, so inquiry data already in the first 36 bytes stays
    // as it was.
    inquiry.resize(40, ' ');
    std::array<char, 4> text = chip.ChipText();
    for (size_t i = 0; i < 4; ++i)
        inquiry[36 + i] = shown ? static_cast<uint8_t>(text[i]) : ' ';
    // The field counts the bytes after itself: 40 - 5 = 35.
    inquiry[4] = 35; // additional length
}

bool SimChipDisk::VendorCommand(const uint8_t* cdb, uint8_t cdbLength, bool dataIn, uint8_t* buffer,
                                uint32_t length, ScsiOutcome& outcome) {
    return chip.AnswerCdb(cdb, cdbLength, dataIn, buffer, length, outcome);
}

// SimAtaChipDisk

SimAtaChipDisk::SimAtaChipDisk() : chip(BridgeModel::Qk20336, BridgeSide::Ata) {}

BOOL SimAtaChipDisk::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                             DWORD* returned) {
    constexpr DWORD kHeader = 12; // register image and data size
    // Null and size tests come first so that byte 6, the command register, can be read. With
    // failControl set, even the vendor command goes to the base class.
    if (code != IOCTL_IDE_PASS_THROUGH || faults.failControl || in == nullptr || inSize < kHeader ||
        out == nullptr || outSize < kHeader || static_cast<const uint8_t*>(in)[6] != kAtaOpcode)
        return SimNtDisk::Control(code, in, inSize, out, outSize, returned);
    controlCodes.push_back(code);
    IDEREGS regs;
    // The chip works on a copy, so the caller's input is not changed through it; when the chip
    // refuses, the output buffer is left untouched.
    std::memcpy(&regs, in, sizeof regs);
    if (!chip.AnswerAta(regs)) {
        if (returned != nullptr)
            *returned = 0;
        Devices().SetLastError(ERROR_IO_DEVICE);
        return FALSE;
    }
    uint8_t reply[kHeader] = {};
    std::memcpy(reply, &regs, sizeof regs);
    // Stops at 0 instead of wrapping: a shortfall of 4 returns 8 bytes, and 12 or more returns
    // none. The data size in bytes 8 to 11 stays 0.
    DWORD n = kHeader > faults.ataReplyShortBy ? kHeader - faults.ataReplyShortBy : 0;
    std::memcpy(out, reply, n);
    if (returned != nullptr)
        *returned = n;
    return TRUE;
}

} // namespace vexo::sim
