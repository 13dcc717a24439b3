/*
 * Sends SCSI commands through clW98Scsi to a simulated ASPI manager with a simulated disk behind
 * it, then checks the data handed back, the raw request blocks the manager recorded and the
 * simulated clock. The binding, the completion event, the internal buffer and the request block
 * are reached through static members of clW98Scsi, so they outlast the object a test sends with.
 * The fixture therefore unbinds around each test, and cases that switch between event and posting
 * routine unbind first, so that the next command binds afresh.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library/disks/W98Scsi.h"
#include "sim/disks/SimAspi.h"
#include "sim/disks/SimDisk.h"
#include "tests/library/disks/TestMachine.h"

namespace {

using vexo::sim::SimAspi;

// Copies four bytes in the machine's own byte order, whatever their alignment. The offset is not
// checked, so offset + 4 must lie within the vector.
uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

// INQUIRY with an allocation length of 40. The tests pass it with a 36-byte buffer, and the
// request then carries 36: the transfer length comes from the caller's length, not from the CDB.
const uint8_t InquiryCdb[6] = {0x12, 0, 0, 0, 40, 0};

class AspiTest : public ::testing::Test {
protected:
    // The disk sits at adapter 0, target 1, LUN 0, the same address the command object is given; a
    // command to another target finds no device.
    void SetUp() override {
        clW98Scsi::UnbindAspi();
        machine.SetAspi(&aspi);
        aspi.AddDisk(0, 1, 0, &disk);
        scsi.SetPathId(0);
        scsi.SetTargetId(1);
        scsi.SetLun(0);
    }
    void TearDown() override { clW98Scsi::UnbindAspi(); }

    // The last execute request as the manager received it.
    const std::vector<uint8_t>& LastExec() {
        // Searched from the newest back, because other requests, such as aborts, may follow the
        // execute request, whose command byte is 2.
        for (auto it = aspi.requests.rbegin(); it != aspi.requests.rend(); ++it)
            if ((*it)[0] == 2)
                return *it;
        // Static, so that the returned reference stays valid when no execute request was recorded.
        static std::vector<uint8_t> none;
        return none;
    }

    TestMachine machine;
    SimAspi aspi;
    vexo::sim::SimDisk disk;
    clW98Scsi scsi;
};

TEST_F(AspiTest, SupportInformationDecidesTheBinding) {
    // The low byte of the low word counts adapters and the high byte is a status: 0x0101 is status
    // 0x01 with one adapter, 0xE800 is status 0xE8 for no adapters. 0x00010101 has an acceptable
    // low word and is still refused, so the upper half counts too.
    struct Case {
        DWORD info;
        bool accepted;
    } cases[] = {{0x0101, true},  {0x0100, true},  {0xE800, true},      {0x0000, false},
                 {0x0401, false}, {0xE300, false}, {0x00010101, false}, {0xFFFFFFFF, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        clW98Scsi::UnbindAspi();
        aspi.supportInfo = c.info;
        EXPECT_EQ(clW98Scsi::BindAspi(), c.accepted);
        EXPECT_EQ(clW98Scsi::AspiBound(), c.accepted);
    }
    // A refused manager is released again.
    EXPECT_EQ(machine.AspiHeld(), 0);
}

TEST_F(AspiTest, WithoutTheManagerEveryCommandFailsAndTriesToLoadItAgain) {
    machine.SetAspi(nullptr);
    uint16_t length = 40;
    EXPECT_EQ(scsi.Inquiry(&length), nullptr);
    EXPECT_EQ(scsi.Inquiry(&length), nullptr);
    EXPECT_EQ(length, 40);
    EXPECT_EQ(machine.AspiLoads(), 0);

    // No explicit bind follows: the next command loads the manager by itself, which takes the
    // count from 0 to 1.
    machine.SetAspi(&aspi);
    EXPECT_NE(scsi.Inquiry(&length), nullptr);
    EXPECT_EQ(machine.AspiLoads(), 1);
}

TEST_F(AspiTest, MissingSendEntryPointFailsCommands) {
    machine.RemoveAspiEntryPoint("SendASPI32Command");
    uint16_t length = 40;
    EXPECT_EQ(scsi.Inquiry(&length), nullptr);
    machine.RemoveAspiEntryPoint("GetASPI32SupportInfo");
    clW98Scsi::UnbindAspi();
    EXPECT_FALSE(clW98Scsi::BindAspi());
}

TEST_F(AspiTest, AfterARelease_TheNextCommandLoadsAndChecksAgain) {
    uint16_t length = 40;
    ASSERT_NE(scsi.Inquiry(&length), nullptr);
    // The second command reuses the binding, so loads and support calls both stay at 1.
    ASSERT_NE(scsi.Inquiry(&length), nullptr);
    EXPECT_EQ(machine.AspiLoads(), 1);
    EXPECT_EQ(aspi.supportCalls, 1);
    clW98Scsi::UnbindAspi();
    EXPECT_EQ(machine.AspiHeld(), 0);
    EXPECT_EQ(machine.OpenEvents(), 0u); // the completion event went with it
    ASSERT_NE(scsi.Inquiry(&length), nullptr);
    EXPECT_EQ(machine.AspiLoads(), 2);
    EXPECT_EQ(aspi.supportCalls, 2);
}

TEST_F(AspiTest, RequestBlockIsTheAspiLayout) {
    scsi.SetPathId(0);
    uint8_t buffer[36];
    uint32_t length = sizeof buffer;
    struct Case {
        const char* name;
        bool events;
        bool out;
        // The flags join a direction, 0x08 in or 0x10 out, with a way of notifying, 0x40 event or
        // 0x01 posting: 0x40 + 0x10 gives 0x50, and 0x01 + 0x08 gives 0x09.
        uint8_t flags;
    } cases[] = {{"in, event", true, false, 0x48},
                 {"out, event", true, true, 0x50},
                 {"in, posting", false, false, 0x09},
                 {"out, posting", false, true, 0x11}};
    const uint8_t writeBuffer[10] = {0x3B, 2, 0, 0, 0, 0, 0, 0, 36, 0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unbinding drops the completion event, so the next command must create one again and
        // meets the new failEvents setting; without an event it falls back to the posting routine.
        clW98Scsi::UnbindAspi();
        machine.failEvents = !c.events;
        length = sizeof buffer;
        if (c.out)
            ASSERT_TRUE(scsi.DataOut(writeBuffer, 10, buffer, &length));
        else
            ASSERT_TRUE(scsi.DataIn(InquiryCdb, 6, buffer, &length));
        const std::vector<uint8_t>& r = LastExec();
        // Stops the test before the fixed offsets below are read. The 80 bytes are 48 of fields,
        // 16 for the CDB and 16 for sense data.
        ASSERT_EQ(r.size(), 80u);
        EXPECT_EQ(r[0], 2);
        EXPECT_EQ(r[1], 0);
        EXPECT_EQ(r[2], 0); // host adapter
        EXPECT_EQ(r[3], c.flags);
        EXPECT_EQ(U32(r, 4), 0u);
        EXPECT_EQ(r[8], 1); // target
        EXPECT_EQ(r[9], 0); // LUN
        EXPECT_EQ(r[10] | r[11], 0);
        EXPECT_EQ(U32(r, 12), 36u);
        EXPECT_EQ(U32(r, 16), reinterpret_cast<uintptr_t>(buffer));
        EXPECT_EQ(r[20], 14);
        EXPECT_EQ(r[21], c.out ? 10 : 6);
        EXPECT_EQ(r[22] | r[23], 0);
        // One field serves both ways: it holds the event handle or the routine's address, and the
        // flags tell which.
        uintptr_t post = c.events ? reinterpret_cast<uintptr_t>(clW98Scsi::CompletionEvent())
                                  : reinterpret_cast<uintptr_t>(&clW98Scsi::OnAspiPosted);
        EXPECT_NE(post, 0u);
        EXPECT_EQ(U32(r, 24), post);
        for (int i = 28; i < 48; ++i)
            EXPECT_EQ(r[i], 0) << "byte " << i;
        EXPECT_EQ(std::memcmp(r.data() + 48, c.out ? writeBuffer : InquiryCdb, c.out ? 10 : 6), 0);
        // Covers the unused CDB bytes and the whole sense area: 54 to 79 after a six-byte CDB, 58
        // to 79 after a ten-byte one.
        for (int i = 48 + (c.out ? 10 : 6); i < 80; ++i)
            EXPECT_EQ(r[i], 0) << "byte " << i;
    }
}

TEST_F(AspiTest, EachWayOfCompletion) {
    struct Case {
        const char* name;
        SimAspi::Completion completion;
        bool events;
        char how;
        DWORD atLeast; // clock moved at least this far
    } cases[] = {
        {"at once", SimAspi::Completion::Immediate, true, 'I', 0},
        {"event", SimAspi::Completion::Delayed, true, 'E', 120},
        {"posting routine", SimAspi::Completion::Delayed, false, 'P', 120},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clW98Scsi::UnbindAspi();
        machine.failEvents = !c.events;
        aspi.completion = c.completion;
        aspi.delay = 120;
        aspi.completions.clear();
        DWORD start = machine.Ticks();
        uint16_t length = 40;
        uint8_t* data = scsi.Inquiry(&length);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data[8], 'S');
        EXPECT_EQ(aspi.completions, std::string(1, c.how));
        EXPECT_GE(machine.Ticks() - start, c.atLeast);
        // The upper bound shows that the wait ends with the completion: a delay of 120 must finish
        // before 220.
        EXPECT_LT(machine.Ticks() - start, c.atLeast + 100);
        if (c.how == 'I')
            EXPECT_EQ(machine.Ticks(), start); // nothing waited for
        else
            EXPECT_TRUE(clW98Scsi::CompletionFlag());
    }
}

TEST_F(AspiTest, ACompletionThatNeverComesFailsAfterTheTimeLimit) {
    for (bool events : {true, false}) {
        SCOPED_TRACE(events ? "event" : "posting routine");
        clW98Scsi::UnbindAspi();
        machine.failEvents = !events;
        aspi.completion = SimAspi::Completion::Never;
        aspi.aborts = 0;
        DWORD start = machine.Ticks();
        uint16_t length = 40;
        EXPECT_EQ(scsi.Inquiry(&length), nullptr);
        EXPECT_EQ(length, 40);
        EXPECT_GE(machine.Ticks() - start, clW98Scsi::CompletionTimeLimit);
        EXPECT_LT(machine.Ticks() - start, clW98Scsi::CompletionTimeLimit + 100);
        // The request was given up, and the next command works.
        EXPECT_EQ(aspi.aborts, 1);
        // Nothing may stay pending, since the next command goes out under the same binding.
        EXPECT_EQ(aspi.PendingCount(), 0u);
        aspi.completion = SimAspi::Completion::Delayed;
        aspi.delay = 30;
        EXPECT_NE(scsi.Inquiry(&length), nullptr);
    }
}

TEST_F(AspiTest, DataInClearsTheCallersBufferAndReportsTheLengthAsked) {
    disk.faults.replyLength = 20;
    uint8_t buffer[36];
    // A nonzero fill, so that zeros in bytes 20 to 35 prove the buffer was cleared and not merely
    // left alone.
    std::memset(buffer, 0xCC, sizeof buffer);
    uint32_t length = sizeof buffer;
    ASSERT_TRUE(scsi.DataIn(InquiryCdb, 6, buffer, &length));
    EXPECT_EQ(length, 36u);
    EXPECT_EQ(buffer[8], 'S');
    for (int i = 20; i < 36; ++i)
        EXPECT_EQ(buffer[i], 0) << "byte " << i;
}

TEST_F(AspiTest, InternalLengthIsCappedAndTheRestOfTheBufferReadsZero) {
    disk.inquiry.resize(2000, 0x41);
    uint16_t length = 1500;
    uint8_t* data = scsi.Inquiry(&length);
    ASSERT_EQ(data, clW98Scsi::AspiBuffer());
    EXPECT_EQ(length, 1024);
    EXPECT_EQ(U32(LastExec(), 12), 1024u);

    // The earlier reply left 0x41 bytes beyond offset 36 in the shared buffer; they would show
    // here if it were not cleared for each command.
    disk.inquiry.resize(36);
    length = 40;
    data = scsi.Inquiry(&length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 40);
    for (int i = 36; i < 1024; ++i)
        ASSERT_EQ(data[i], 0) << "byte " << i;
}

TEST_F(AspiTest, CheckConditionFailsWhateverTheSenseLength) {
    // The request offers 14 bytes for sense data, so the lengths cover none, an exact fit and more
    // than fits.
    for (size_t senseLength : {size_t(0), size_t(14), size_t(18), size_t(200)}) {
        SCOPED_TRACE(senseLength);
        disk.faults.rejectOpcodes = {0x12};
        disk.faults.sense.assign(senseLength, 0x70);
        uint16_t length = 40;
        EXPECT_EQ(scsi.Inquiry(&length), nullptr);
        EXPECT_EQ(length, 40);
        EXPECT_EQ(clW98Scsi::AspiRequest().SRB_Status, 0x04);
    }
}

TEST_F(AspiTest, NoAdaptersIsAcceptedAndCommandsFailByTheirStatus) {
    aspi.supportInfo = 0xE800;
    aspi.adapterCount = 0;
    uint16_t length = 40;
    EXPECT_EQ(scsi.Inquiry(&length), nullptr);
    // The binding holds, so the failure comes from the command's own status, 0x81 for an invalid
    // adapter.
    EXPECT_TRUE(clW98Scsi::AspiBound());
    EXPECT_EQ(clW98Scsi::AspiRequest().SRB_Status, 0x81);
}

TEST_F(AspiTest, AResultOtherThanPendingIsNotWaitedFor) {
    // An unknown target: the manager answers at once with a status.
    scsi.SetTargetId(5);
    // Had the answer been taken for a pending one, the wait would have run to the time limit and
    // moved the clock.
    aspi.completion = SimAspi::Completion::Never;
    DWORD start = machine.Ticks();
    uint16_t length = 40;
    EXPECT_EQ(scsi.Inquiry(&length), nullptr);
    EXPECT_EQ(machine.Ticks(), start);
    EXPECT_EQ(clW98Scsi::AspiRequest().SRB_Status, 0x82);
}

TEST_F(AspiTest, BadCdbFailsWithoutARequest) {
    uint16_t length = 40;
    // The opcode is valid; only the length is wrong, one byte more than the 16-byte CDB field
    // holds.
    uint8_t longCdb[17] = {0x12};
    EXPECT_EQ(scsi.DataInInternal(nullptr, 6, &length), nullptr);
    EXPECT_EQ(scsi.DataInInternal(longCdb, 17, &length), nullptr);
    EXPECT_FALSE(clW98Scsi::ExecuteAspiCommand(0, 1, 0, nullptr));
    EXPECT_TRUE(aspi.requests.empty());
}

// The simulated manager's own requests, for the disk list of the 9x family.
TEST_F(AspiTest, SimulatedManagerAnswersHostAdapterInquiryAndDeviceType) {
    ASSERT_TRUE(clW98Scsi::BindAspi());
    // Calls the manager's entry point directly, past clW98Scsi, so the blocks below are laid out
    // by hand.
    auto send = reinterpret_cast<aspi::SendCommandProc>(
        reinterpret_cast<void*>(vexo::sim::SimAspi::EntryPoints()["SendASPI32Command"]));
    uint8_t inquiry[60] = {0x00, 0, 0};
    EXPECT_EQ(send(inquiry), 1u);
    EXPECT_EQ(inquiry[8], 1); // adapters
    EXPECT_EQ(std::memcmp(inquiry + 10, "ASPI for WIN32", 14), 0);

    uint8_t devType[12] = {0x01, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    EXPECT_EQ(send(devType), 1u);
    EXPECT_EQ(devType[10], 0); // direct-access device
    // The same block now asks for target 6, where no disk was added, and gets 0x82, no device.
    devType[8] = 6;
    EXPECT_EQ(send(devType), 0x82u);
}

} // namespace
