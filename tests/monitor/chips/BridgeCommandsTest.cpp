/*
 * Checks the command blocks and ATA registers sent to the bridge chips, which replies are
 * accepted, and how a chip id is drawn from them. ChipBench places a simulated bridge behind a
 * SCSI transport and an ATA helper and records what a called function sends. The tests then feed
 * short, wrong or missing answers and expect false, null or 0, depending on the function. The id
 * functions work either on INQUIRY data or on an information block that was read before. The last
 * test leaves the bench and reaches a simulated ATA disk through a device handle.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <vector>

#include "monitor/BridgeCommands.h"
#include "tests/monitor/chips/ChipBench.h"

namespace {

using vexo::sim::BridgeModel;
using Cdb = std::vector<uint8_t>;

// The chip family's vendor command set as the chips expect it.
TEST(BridgeConstants, MatchTheChipsFirmware) {
    using Chip = vexo::sim::SimBridgeChip;
    // Library and simulated chip each have their own copy of these values. If they drifted apart,
    // the reply tests below would fail for a reason that is hard to see.
    EXPECT_EQ(ChipCommandGuard[0], Chip::kGuard[0]);
    EXPECT_EQ(ChipCommandGuard[1], Chip::kGuard[1]);
    EXPECT_EQ(RegisterMarker, Chip::kRegisterMarker);
    EXPECT_EQ(GpioMarker, Chip::kGpioMarker);
    // GPIO and register reads both start with 0xDF and differ in the marker at the end. With equal
    // markers, a 2-byte register read at address 0 would be the same block as a GPIO read.
    EXPECT_NE(GpioMarker, RegisterMarker);
    EXPECT_EQ(GpioFlagAnswer, Chip::kGpioFlagAnswer);
    EXPECT_EQ(AtaVendorKey[0], Chip::kAtaKey[0]);
    EXPECT_EQ(AtaVendorKey[1], Chip::kAtaKey[1]);
    EXPECT_EQ(AtaVendorAnswer, Chip::kAtaAnswer);
}

TEST(BridgeCommands, CommandBlocksByteForByte) {
    struct Case {
        const char* name;
        BridgeModel model;
        std::function<void(clScsi*)> call;
        // The blocks in the order they are sent. Register reads carry length and address high byte
        // first: length 0x0105 becomes 0x01, 0x05 in bytes 3 and 4, and address 0x1234 becomes
        // 0x12, 0x34 in bytes 6 and 7.
        std::vector<Cdb> cdbs;
        // Data length asked with each block, index for index with cdbs. The revision case has two:
        // a probe whose block names 1 byte but which asks for no data, then the read of 2 bytes at
        // the same address, 0x720B.
        std::vector<uint32_t> asked;
    } cases[] = {
        {"QK20336 GPIO",
         BridgeModel::Qk20336,
         [](clScsi* t) {
             uint8_t v;
             ReadGpioQk20336(t, &v);
         },
         {{0xE2, 0x5A, 0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
         {4}},
        {"QK20338 GPIO",
         BridgeModel::Qk20338,
         [](clScsi* t) {
             uint16_t v;
             ReadGpioQk20338(t, &v);
         },
         {{0xDF, 0x10, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0xA7}},
         {2}},
        {"chip information",
         BridgeModel::Qk20336,
         [](clScsi* t) { ReadChipInfo(t); },
         {{0xE0, 0x5A, 0xC3, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
         {12}},
        {"register",
         BridgeModel::Qk20338,
         [](clScsi* t) { ReadChipRegister(t, 0x1234, 0x0105); },
         {{0xDF, 0x10, 0, 0x01, 0x05, 0, 0x12, 0x34, 0, 0, 0, 0xA1}},
         {0x105}},
        {"revision",
         BridgeModel::Qk20338,
         [](clScsi* t) { ReadRevisionByte(t); },
         {{0xDF, 0x10, 0, 0, 1, 0, 0x72, 0x0B, 0, 0, 0, 0xA1},
          {0xDF, 0x10, 0, 0, 2, 0, 0x72, 0x0B, 0, 0, 0, 0xA1}},
         {0, 2}},
        {"GPIO flag",
         BridgeModel::Qk20338,
         [](clScsi* t) {
             uint8_t f;
             ReadGpioFlag(t, &f);
         },
         {{0xCF, 0x41, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
         {4}},
        {"GPIO state",
         BridgeModel::Qk20338,
         [](clScsi* t) { ReadGpioState(t); },
         {{0xCF, 0x38, 0x04, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
         {4}},
        {"INQUIRY",
         BridgeModel::Qk20336,
         [](clScsi* t) { ChipIdFromInquiry(t); },
         {{0x12, 0, 0, 0, 40, 0}},
         {40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChipBench bench(c.model);
        c.call(bench.transport);
        // Compares the whole list, so an extra command fails as well. It has to stop the test on a
        // mismatch, because the lengths below are looked up by the index of the recorded command.
        ASSERT_EQ(bench.usbDisk.cdbs, c.cdbs);
        for (size_t i = 0; i < c.asked.size(); ++i)
            EXPECT_EQ(bench.AskedLength(i), c.asked[i]);
    }
}

TEST(BridgeCommands, RepliesOfAnAnsweringChip) {
    ChipBench qk20336(BridgeModel::Qk20336);
    qk20336.Chip().Press(0);
    uint8_t byte = 0;
    ASSERT_TRUE(ReadGpioQk20336(qk20336.transport, &byte));
    // Pin 0 of the QK20336 shows up as bit 1 of the byte and is set while pressed. The QK20338
    // below works the other way round: its pins idle high and a press pulls them low.
    EXPECT_EQ(byte, 0x02);
    const uint8_t* info = ReadChipInfo(qk20336.transport);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(0, std::memcmp(info, qk20336.Chip().InfoBlock().data(), 12));

    ChipBench qk20338(BridgeModel::Qk20338);
    qk20338.Chip().otherBits = 0x0100;
    qk20338.Chip().Press(1);
    uint16_t word = 0;
    ASSERT_TRUE(ReadGpioQk20338(qk20338.transport, &word));
    // With GPIO1 released the low byte would be 0x07; pressing it takes out 0x02 and leaves 0x05.
    // The 0x0100 from otherBits passes through, so the chip sends the bytes 0x05, 0x01.
    EXPECT_EQ(word, 0x0105); // little-endian, GPIO1 pulled low
    qk20338.Chip().revision = 0xB6;
    EXPECT_EQ(ReadRevisionByte(qk20338.transport), 0xB6);
}

TEST(BridgeCommands, WrongOrShortRepliesFail) {
    struct Case {
        const char* name;
        BridgeModel model;
        // -1 leaves the reply at its full length.
        int replyLength;
        bool wrongEcho;
        std::function<bool(clScsi*)> succeeds;
    } cases[] = {
        {"QK20336 GPIO with a wrong echo", BridgeModel::Qk20336, -1, true,
         [](clScsi* t) {
             uint8_t v = 0x77;
             bool ok = ReadGpioQk20336(t, &v);
             // A failed read leaves the caller's value alone; the odd start value would reveal a
             // write.
             EXPECT_EQ(v, 0x77);
             return ok;
         }},
        {"QK20336 GPIO of 3 bytes", BridgeModel::Qk20336, 3, false,
         [](clScsi* t) {
             uint8_t v = 0;
             return ReadGpioQk20336(t, &v);
         }},
        {"QK20338 GPIO of 1 byte", BridgeModel::Qk20338, 1, false,
         [](clScsi* t) {
             uint16_t v = 0x7777;
             bool ok = ReadGpioQk20338(t, &v);
             EXPECT_EQ(v, 0x7777);
             return ok;
         }},
        {"chip information of 11 bytes", BridgeModel::Qk20336, 11, false,
         [](clScsi* t) { return ReadChipInfo(t) != nullptr; }},
        {"chip information with a wrong echo", BridgeModel::Qk20336, -1, true,
         [](clScsi* t) { return ReadChipInfo(t) != nullptr; }},
        {"register read short of what was asked", BridgeModel::Qk20338, 3, false,
         [](clScsi* t) { return ReadChipRegister(t, 0x720B, 4) != nullptr; }},
        {"revision read short", BridgeModel::Qk20338, 1, false,
         [](clScsi* t) { return ReadRevisionByte(t) != 0; }},
        {"GPIO flag of 1 byte", BridgeModel::Qk20338, 1, false,
         [](clScsi* t) {
             uint8_t flag = 1;
             bool ok = ReadGpioFlag(t, &flag);
             // Unlike the two GPIO reads, this one clears its output on failure, so a caller that
             // ignores the result sees 0 and not its old value.
             EXPECT_EQ(flag, 0);
             return ok;
         }},
        {"GPIO state of 1 byte", BridgeModel::Qk20338, 1, false,
         [](clScsi* t) { return ReadGpioState(t) != 0; }},
        {"INQUIRY of 36 bytes", BridgeModel::Qk20336, 36, false,
         [](clScsi* t) { return ChipIdFromInquiry(t) != 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChipBench bench(c.model);
        // Makes the true GPIO state non-zero, so that a 0 in the 1-byte case comes from the short
        // reply and not from the chip.
        bench.Chip().gpioGate = 2;
        bench.Chip().faults.replyLength = c.replyLength;
        bench.Chip().faults.wrongEcho = c.wrongEcho;
        // INQUIRY is answered by the disk in front of the chip, so the short length has to be set
        // there too. The chip text starts at offset 36, so a reply of 36 bytes ends just before
        // it.
        if (c.replyLength >= 0)
            bench.usbDisk.faults.replyLength = c.replyLength; // INQUIRY
        EXPECT_FALSE(c.succeeds(bench.transport));
    }
}

TEST(BridgeCommands, NothingIsSentWithoutTransport) {
    uint8_t byte = 0;
    uint16_t word = 0;
    // Starts at 1 so that the 0 below shows the flag being cleared even when there is no transport
    // to ask.
    uint8_t flag = 1;
    EXPECT_FALSE(ReadGpioQk20336(nullptr, &byte));
    EXPECT_FALSE(ReadGpioQk20338(nullptr, &word));
    EXPECT_EQ(ReadChipInfo(nullptr), nullptr);
    EXPECT_EQ(ReadChipRegister(nullptr, 0, 1), nullptr);
    EXPECT_EQ(ReadRevisionByte(nullptr), 0);
    EXPECT_FALSE(ReadGpioFlag(nullptr, &flag));
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(ReadGpioState(nullptr), 0);
    EXPECT_EQ(InquiryChip(nullptr), nullptr);
    EXPECT_EQ(ChipIdFromInquiry(nullptr), 0);
}

TEST(BridgeCommands, RevisionProbeRefusedSendsNoRead) {
    ChipBench bench(BridgeModel::Qk20336); // no register commands
    EXPECT_EQ(ReadRevisionByte(bench.transport), 0);
    // The one command is the probe. An accepted probe is followed by a second command that fetches
    // the data; here it was refused, so the result is 0.
    EXPECT_EQ(bench.VendorCommands(), 1u);
}

TEST(BridgeCommands, GpioGateAnswers) {
    struct Case {
        uint8_t gate;
        bool allowed;
        uint8_t state;
        uint8_t flag;
    } cases[] = {{0, true, 0, 1}, {2, true, 2, 1}, {3, false, 3, 0}, {5, true, 5, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.gate));
        ChipBench bench(BridgeModel::Qk20338);
        bench.Chip().gpioGate = c.gate;
        bench.Chip().gpioAllowed = c.allowed;
        EXPECT_EQ(ReadGpioState(bench.transport), c.state);
        // Starts at a value the chip does not give here, so both 0 and 1 are seen to be written. A
        // flag of 0 is still a successful read: the return value says that the chip answered, the
        // flag what it answered.
        uint8_t flag = 0xFF;
        EXPECT_TRUE(ReadGpioFlag(bench.transport, &flag));
        EXPECT_EQ(flag, c.flag);
    }
}

TEST(ChipIdentification, InquiryChipText) {
    struct Case {
        BridgeModel model;
        bool shown;
        uint16_t id;
    } cases[] = {
        {BridgeModel::Qk20329, true, 0x2329},  {BridgeModel::Qk20335, true, 0x2335},
        {BridgeModel::Qk20336, true, 0x2336},  {BridgeModel::Qk20337, true, 0x2337},
        {BridgeModel::Qk20338, true, 0x2338},  {BridgeModel::Qk20339, true, 0x2339},
        {BridgeModel::Qk20336, false, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ChipBench bench(c.model);
        bench.usbDisk.ShowChipText(c.shown);
        // The hex digits of the id follow the text: q336 gives 0x2336. Without the text the id is
        // 0.
        EXPECT_EQ(ChipIdFromInquiry(bench.transport), c.id);
        // INQUIRY is a standard SCSI command, so a chip can be identified by its text before
        // anything vendor-specific is sent.
        EXPECT_EQ(bench.VendorCommands(), 0u);
    }
    ChipBench upper(BridgeModel::Qk20336);
    upper.usbDisk.inquiry[36] = 'Q'; // exact case only
    EXPECT_EQ(ChipIdFromInquiry(upper.transport), 0);
}

// Two encodings of the model code are told apart. The byte form is a small 'q' and three digits as
// plain numbers, so q 3 3 5 gives 0x2335. The text form is three ASCII digits with the fourth byte
// ignored, so "339x" gives 0x2339. Each function knows its own set of models: 336 is accepted as
// bytes but not as text.
TEST(ChipIdentification, InformationBlockModelCode) {
    struct Case {
        const char* name;
        std::array<uint8_t, 4> code;
        uint16_t fromBytes;
        uint16_t fromText;
    } cases[] = {
        {"q 3 3 5", {'q', 3, 3, 5}, 0x2335, 0},
        {"q 3 3 6", {'q', 3, 3, 6}, 0x2336, 0},
        {"q 3 3 7", {'q', 3, 3, 7}, 0, 0},
        {"Q 3 3 6", {'Q', 3, 3, 6}, 0, 0},
        {"q 3 2 6", {'q', 3, 2, 6}, 0, 0},
        {"text 335", {'3', '3', '5', 0}, 0, 0x2335},
        {"text 339", {'3', '3', '9', 'x'}, 0, 0x2339},
        {"text 336", {'3', '3', '6', 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built by hand, so no transport is needed: the two bytes that follow 0xE0 in the
        // information command, zeros, and the model code at offset 8.
        std::array<uint8_t, 12> info{0x5A, 0xC3};
        std::memcpy(info.data() + 8, c.code.data(), 4);
        EXPECT_EQ(ChipIdFromInfoBytes(info.data()), c.fromBytes);
        EXPECT_EQ(ChipIdFromInfoText(info.data()), c.fromText);
    }
    EXPECT_EQ(ChipIdFromInfoBytes(nullptr), 0);
    EXPECT_EQ(ChipIdFromInfoText(nullptr), 0);
}

TEST(ChipIdentification, InformationBlockFromTheChip) {
    struct Case {
        BridgeModel model;
        bool asText;
        uint16_t fromBytes;
        uint16_t fromText;
    } cases[] = {
        {BridgeModel::Qk20336, false, 0x2336, 0}, {BridgeModel::Qk20335, false, 0x2335, 0},
        {BridgeModel::Qk20335, true, 0, 0x2335},  {BridgeModel::Qk20339, true, 0, 0x2339},
        {BridgeModel::Qk20338, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.model));
        ChipBench bench(c.model);
        bench.Chip().infoCodeAsText = c.asText;
        const uint8_t* info = ReadChipInfo(bench.transport);
        ASSERT_NE(info, nullptr);
        // A block that was read without error may still name no chip: the QK20338 answers, yet
        // both functions give 0 for its code. A caller has to check the id as well as the pointer.
        EXPECT_EQ(ChipIdFromInfoBytes(info), c.fromBytes);
        EXPECT_EQ(ChipIdFromInfoText(info), c.fromText);
    }
}

TEST(AtaVendorCommand, RegisterBlockKeepsTheCallersFirstBytes) {
    ChipBench bench;
    IDEREGS in = {1, 0x22, 0x33, 0x44, 0x55, 0, 0x66, 0};
    // Filled with 9 so that registers the answer did not write stand out.
    IDEREGS out = {9, 9, 9, 9, 9, 9, 9, 9};
    ASSERT_TRUE(AtaVendorCommand(bench.ata, &in, &out));
    ASSERT_EQ(bench.ata->sent.size(), 1u);
    const IDEREGS& sent = bench.ata->sent[0];
    // The bytes are features, sector count, sector number, cylinder low, cylinder high,
    // drive/head, command and reserved. The caller's 0x44 and 0x55 are replaced by the key 0x6E,
    // 0x91, and its command 0x66 by 0xF7; the first three pass through unchanged.
    const uint8_t expected[8] = {1, 0x22, 0x33, 0x6E, 0x91, 0, 0xF7, 0};
    EXPECT_EQ(0, std::memcmp(&sent, expected, 8));
    // In the answer these two registers carry the error and the status. An error of 0 together
    // with status 0x52 is what counts as success.
    EXPECT_EQ(out.bFeaturesReg, 0);
    EXPECT_EQ(out.bCommandReg, 0x52);
}

TEST(AtaVendorCommand, ProbeAndGpioRead) {
    ChipBench bench;
    ASSERT_TRUE(AtaVendorProbe(bench.ata));
    // The probe is two commands, feature 1 and then feature 2, and needs both answered.
    ASSERT_EQ(bench.ata->sent.size(), 2u);
    EXPECT_EQ(bench.ata->sent[0].bFeaturesReg, 1);
    EXPECT_EQ(bench.ata->sent[1].bFeaturesReg, 2);
    for (const IDEREGS& regs : bench.ata->sent) {
        EXPECT_EQ(regs.bSectorCountReg | regs.bSectorNumberReg | regs.bDriveHeadReg, 0);
        EXPECT_EQ(regs.bCommandReg, 0xF7);
    }

    bench.ataChip.Press(0);
    bench.ataChip.Press(1);
    uint8_t gpio = 0;
    ASSERT_TRUE(ReadGpioAta(bench.ata, &gpio));
    // Pin 0 gives 0x01 and pin 1 gives 0x10, so both pressed read as 0x11; the pins are not
    // neighbouring bits.
    EXPECT_EQ(gpio, 0x11);
    const IDEREGS& read = bench.ata->sent.back();
    EXPECT_EQ(read.bFeaturesReg, 3);
    EXPECT_EQ(read.bSectorNumberReg, 4);
}

TEST(AtaVendorCommand, FailuresOfTheAnswer) {
    struct Case {
        const char* name;
        uint8_t error;
        uint8_t status;
        bool silent;
    } cases[] = {
        {"error register set, right status", 0x04, 0x52, false},
        {"other status", 0, 0x50, false},
        {"command aborted", 0, 0x52, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChipBench bench;
        // The first two rows spoil one register each, which shows that error and status are both
        // checked. The third leaves the registers at their good values, so only the aborted
        // command can make it fail.
        bench.ataChip.faults.ataError = c.error;
        bench.ataChip.faults.ataStatus = c.status;
        bench.ataChip.faults.silent = c.silent;
        uint8_t gpio = 0x77;
        EXPECT_FALSE(ReadGpioAta(bench.ata, &gpio));
        EXPECT_EQ(gpio, 0x77);
        EXPECT_FALSE(AtaVendorProbe(bench.ata));
        // One of the two is the GPIO read above, the other the probe's feature 1 command.
        EXPECT_EQ(bench.ata->sent.size(), 2u); // the probe stops at its first refusal
    }
    IDEREGS in = {};
    IDEREGS out = {};
    EXPECT_FALSE(AtaVendorCommand(nullptr, &in, &out));
    ChipBench bench;
    EXPECT_FALSE(AtaVendorCommand(bench.ata, nullptr, &out));
    EXPECT_FALSE(AtaVendorProbe(nullptr));
    // Missing registers are turned down before the helper is called, so nothing was recorded.
    EXPECT_TRUE(bench.ata->sent.empty());
}

// A plain clAta refuses register commands, so probe and GPIO read report failure by themselves and
// callers need not check the kind of helper first.
TEST(AtaVendorCommand, HelperWithoutRegisterCommandsFailsTheProbe) {
    clAta plain;
    EXPECT_FALSE(AtaVendorProbe(&plain));
    uint8_t gpio = 0;
    EXPECT_FALSE(ReadGpioAta(&plain, &gpio));
}

} // namespace

namespace {

// The IDE pass-through block as the disk driver takes it: registers, data
// size, one data byte.
struct IdeBlock {
    IDEREGS regs;
    // Stays 0 in IdePassThrough: these commands return their answer in the registers and move no
    // data.
    uint32_t size;
    uint8_t data[1];
};

// Sends regs through the handle and, on success, overwrites them with the registers of the answer.
// On failure they stay as they were.
bool IdePassThrough(HANDLE handle, IDEREGS& regs) {
    IdeBlock block = {};
    block.regs = regs;
    DWORD returned = 0;
    // One block serves as input and output, so its registers hold the answer afterwards. At least
    // 8 bytes, a full IDEREGS, must have come back before they are used.
    if (!vexo::Devices().DeviceIoControl(handle, IOCTL_IDE_PASS_THROUGH, &block, sizeof block,
                                         &block, sizeof block, &returned, nullptr) ||
        returned < 8)
        return false;
    regs = block.regs;
    return true;
}

TEST(SimAtaChipDisk, ChipAnswersTheVendorCommandAndTheDriveTheRest) {
    vexo::sim::SimMachine machine;
    machine.Install();
    vexo::sim::SimAtaChipDisk disk;
    machine.AddDevice("\\\\.\\PhysicalDrive0", &disk);
    HANDLE handle = machine.CreateFileA("\\\\.\\PhysicalDrive0", GENERIC_READ | GENERIC_WRITE, 0,
                                        nullptr, OPEN_EXISTING, 0, nullptr);
    disk.chip.Press(1);
    // The GPIO read written out by hand: feature 3, sector number 4, the key and command 0xF7.
    // Drive/head is 0xA0 here and 0 in the library's own commands; the chip answers either way.
    IDEREGS gpio = {3, 0, 4, 0x6E, 0x91, 0xA0, 0xF7, 0};
    ASSERT_TRUE(IdePassThrough(handle, gpio));
    // The answer comes back in the sector number register, in place of the 4 that was sent. With
    // only pin 1 pressed it is 0x10.
    EXPECT_EQ(gpio.bSectorNumberReg, 0x10);
    EXPECT_EQ(gpio.bCommandReg, 0x52);
    // Differs in one key byte, 0x92 for 0x91. The chip refuses the command but still records it,
    // which is why the count below is 2.
    IDEREGS wrongKey = {3, 0, 4, 0x6E, 0x92, 0xA0, 0xF7, 0};
    EXPECT_FALSE(IdePassThrough(handle, wrongKey));
    EXPECT_EQ(disk.chip.ataCommands.size(), 2u);
    IDEREGS check = {0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0}; // SMART status, to the drive
    EXPECT_TRUE(IdePassThrough(handle, check));
    // Another command code passes the chip by, so its count stays at 2 and the drive records the
    // command instead.
    EXPECT_EQ(disk.chip.ataCommands.size(), 2u);
    EXPECT_FALSE(disk.ata.commands.empty());
    machine.CloseHandle(handle);
}

} // namespace
