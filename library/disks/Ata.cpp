/*
 * Builds ATA commands as register sets, sends them through three transfer methods and interprets
 * the identify and SMART data that come back. IdentifyDevice is the entry point for drive facts:
 * it reads and checks the identify block, keeps it, then derives version, UDMA modes, addressing
 * and capacity from it. clAtaSmart uses a clAta as its helper to read SMART data and status, and
 * copies the entries into the attribute objects among its children. The transfer methods defined
 * here return false, so with them every command reports failure.
 */
#include "library/disks/Ata.h"

#include <cstring>

#include "library/util/TextHelpers.h"

namespace {

constexpr uint8_t CommandIdentify = 0xEC;
constexpr uint8_t CommandSmart = 0xB0;
// A drive accepts SMART commands only with this pair of values in the LBA mid and high registers.
constexpr uint8_t SmartLbaMid = 0x4F;
constexpr uint8_t SmartLbaHigh = 0xC2;
constexpr uint8_t DeviceRegister = 0xA0;
constexpr uint8_t ChecksumSignature = 0xA5;

// Words are stored low byte first: the bytes 0x34, 0x12 give 0x1234.
uint16_t WordAt(const uint8_t* block, int word) {
    return static_cast<uint16_t>(block[2 * word] | (block[2 * word + 1] << 8));
}

// Zero bytes pass, so an empty text field is valid. The check goes byte by byte, so the swapped
// character order within ATA words does not matter. First word 10 with count 10 covers bytes 20 to
// 39.
bool TextBytesValid(const uint8_t* block, int firstWord, int wordCount) {
    for (int i = 2 * firstWord; i < 2 * (firstWord + wordCount); ++i) {
        uint8_t c = block[i];
        if (c != 0 && (c < 0x20 || c > 0x7A))
            return false;
    }
    return true;
}

bool Unreported(uint16_t word) {
    return word == 0 || word == 0xFFFF;
}

// The value 0xFFFF has bit 10 set too, so it must be ruled out separately as a word that was not
// reported.
bool FeatureBit10(uint16_t supported, uint16_t enabled) {
    return supported != 0xFFFF && enabled != 0xFFFF && (supported & 0x0400) != 0 &&
           (enabled & 0x0400) != 0;
}

} // namespace

// clAta

clAta::clAta()
    : ataMajorVersion(0), highestUdmaMode(0), selectedUdmaMode(0), identifyData(nullptr),
      addressing(28), hpaFlag(0), identifySectorCount(0), capacity(0), smartTable(nullptr) {}

// The SMART table and the identify block both belong to this object.
clAta::~clAta() {
    delete smartTable;
    FreeBlock(identifyData);
}

IDEREGS clAta::MakeRegs(uint8_t command, uint8_t features, uint8_t count, uint8_t lbaMid,
                        uint8_t lbaHigh) {
    IDEREGS regs = {};
    regs.bFeaturesReg = features;
    regs.bSectorCountReg = count;
    regs.bCylLowReg = lbaMid;
    regs.bCylHighReg = lbaHigh;
    regs.bDriveHeadReg = DeviceRegister;
    regs.bCommandReg = command;
    return regs;
}

// Takes ownership of the table. Setting the same table again must do nothing, or it would be
// deleted and then kept.
void clAta::SetSmartTable(clAtaSmart* table) {
    if (table == smartTable)
        return;
    delete smartTable;
    smartTable = table;
}

// Zero stands for "not known" and makes ComputeCapacity use the sector count from the identify
// data.
uint64_t clAta::ReadNativeMaxAddress() {
    return 0;
}

bool clAta::Identify(void* buffer) {
    if (buffer == nullptr)
        return false;
    // Clears what an earlier attempt may have left, so old bytes cannot pass for a new reply.
    std::memset(buffer, 0, IdentifySize);
    IDEREGS regs = MakeRegs(CommandIdentify);
    return DataInTransfer(&regs, buffer);
}

// Needs hpaFlag and addressing, so ParseIdentify must have run on the same block.
void clAta::ComputeCapacity() {
    if (identifyData == nullptr)
        return;
    uint64_t nativeMax = hpaFlag != 0 ? ReadNativeMaxAddress() : 0;
    if (nativeMax != 0 && nativeMax < 0x0FFFFFFE)
        addressing = 28;
    if (addressing == 48) {
        identifySectorCount = 0;
        // The count lies in words 100 to 103, lowest first, so it is put together from the top.
        // Word 101 = 0x7470 and word 100 = 0x6DB0, with the others zero, give 0x74706DB0 sectors.
        for (int i = 3; i >= 0; --i)
            identifySectorCount = (identifySectorCount << 16) | IdentifyWord(100 + i);
    } else {
        identifySectorCount = (uint32_t(IdentifyWord(61)) << 16) | IdentifyWord(60);
    }
    // The native maximum is the last address, not a count: 999 means 1000 sectors.
    capacity = nativeMax != 0 ? nativeMax + 1 : identifySectorCount;
}

void clAta::AtaReserved6() {}

// The pointer selects the transfer: with data the block is sent to the drive, with null the
// command goes out alone.
bool clAta::SecurityCommand(uint8_t command, void* data) {
    IDEREGS regs = MakeRegs(command);
    if (data != nullptr)
        return DataOutTransfer(&regs, data);
    return NonDataTransfer(&regs, nullptr);
}

bool clAta::SecuritySetPassword(void* data) {
    return SecurityCommand(0xF1, data);
}

bool clAta::SecurityUnlock(void* data) {
    return SecurityCommand(0xF2, data);
}

// Must directly precede SecurityEraseUnit; the drive refuses the erase otherwise.
bool clAta::SecurityErasePrepare() {
    return SecurityCommand(0xF3, nullptr);
}

bool clAta::SecurityEraseUnit(void* data) {
    return SecurityCommand(0xF4, data);
}

// Once frozen, the drive rejects changes to its security settings until it is powered off or
// reset.
bool clAta::SecurityFreezeLock() {
    return SecurityCommand(0xF5, nullptr);
}

bool clAta::SecurityDisablePassword(void* data) {
    return SecurityCommand(0xF6, data);
}

bool clAta::SmartCommand(uint8_t feature, uint8_t count, void* data) {
    IDEREGS regs = MakeRegs(CommandSmart, feature, count, SmartLbaMid, SmartLbaHigh);
    if (data != nullptr)
        return DataInTransfer(&regs, data);
    return NonDataTransfer(&regs, nullptr);
}

bool clAta::SmartReadData(void* data) {
    return SmartCommand(0xD0, 0, data);
}

bool clAta::SmartReadThresholds(void* data) {
    return SmartCommand(0xD1, 0, data);
}

bool clAta::SmartAutosaveOff() {
    return SmartCommand(0xD2, 0, nullptr);
}

// Shares its feature code with SmartAutosaveOff; the sector count register alone tells on (0xF1)
// from off (0).
bool clAta::SmartAutosaveOn() {
    return SmartCommand(0xD2, 0xF1, nullptr);
}

bool clAta::SmartSaveAttributes() {
    return SmartCommand(0xD3, 0, nullptr);
}

bool clAta::SmartEnable() {
    return SmartCommand(0xD8, 0, nullptr);
}

bool clAta::SmartDisable() {
    return SmartCommand(0xD9, 0, nullptr);
}

// The drive answers in the LBA mid and high registers: 0x4F and 0xC2 come back unchanged as 0x4FC2
// when no threshold is exceeded, 0xF4 and 0x2C as 0xF42C when one is. Zero means that the command
// failed.
uint16_t clAta::SmartReturnStatus() {
    IDEREGS regs = MakeRegs(CommandSmart, 0xDA, 0, SmartLbaMid, SmartLbaHigh);
    IDEREGS out = {};
    if (!NonDataTransfer(&regs, &out))
        return 0;
    return static_cast<uint16_t>((out.bCylLowReg << 8) | out.bCylHighReg);
}

bool clAta::NonDataTransfer(IDEREGS*, IDEREGS*) {
    return false;
}

bool clAta::DataInTransfer(IDEREGS*, void*) {
    return false;
}

bool clAta::DataOutTransfer(IDEREGS*, void*) {
    return false;
}

int32_t clAta::AtaReserved26() {
    return 0;
}

int32_t clAta::AtaReserved27() {
    return 0;
}

int32_t clAta::AtaReserved28() {
    return 0;
}

// Without identify data it gives 0, which the parser treats as not reported. The word index is not
// checked.
uint16_t clAta::IdentifyWord(int word) const {
    return identifyData != nullptr ? WordAt(identifyData, word) : 0;
}

bool clAta::ValidateIdentify(const uint8_t* block) {
    if (block == nullptr)
        return false;
    if (!TextBytesValid(block, 10, 10) || !TextBytesValid(block, 27, 20) ||
        !TextBytesValid(block, 23, 4))
        return false;
    // The checksum is optional: only a block with the signature in byte 510 must have a byte sum
    // of zero.
    if (block[510] == ChecksumSignature)
        return ByteSum(block, IdentifySize) == 0;
    return true;
}

// The new block replaces the old one only after it has passed the checks, so a failed call leaves
// the earlier data and results in place.
bool clAta::IdentifyDevice() {
    uint8_t* block = static_cast<uint8_t*>(AllocZeroed(IdentifySize));
    if (block == nullptr)
        return false;
    for (int attempt = 0; attempt < IdentifyAttempts; ++attempt) {
        if (Identify(block) && ValidateIdentify(block)) {
            FreeBlock(identifyData);
            identifyData = block;
            ParseIdentify();
            ComputeCapacity();
            return true;
        }
    }
    FreeBlock(block);
    return false;
}

void clAta::ParseIdentify() {
    const uint16_t word80 = IdentifyWord(80);
    ataMajorVersion = 0;
    if (!Unreported(word80)) {
        int run = 0;
        // Counts the unbroken run of set bits from bit 2 up. For 0x007E, bits 2 to 6 make a run of
        // 5 and so version 6. A full run of 13 names no real version and gives 0.
        for (int bit = 2; bit <= 14 && (word80 & (1u << bit)) != 0; ++bit)
            ++run;
        ataMajorVersion = run == 13 ? 0 : static_cast<uint8_t>(1 + run);
    }

    const uint16_t word88 = IdentifyWord(88);
    highestUdmaMode = 0xFF;
    selectedUdmaMode = 0xFF;
    if (!Unreported(word88)) {
        int run = 0;
        for (int bit = 0; bit < 8 && (word88 & (1u << bit)) != 0; ++bit)
            ++run;
        // The low byte holds the supported modes and the high byte the selected one: 0x203F has a
        // run of 6, so the highest mode is 5, and bit 5 selected. An empty run gives -1, stored as
        // 0xFF for no mode.
        highestUdmaMode = static_cast<uint8_t>(run - 1);
        const uint8_t selected = static_cast<uint8_t>(word88 >> 8);
        for (int bit = 0; bit < 8; ++bit) {
            if ((selected & (1u << bit)) != 0) {
                selectedUdmaMode = static_cast<uint8_t>(bit);
                break;
            }
        }
    }

    hpaFlag = 0;
    addressing = 28;
    // These words count only from the given versions on, so ataMajorVersion has to be set before.
    if (ataMajorVersion >= 4 && FeatureBit10(IdentifyWord(82), IdentifyWord(85)))
        hpaFlag = 1;
    if (ataMajorVersion >= 6 && FeatureBit10(IdentifyWord(83), IdentifyWord(86)))
        addressing = 48;
}

// clAtaSmartAttribute

clAtaSmartAttribute::clAtaSmartAttribute(uint8_t id) : id(id), entry{} {
    // Byte 0 of a raw entry is the attribute's id, so the entry matches its id even before the
    // first reading.
    entry[0] = id;
}

void clAtaSmartAttribute::SetEntry(const uint8_t* raw) {
    std::memcpy(entry, raw, EntrySize);
}

// clAtaSmart

clAtaSmart::clAtaSmart(clAta* helper)
    : helper(helper), pollCounter(0), pollInterval(0), lastStatus(0), changed(0),
      firstBlock(nullptr), secondBlock(nullptr) {}

// The helper is not deleted here.
clAtaSmart::~clAtaSmart() {
    FreeBlock(firstBlock);
    FreeBlock(secondBlock);
}

// Children of other types are skipped.
clAtaSmartAttribute* clAtaSmart::FindAttribute(uint8_t id) const {
    for (clVexoObject* child = First(); child != nullptr; child = child->Next()) {
        auto* attribute = dynamic_cast<clAtaSmartAttribute*>(child);
        if (attribute != nullptr && attribute->Id() == id)
            return attribute;
    }
    return nullptr;
}

// Updates only attributes that already exist as children; an unknown id is refused, not added.
bool clAtaSmart::UpdateAttribute(const uint8_t* raw) {
    if (raw == nullptr)
        return false;
    clAtaSmartAttribute* attribute = FindAttribute(raw[0]);
    if (attribute == nullptr)
        return false;
    attribute->SetEntry(raw);
    return true;
}

bool clAtaSmart::ReadSmartBlock(void* buffer) {
    if (helper == nullptr || buffer == nullptr)
        return false;
    return helper->SmartReadData(buffer) && ByteSum(buffer, clAta::IdentifySize) == 0;
}

bool clAtaSmart::RefreshAttributes() {
    uint8_t* block = static_cast<uint8_t*>(AllocZeroed(clAta::IdentifySize));
    if (block == nullptr)
        return false;
    bool read = ReadSmartBlock(block);
    if (read) {
        for (int i = 0; i < AttributeCount; ++i) {
            // The entries begin after the two leading bytes of the block. An id of 0 marks an
            // unused slot.
            const uint8_t* raw = block + 2 + i * clAtaSmartAttribute::EntrySize;
            if (raw[0] != 0)
                UpdateAttribute(raw);
        }
    }
    FreeBlock(block);
    return read;
}

// A failed command yields status 0, which is stored and marked as a change like any other new
// value.
void clAtaSmart::RefreshStatus() {
    if (helper == nullptr)
        return;
    uint16_t status = helper->SmartReturnStatus();
    if (status != lastStatus) {
        lastStatus = status;
        changed = 1;
    }
}

// The interval is counted in calls: with 3, the third call refreshes and starts the count again,
// and 0 turns polling off. True means a refresh was tried, not that it succeeded.
bool clAtaSmart::Poll() {
    if (pollInterval == 0)
        return false;
    ++pollCounter;
    if (pollCounter < pollInterval)
        return false;
    pollCounter = 0;
    RefreshAttributes();
    RefreshStatus();
    changed = 1;
    return true;
}
