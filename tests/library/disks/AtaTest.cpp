/*
 * Checks how ATA identify blocks, SMART commands and security commands are built and decoded,
 * using a simulated drive in place of hardware. DriveAta sits between helper and drive: its
 * transfer methods hand the registers to the drive, and the drive records each command so a test
 * can compare the bytes. Most identify tests describe an identity, build a 512-byte block from it,
 * give it to the drive and only then call IdentifyDevice, because the decoded values are read from
 * the block that call accepted. The SMART table tests add a second layer, where a table polls the
 * drive through the same helper.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library/disks/Ata.h"
#include "library/util/TextHelpers.h"
#include "sim/disks/SimAtaDrive.h"

namespace {

using vexo::sim::AtaBlock;
using vexo::sim::AtaIdentity;
using vexo::sim::BuildIdentify;
using vexo::sim::PutAtaText;
using vexo::sim::PutWord;
using vexo::sim::SealChecksum;

// An ATA helper whose register transfers reach a simulated drive.
class DriveAta : public clAta {
public:
    vexo::sim::SimAtaDrive drive;
    // Counts attempts, so a test can tell a block accepted at once from one that was read again.
    int identifyCalls = 0;
    int nonData = 0, dataIn = 0, dataOut = 0;
    // Identify blocks delivered in turn (the last one repeats); empty: the drive's.
    std::vector<AtaBlock> identifyQueue;

    // With an empty queue the base method runs and the request ends at the simulated drive.
    // Otherwise the queue answers and the drive sees no command, so tests that inspect
    // drive.commands must leave the queue empty.
    bool Identify(void* buffer) override {
        ++identifyCalls;
        if (identifyQueue.empty())
            return clAta::Identify(buffer);
        // Copied before the erase below, which would destroy the front element while it is still
        // needed.
        AtaBlock block = identifyQueue.front();
        // The last block is never removed. A queue of {bad} therefore answers each retry with bad,
        // and {bad, bad, good} gives good from the third call on.
        if (identifyQueue.size() > 1)
            identifyQueue.erase(identifyQueue.begin());
        std::memcpy(buffer, block.data(), block.size());
        return true;
    }
    bool NonDataTransfer(IDEREGS* regs, IDEREGS* outRegs) override {
        ++nonData;
        // The drive writes its result registers into the registers it is given. Working on a copy
        // keeps the caller's request unchanged, and outRegs is written only on success.
        IDEREGS copy = *regs;
        if (!drive.Execute(copy, nullptr, nullptr))
            return false;
        if (outRegs != nullptr)
            *outRegs = copy;
        return true;
    }
    // The result registers stay in the local copy and are dropped; the caller gets the data and
    // the success flag.
    bool DataInTransfer(IDEREGS* regs, void* buffer) override {
        ++dataIn;
        IDEREGS copy = *regs;
        return drive.Execute(copy, static_cast<uint8_t*>(buffer), nullptr);
    }
};

// Takes a plain function pointer, so a lambda passed here must not capture anything.
AtaBlock Identity(void (*change)(AtaIdentity&)) {
    AtaIdentity identity;
    change(identity);
    return BuildIdentify(identity);
}

// The expected versions fit a scan upward from bit 2 that stops at the first clear bit and gives
// the bit below it. 0x007E has bits 2 to 6 set, so 6; 0x01F0 has bit 2 clear, so 1, although
// higher bits are set. 0x0000 and 0xFFFF count as no version. 48-bit addressing is expected for
// versions 6 and 13 but not for 5, even though words 83 and 86 are the same in each case.
TEST(AtaIdentify, MajorVersionAndAddressingFromWords80_83_86) {
    struct Case {
        uint16_t word80;
        uint8_t version;
        uint8_t addressing; // words 83 and 86 have bit 10 set
    } cases[] = {
        {0x007E, 6, 48},  {0x01F0, 1, 28}, {0x003E, 5, 28},
        {0x0000, 0, 28},  {0xFFFF, 0, 28}, {0x7FFC, 0, 28}, // bits 2 to 14 all set
        {0x3FFC, 13, 48}, {0x0004, 2, 28},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word80);
        // A new helper for each case, since one that was identified earlier would keep its old
        // values if identification failed.
        DriveAta ata;
        AtaIdentity identity;
        identity.word80 = c.word80;
        ata.drive.identify = BuildIdentify(identity);
        ASSERT_TRUE(ata.IdentifyDevice());
        EXPECT_EQ(ata.AtaMajorVersion(), c.version);
        EXPECT_EQ(ata.Addressing(), c.addressing);
    }
}

// The low byte holds the supported modes and the high byte the selected one. The highest mode is
// the end of an unbroken run from bit 0: 0x203F has 0x3F, so 5, while 0x007E lacks bit 0 and gives
// 0xFF for none. The selected mode is the lowest bit set in the high byte: 0x0C07 has bits 2 and 3
// set there, so 2. 0x0001 supports mode 0 but selects none.
TEST(AtaIdentify, UdmaModesFromWord88) {
    struct Case {
        uint16_t word88;
        uint8_t highest, selected;
    } cases[] = {
        {0x203F, 5, 5}, {0x0000, 0xFF, 0xFF}, {0xFFFF, 0xFF, 0xFF}, {0x007E, 0xFF, 0xFF},
        {0x017F, 6, 0}, {0x80FF, 7, 7},       {0x0C07, 2, 2},       {0x0001, 0, 0xFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.word88);
        DriveAta ata;
        AtaIdentity identity;
        identity.word88 = c.word88;
        ata.drive.identify = BuildIdentify(identity);
        ASSERT_TRUE(ata.IdentifyDevice());
        EXPECT_EQ(ata.HighestUdmaMode(), c.highest);
        EXPECT_EQ(ata.SelectedUdmaMode(), c.selected);
    }
}

// The flag needs bit 10 (0x0400) in both word 82 and word 85. Word 80 of 0x001E means version 4
// and 0x000E version 3, which is too low. A word 82 of 0xFFFF is refused although its bit 10 is
// set, because that value marks the word as not filled in.
TEST(AtaIdentify, HostProtectedAreaNeedsVersion4AndBothWords) {
    struct Case {
        uint16_t word80, word82, word85;
        uint8_t hpa;
    } cases[] = {
        {0x001E, 0x0400, 0x0400, 1}, {0x000E, 0x0400, 0x0400, 0}, {0x001E, 0x0400, 0x0000, 0},
        {0x001E, 0xFFFF, 0x0400, 0}, {0x001E, 0x0000, 0x0400, 0},
    };
    for (const Case& c : cases) {
        DriveAta ata;
        AtaIdentity identity;
        identity.word80 = c.word80;
        identity.word82 = c.word82;
        identity.word85 = c.word85;
        ata.drive.identify = BuildIdentify(identity);
        ASSERT_TRUE(ata.IdentifyDevice());
        EXPECT_EQ(ata.HpaFlag(), c.hpa) << c.word80 << " " << c.word82 << " " << c.word85;
    }
}

TEST(AtaIdentify, CapacityFromWords100To103OrWords60To61) {
    DriveAta ata48;
    AtaIdentity identity;
    // The four words of this number differ from each other, so words joined in the wrong order
    // would give another capacity.
    identity.sectors48 = 0x0000123456789ABCull;
    identity.sectors28 = 0x0FFFFFFF;
    ata48.drive.identify = BuildIdentify(identity);
    ASSERT_TRUE(ata48.IdentifyDevice());
    EXPECT_EQ(ata48.Capacity(), 0x0000123456789ABCull);
    EXPECT_EQ(ata48.IdentifySectorCount(), 0x0000123456789ABCull);

    DriveAta ata28;
    // The identity still carries the large 48-bit count from above. Only the addressing decides
    // that it is passed over in favour of words 60 and 61.
    identity.word83 = 0; // no 48-bit addressing
    identity.sectors28 = 0x0ABCDEF0;
    ata28.drive.identify = BuildIdentify(identity);
    ASSERT_TRUE(ata28.IdentifyDevice());
    EXPECT_EQ(ata28.Addressing(), 28);
    EXPECT_EQ(ata28.Capacity(), 0x0ABCDEF0u);
}

// Accepted text bytes are 0x00 and the range from space to 'z'; '{' to 0x7F, control characters
// and bytes from 0x80 are refused. The cases at words 9, 10, 19, 46 and 47 pin down where the
// serial and model checks begin and end.
TEST(AtaIdentify, TextCharacterRange) {
    struct Case {
        int word; // first word of the text
        uint8_t byte;
        bool accepted;
    } cases[] = {
        {27, '~', false},  {27, '{', false},  {27, '|', false}, {27, '}', false}, {27, 0x7F, false},
        {27, 0x1F, false}, {27, 0x80, false}, {27, 'z', true},  {27, ' ', true},  {27, 0x00, true},
        {10, '~', false},  {23, 0x01, false}, {19, '~', false}, // last serial word
        {46, '~', false},                                       // last model word
        {47, '~', true},                                        // past the model
        {9, '~', true},                                         // before the serial
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "word " << c.word << " byte " << int(c.byte));
        DriveAta ata;
        AtaBlock block = BuildIdentify(AtaIdentity{});
        // ATA text keeps the first character of each pair in the high byte of the word, which is
        // the odd byte in memory. Word 27 is thus changed at byte 55.
        block[2 * c.word + 1] = c.byte;
        // The changed byte upsets the block's sum. Without sealing it again, a refusal could come
        // from the checksum instead of the character.
        SealChecksum(block);
        ata.drive.identify = block;
        EXPECT_EQ(clAta::ValidateIdentify(block.data()), c.accepted);
        EXPECT_EQ(ata.IdentifyDevice(), c.accepted);
        // A refused block is read again up to three attempts in total, while an accepted one ends
        // the loop at the first.
        EXPECT_EQ(ata.identifyCalls, c.accepted ? 1 : 3);
    }
}

// The last word of the block holds a signature in byte 510 and a checksum in byte 511 that brings
// the sum of the 512 bytes to zero. The sum counts only when the signature is present, so blocks
// from drives that do not fill in this word are still accepted.
TEST(AtaIdentify, ChecksumOnlyWithTheSignature) {
    AtaBlock sealed = BuildIdentify(AtaIdentity{});
    ASSERT_EQ(ByteSum(sealed.data(), 512), 0);
    AtaBlock wrongSum = sealed;
    // Flipping the lowest bit moves the sum by exactly one, so it can no longer be zero modulo
    // 256.
    wrongSum[511] ^= 0x01;
    AtaBlock unsigned0 = wrongSum;
    unsigned0[510] = 0x00;
    AtaBlock otherSignature = wrongSum;
    otherSignature[510] = 0xA4;
    struct Case {
        const char* name;
        AtaBlock block;
        bool accepted;
    } cases[] = {{"sealed", sealed, true},
                 {"wrong sum", wrongSum, false},
                 {"no signature, any sum", unsigned0, true},
                 {"other signature", otherSignature, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(clAta::ValidateIdentify(c.block.data()), c.accepted);
    }
}

// The texts fill their 40, 20 and 8 bytes completely, leaving no room for a zero byte at the end.
// Bytes 54 and 93 are the first and last of the model field.
TEST(AtaIdentify, TextsWithoutTerminatorFillingTheirWords) {
    AtaIdentity identity;
    identity.model = std::string(40, 'M');
    identity.serial = std::string(20, 'S');
    identity.firmware = std::string(8, 'F');
    DriveAta ata;
    ata.drive.identify = BuildIdentify(identity);
    ASSERT_TRUE(ata.IdentifyDevice());
    EXPECT_EQ(ata.IdentifyData()[54], 'M');
    EXPECT_EQ(ata.IdentifyData()[93], 'M');
}

// Callers may hold the pointer from IdentifyData, so a failed attempt must leave both the block
// and the values derived from it in place.
TEST(AtaIdentify, FailureAfterThreeAttemptsKeepsTheEarlierData) {
    DriveAta ata;
    ASSERT_TRUE(ata.IdentifyDevice());
    const uint8_t* first = ata.IdentifyData();
    uint64_t capacity = ata.Capacity();
    ASSERT_NE(first, nullptr);

    // '~' makes the block invalid, and the count of 5 would show up in Capacity if its values were
    // taken anyway.
    AtaBlock bad = Identity([](AtaIdentity& i) {
        i.model = "BAD~MODEL";
        i.sectors48 = 5;
    });
    ata.identifyQueue = {bad};
    // The successful identification above was counted too.
    ata.identifyCalls = 0;
    EXPECT_FALSE(ata.IdentifyDevice());
    EXPECT_EQ(ata.identifyCalls, 3);
    EXPECT_EQ(ata.IdentifyData(), first);
    EXPECT_EQ(ata.Capacity(), capacity);

    // A good block on the third attempt is taken.
    AtaBlock good = Identity([](AtaIdentity& i) { i.sectors48 = 4096; });
    ata.identifyQueue = {bad, bad, good};
    ata.identifyCalls = 0;
    EXPECT_TRUE(ata.IdentifyDevice());
    EXPECT_EQ(ata.identifyCalls, 3);
    EXPECT_EQ(ata.Capacity(), 4096u);
}

// Values of a helper that was never identified: no block, and 28-bit addressing as the default.
TEST(AtaIdentify, DriveThatAbortsIsNotIdentified) {
    DriveAta ata;
    ata.drive.abortAll = true;
    EXPECT_FALSE(ata.IdentifyDevice());
    EXPECT_EQ(ata.IdentifyData(), nullptr);
    EXPECT_EQ(ata.Addressing(), 28);
}

TEST(AtaIdentify, IdentifySendsCommandECWithDeviceA0) {
    DriveAta ata;
    ASSERT_TRUE(ata.IdentifyDevice());
    // One entry shows that a success is not repeated, and the assertion guards the index below.
    ASSERT_EQ(ata.drive.commands.size(), 1u);
    const IDEREGS& regs = ata.drive.commands[0];
    // Register order is features, sector count, sector number, cylinder low, cylinder high,
    // device, command, reserved.
    const uint8_t expected[8] = {0, 0, 0, 0, 0, 0xA0, 0xEC, 0};
    EXPECT_EQ(std::memcmp(&regs, expected, 8), 0);
}

// SMART commands share command byte 0xB0 and the key 0x4F, 0xC2 in the cylinder registers; the
// features register selects the function. Autosave on and off have the same features value 0xD2
// and differ only in the count, 0xF1 against 0.
TEST(AtaCommands, SmartRegisterImages) {
    uint8_t data[512];
    struct Case {
        const char* name;
        bool (*run)(clAta&, uint8_t*);
        uint8_t features, count;
        bool withData;
    } cases[] = {
        {"read data", [](clAta& a, uint8_t* d) { return a.SmartReadData(d); }, 0xD0, 0, true},
        {"read thresholds", [](clAta& a, uint8_t* d) { return a.SmartReadThresholds(d); }, 0xD1, 0,
         true},
        {"autosave off", [](clAta& a, uint8_t*) { return a.SmartAutosaveOff(); }, 0xD2, 0, false},
        {"autosave on", [](clAta& a, uint8_t*) { return a.SmartAutosaveOn(); }, 0xD2, 0xF1, false},
        {"save", [](clAta& a, uint8_t*) { return a.SmartSaveAttributes(); }, 0xD3, 0, false},
        {"enable", [](clAta& a, uint8_t*) { return a.SmartEnable(); }, 0xD8, 0, false},
        {"disable", [](clAta& a, uint8_t*) { return a.SmartDisable(); }, 0xD9, 0, false},
        {"status", [](clAta& a, uint8_t*) { return a.SmartReturnStatus() != 0; }, 0xDA, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriveAta ata;
        EXPECT_TRUE(c.run(ata, data));
        ASSERT_EQ(ata.drive.commands.size(), 1u);
        const uint8_t expected[8] = {c.features, c.count, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0};
        EXPECT_EQ(std::memcmp(&ata.drive.commands[0], expected, 8), 0);
        // Commands that return a sector must use the data-in transfer and the others the non-data
        // transfer, with exactly one transfer for each command.
        EXPECT_EQ(ata.dataIn, c.withData ? 1 : 0);
        EXPECT_EQ(ata.nonData, c.withData ? 0 : 1);
    }
}

// The status is made from the cylinder registers the drive returns, low register in the high byte:
// 0x4F and 0xC2 give 0x4FC2 for a healthy drive, and 0xF4 and 0x2C give 0xF42C once a threshold is
// exceeded. 0 means the command failed and says nothing about the drive's health.
TEST(AtaCommands, SmartReturnStatus) {
    DriveAta ata;
    EXPECT_EQ(ata.SmartReturnStatus(), 0x4FC2);
    ata.drive.thresholdExceeded = true;
    EXPECT_EQ(ata.SmartReturnStatus(), 0xF42C);
    ata.drive.abortAll = true;
    EXPECT_EQ(ata.SmartReturnStatus(), 0);
}

TEST(AtaCommands, SecurityCommands) {
    uint8_t password[512] = {};
    DriveAta ata;
    // Data-out transfers exist in no class, so commands with data fail.
    EXPECT_FALSE(ata.SecurityUnlock(password));
    EXPECT_FALSE(ata.SecuritySetPassword(password));
    EXPECT_FALSE(ata.SecurityDisablePassword(password));
    EXPECT_FALSE(ata.SecurityEraseUnit(password));
    // The failed commands must not be sent as commands without data instead.
    EXPECT_EQ(ata.nonData, 0);
    EXPECT_TRUE(ata.SecurityFreezeLock());
    EXPECT_TRUE(ata.SecurityErasePrepare());
    ASSERT_EQ(ata.drive.commands.size(), 2u);
    EXPECT_EQ(ata.drive.commands[0].bCommandReg, 0xF5);
    EXPECT_EQ(ata.drive.commands[0].bDriveHeadReg, 0xA0);
    EXPECT_EQ(ata.drive.commands[1].bCommandReg, 0xF3);
}

// The transfers of plain clAta fail, so each request ends in its failure value: false, 0, or a
// capacity of 0.
TEST(AtaCommands, BaseClassSendsNothing) {
    clAta ata;
    uint8_t block[512];
    EXPECT_FALSE(ata.IdentifyDevice());
    EXPECT_FALSE(ata.SmartReadData(block));
    EXPECT_EQ(ata.SmartReturnStatus(), 0);
    EXPECT_FALSE(ata.SecurityFreezeLock());
    EXPECT_EQ(ata.ReadNativeMaxAddress(), 0u);
    ata.ComputeCapacity(); // nothing without identify data
    EXPECT_EQ(ata.Capacity(), 0u);
}

class SmartTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The table is linked both ways: it sends its commands through the helper, and the helper
        // holds the table for its disk to poll.
        table = new clAtaSmart(&ata);
        ata.SetSmartTable(table);
        // The tests rely on these ids being present, and on 0x01 and 0x77 being absent.
        for (uint8_t id : {0x05, 0x09, 0xC2}) {
            auto* attribute = new clAtaSmartAttribute(id);
            table->Append(attribute);
            attribute->SetOwner(table);
        }
    }
    DriveAta ata;
    clAtaSmart* table = nullptr;
};

// Poll returns true on the call that reaches the interval and then starts counting anew, so with 3
// the calls 3 and 6 run. An interval of 0 turns polling off.
TEST_F(SmartTableTest, PollRunsEveryIntervalTicks) {
    table->SetPollInterval(3);
    std::vector<bool> results;
    for (int i = 0; i < 6; ++i)
        results.push_back(table->Poll());
    EXPECT_EQ(results, (std::vector<bool>{false, false, true, false, false, true}));
    table->SetPollInterval(0);
    EXPECT_FALSE(table->Poll());
}

TEST_F(SmartTableTest, RefreshCopiesTheRawEntriesAndTheStatus) {
    ata.drive.SetSmartAttribute(1, 0x09, 98, 5000);
    ASSERT_TRUE(table->RefreshAttributes());
    clAtaSmartAttribute* hours = table->FindAttribute(0x09);
    ASSERT_NE(hours, nullptr);
    uint32_t raw;
    // In a 12-byte attribute entry the id is at byte 0, the current value at 3 and the raw value
    // from 5. The odd offset is why the number is copied out and not read through a pointer.
    std::memcpy(&raw, hours->Entry() + 5, sizeof raw);
    EXPECT_EQ(raw, 5000u);
    EXPECT_EQ(hours->Entry()[3], 98);
    EXPECT_EQ(table->FindAttribute(0x01), nullptr);

    table->RefreshStatus();
    EXPECT_EQ(table->LastStatus(), 0x4FC2);
    // The first status read differs from the table's initial one and so counts as a change.
    // Reading the same status again does not, and the flag stays set until it is cleared.
    EXPECT_EQ(table->Changed(), 1);
    table->ClearChanged();
    table->RefreshStatus();
    EXPECT_EQ(table->Changed(), 0);
    ata.drive.thresholdExceeded = true;
    table->RefreshStatus();
    EXPECT_EQ(table->LastStatus(), 0xF42C);
    EXPECT_EQ(table->Changed(), 1);
}

TEST_F(SmartTableTest, SmartDataWithAWrongChecksumIsNotTaken) {
    ata.drive.SetSmartAttribute(1, 0x09, 98, 5000);
    // Inverting a byte changes the sum by an odd amount, so the checksum cannot match whatever the
    // byte was.
    ata.drive.smartData[100] ^= 0xFF;
    EXPECT_FALSE(table->RefreshAttributes());
    uint32_t raw;
    std::memcpy(&raw, table->FindAttribute(0x09)->Entry() + 5, sizeof raw);
    // The entry keeps its initial zeros; a refused sector is not copied in part.
    EXPECT_EQ(raw, 0u);
}

TEST_F(SmartTableTest, UpdateAttributeNeedsAnEntryWithThatId) {
    // The first byte of an entry is its id, and the table looks for the attribute by it. 0x77 was
    // never appended, so nothing is updated.
    uint8_t raw[12] = {0x77, 1, 2, 3};
    EXPECT_FALSE(table->UpdateAttribute(raw));
    raw[0] = 0xC2;
    EXPECT_TRUE(table->UpdateAttribute(raw));
    EXPECT_EQ(table->FindAttribute(0xC2)->Entry()[3], 3);
}

// A table may be built without a helper; its reads then fail, and a status refresh does not count
// as a change.
TEST(SmartTable, WithoutHelperNothingIsSent) {
    clAtaSmart table(nullptr);
    uint8_t block[512];
    EXPECT_FALSE(table.ReadSmartBlock(block));
    EXPECT_FALSE(table.RefreshAttributes());
    table.RefreshStatus();
    EXPECT_EQ(table.Changed(), 0);
}

} // namespace
