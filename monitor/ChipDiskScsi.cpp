/*
 * Reads the button pins of Norvane bridge chips with vendor commands sent over the wrapped disk's
 * SCSI transport. The constructor of each pin class fills a button table and hands it to the base
 * through SetButtonMap; IdentifyChip later asks the chip for its id and, for chips where this
 * applies, for its GPIO gate. The outcome is kept in gpioReadAllowed, which ReadGpio checks before
 * it sends a command and which OnIdle keeps current. The transport is fetched anew for each
 * operation, and without one the operation does nothing or reports failure.
 */
#include "monitor/ChipDiskScsi.h"

#include <cstring>

#include "library/util/TextHelpers.h"
#include "monitor/BridgeCommands.h"

namespace {

// Length of a name such as "GPIO1" without its terminator. The pin names below must all have this
// length, because MapIniValue looks for the level suffix at this offset.
constexpr int32_t PinNameLength = 5;

const char* const Qk20336Pins[clChipDiskScsiQk20336::PinCount] = {"GPIO1", "GPIO2"};
// The bits run against the pin order: GPIO1 is bit 1 and GPIO2 is bit 0, so a reading of 0x02
// means that GPIO1 is high. Each mask must stay at the index of its name above.
constexpr uint16_t Qk20336Masks[clChipDiskScsiQk20336::PinCount] = {0x02, 0x01};

const char* const Qk20338Pins[clChipDiskScsiQk20338::PinCount] = {"GPIO0", "GPIO1", "GPIO2"};
constexpr uint16_t Qk20338Masks[clChipDiskScsiQk20338::PinCount] = {0x01, 0x02, 0x04};

constexpr uint8_t GateWithFlag = 2;
constexpr uint8_t RevisionB5 = 0xB5;
constexpr uint8_t RevisionB6 = 0xB6;

constexpr char LowSuffix[] = "_LOW";
constexpr char HighSuffix[] = "_HIGH";

// Indexes are one-based: of two pins, 1 and 2 give a name, while 0 and 3 give null.
const char* PinName(const char* const* names, int32_t count, int32_t index) {
    return index >= 1 && index <= count ? names[index - 1] : nullptr;
}

uint16_t BigEndian16(const uint8_t* bytes) {
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

} // namespace

// clChipDiskScsi

clChipDiskScsi::clChipDiskScsi() = default;

clChipDiskScsi::~clChipDiskScsi() = default;

clScsi* clChipDiskScsi::ScsiTransport() {
    // The cast yields null both for a missing device and for one that is not a clDisk.
    auto* disk = dynamic_cast<clDisk*>(UnderlyingDevice());
    return disk != nullptr ? disk->ScsiTransport() : nullptr;
}

// clChipDiskScsiQk2033X

clChipDiskScsiQk2033X::clChipDiskScsiQk2033X()
    : chipId(ChipId::None), gpioState(0), gpioReadAllowed(true) {}

clChipDiskScsiQk2033X::~clChipDiskScsiQk2033X() = default;

void clChipDiskScsiQk2033X::OnIdle() {
    clScsi* transport = ScsiTransport();
    // Only gate state 2 is followed here; for any other state gpioReadAllowed keeps the value
    // CheckGpioAccess left.
    if (transport == nullptr || gpioState != GateWithFlag)
        return;
    uint8_t flag = 0;
    if (ReadGpioFlag(transport, &flag) && (flag != 0) != gpioReadAllowed)
        gpioReadAllowed = flag != 0;
}

void clChipDiskScsiQk2033X::CheckGpioAccess() {
    clScsi* transport = ScsiTransport();
    if (transport == nullptr)
        return;
    gpioState = ReadGpioState(transport);
    // State 0 leaves gpioReadAllowed untouched, which is true from the constructor on, so ReadGpio
    // may go ahead. A failed flag read below changes nothing either.
    if (gpioState == 0)
        return;
    uint8_t flag = 0;
    if (ReadGpioFlag(transport, &flag))
        gpioReadAllowed = flag != 0;
}

// clChipDiskScsiQk20336

clChipDiskScsiQk20336::clChipDiskScsiQk20336()
    : table{}, infoValue(0), infoByte6(0), infoByte7(0), modelCode(0) {
    InitButtonMap();
}

clChipDiskScsiQk20336::~clChipDiskScsiQk20336() = default;

void clChipDiskScsiQk20336::InitButtonMap() {
    std::memset(table, 0, sizeof table);
    for (int32_t i = 0; i < PinCount; ++i) {
        table[i].mask = Qk20336Masks[i];
        table[i].expected = Qk20336Masks[i];
    }
    SetButtonMap(table, PinCount, PinNameLength);
}

const char* clChipDiskScsiQk20336::GpioName(int32_t index) {
    return PinName(Qk20336Pins, PinCount, index);
}

bool clChipDiskScsiQk20336::ReadGpio(uint16_t* value) {
    clScsi* transport = ScsiTransport();
    // Read into a local byte first, so the caller's value stays unchanged when the read fails.
    uint8_t gpio = 0;
    if (value == nullptr || transport == nullptr || !gpioReadAllowed ||
        !ReadGpioQk20336(transport, &gpio))
        return false;
    *value = gpio;
    return true;
}

const char* clChipDiskScsiQk20336::ChipName() {
    return "Norvane QK20336";
}

const char* clChipDiskScsiQk20336::IniFileName() {
    return "QK20336.INI";
}

void clChipDiskScsiQk20336::AfterButtonRead() {
    clScsi* transport = ScsiTransport();
    uint8_t dropped = 0;
    if (transport != nullptr)
        ReadGpioQk20336(transport, &dropped);
}

bool clChipDiskScsiQk20336::IdentifyChip() {
    clScsi* transport = ScsiTransport();
    if (transport == nullptr)
        return false;
    // This id is only a fallback: LoadChipInfo replaces it with the id in the information block
    // whenever that block can be read. Neither result affects the return value, which is true as
    // soon as there is a transport.
    if (ChipIdFromInquiry(transport) == ChipId::Qk20336)
        chipId = ChipId::Qk20336;
    LoadChipInfo();
    CheckGpioAccess();
    return true;
}

bool clChipDiskScsiQk20336::LoadChipInfo() {
    clScsi* transport = ScsiTransport();
    if (transport == nullptr)
        return false;
    const uint8_t* info = ReadChipInfo(transport);
    if (info == nullptr)
        return false;
    // The 16-bit fields hold the high byte first: bytes 0x12 0x34 give 0x1234. The code uses the
    // block up to byte 11.
    infoValue = BigEndian16(info + 2);
    chipId = BigEndian16(info + 4);
    infoByte6 = info[6];
    infoByte7 = info[7];
    uint32_t stored = 0;
    // Copied bytewise, since the address in the block need not be aligned for a 32-bit read.
    std::memcpy(&stored, info + 8, sizeof stored);
    modelCode = SwapBytes32(stored);
    return true;
}

// clChipDiskScsiQk20338

clChipDiskScsiQk20338::clChipDiskScsiQk20338() : table{}, revision(0) {
    InitButtonMap();
}

clChipDiskScsiQk20338::~clChipDiskScsiQk20338() = default;

void clChipDiskScsiQk20338::InitButtonMap() {
    std::memset(table, 0, sizeof table);
    for (int32_t i = 0; i < PinCount; ++i)
        table[i].mask = Qk20338Masks[i]; // low when pressed: expected 0
    SetButtonMap(table, PinCount, PinNameLength);
}

const char* clChipDiskScsiQk20338::GpioName(int32_t index) {
    return PinName(Qk20338Pins, PinCount, index);
}

bool clChipDiskScsiQk20338::ReadGpio(uint16_t* value) {
    clScsi* transport = ScsiTransport();
    if (value == nullptr || transport == nullptr || !gpioReadAllowed)
        return false;
    return ReadGpioQk20338(transport, value);
}

const char* clChipDiskScsiQk20338::ChipName() {
    if (chipId == ChipId::Qk20335)
        return "Norvane QK20335";
    if (chipId == ChipId::Qk20339)
        return "Norvane QK20339";
    if (revision == RevisionB5)
        return "Norvane QK20338 B5";
    if (revision == RevisionB6)
        return "Norvane QK20338 B6";
    return "Norvane QK20338";
}

const char* clChipDiskScsiQk20338::IniFileName() {
    return "QK20338.INI";
}

uint16_t clChipDiskScsiQk20338::MapIniValue(const char* text, uint16_t buttonBit) {
    if (text == nullptr)
        return 0;
    size_t length = std::strlen(text);
    const size_t name = static_cast<size_t>(PinNameLength);
    // "GPIO1_LOW" is 5 + 4 = 9 characters long and "GPIO1_HIGH" 10. The exact length rejects
    // trailing characters and keeps memcmp inside the text; the suffix must be in capitals.
    bool low = length == name + 4 && std::memcmp(text + name, LowSuffix, 4) == 0;
    bool high = length == name + 5 && std::memcmp(text + name, HighSuffix, 5) == 0;
    if (!low && !high)
        return 0;
    int32_t index = GpioIndex(text);
    ButtonMapEntry* entry = MutableEntry(index);
    if (entry == nullptr)
        return 0;
    entry->state = EntryMapped;
    entry->expected = low ? 0 : entry->mask;
    entry->buttonBit = buttonBit;
    // The result is the bit of the pin, not of the button: pin index 3 gives 1 << 2 = 4.
    return static_cast<uint16_t>(1u << (index - 1));
}

bool clChipDiskScsiQk20338::IdentifyChip() {
    clScsi* transport = ScsiTransport();
    if (transport == nullptr)
        return false;
    uint16_t id = ChipIdFromInquiry(transport);
    if (id == ChipId::Qk20335 || id == ChipId::Qk20339) {
        chipId = id;
        CheckGpioAccess();
    } else {
        // chipId is not set on this path, and the GPIO gate is not asked for; ChipName then tells
        // the models apart by the revision.
        revision = ReadRevisionByte(transport);
    }
    return true;
}
