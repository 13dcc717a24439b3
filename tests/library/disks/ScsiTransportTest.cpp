/*
 * Tests the NT SCSI transport against a simulated disk that keeps the request blocks it receives.
 * The fixture opens the disk, hands that handle to the transport and gives it an address; a test
 * then sends commands and looks at the bytes of the last request. Internal commands return one
 * static buffer shared by all transports, while the other calls use the caller's buffer. A later
 * data-in command clears the shared buffer, so its content must be used first. A failed command
 * leaves the caller's length as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "library/disks/Scsi.h"
#include "sim/disks/SimDisk.h"
#include "tests/library/disks/TestMachine.h"

namespace {

// An NT transport on a handle of the simulated disk.
class HandleScsi : public clNtScsi {
public:
    HANDLE handle = INVALID_HANDLE_VALUE;
    // The transport takes its handle from this override. A plain clNtScsi has no handle and sends
    // nothing.
    HANDLE DeviceHandle() override { return handle; }
};

// Copying the bytes works at any alignment and reads them in the machine's own order, as the
// request was laid out in memory. The caller must make sure that offset + 4 lies within the
// vector.
uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

class NtScsiTest : public ::testing::Test {
protected:
    // The device must be known to the machine before it can be opened. Path, target and LUN get
    // three different values so that swapped fields would show.
    void SetUp() override {
        machine.AddDevice("\\\\.\\DISK0", &disk);
        scsi.handle = machine.Open("\\\\.\\DISK0");
        scsi.SetPathId(3);
        scsi.SetTargetId(4);
        scsi.SetLun(5);
    }
    // Needs at least one command sent before, since the last element of an empty log does not
    // exist. Ask again after each command to see the newest request.
    const std::vector<uint8_t>& LastRequest() { return disk.passThroughs.back(); }

    TestMachine machine;
    vexo::sim::SimDisk disk;
    HandleScsi scsi;
};

// Byte 4 holds the allocation length, 40, which is also the length the tests pass beside this
// block.
const uint8_t InquiryCdb[6] = {0x12, 0, 0, 0, 40, 0};
// Byte 8 holds the length, 16, the same as the length given to DataOut.
const uint8_t WriteBufferCdb[10] = {0x3B, 0x02, 0, 0, 0, 0, 0, 0, 16, 0};

// The block is 80 bytes: a 44-byte header with 32-bit pointers, 4 bytes of filler, 24 bytes of
// sense at offset 48 and 8 bytes of padding. The same layout must come out of all three ways to
// send a command, with direction 1 for reading and 0 for writing.
TEST_F(NtScsiTest, RequestBlockIsTheWindowsLayoutForEachDirection) {
    uint8_t callerBuffer[64];
    struct Case {
        const char* name;
        int kind; // 0 DataInInternal, 1 DataIn, 2 DataOut
        uint32_t length;
        uint8_t direction;
        const void* buffer;
    } cases[] = {
        {"internal", 0, 40, 1, clNtScsi::PassThroughBuffer()},
        {"data in", 1, 40, 1, callerBuffer},
        {"data out", 2, 16, 0, callerBuffer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The internal call takes a 16-bit length and the other two a 32-bit one, so each row
        // prepares both.
        uint16_t length16 = static_cast<uint16_t>(c.length);
        uint32_t length32 = c.length;
        const uint8_t* cdb = c.kind == 2 ? WriteBufferCdb : InquiryCdb;
        uint8_t cdbLength = c.kind == 2 ? 10 : 6;
        if (c.kind == 0)
            ASSERT_NE(scsi.DataInInternal(cdb, cdbLength, &length16), nullptr);
        else if (c.kind == 1)
            ASSERT_TRUE(scsi.DataIn(cdb, cdbLength, callerBuffer, &length32));
        else
            ASSERT_TRUE(scsi.DataOut(cdb, cdbLength, callerBuffer, &length32));

        const std::vector<uint8_t>& r = LastRequest();
        ASSERT_EQ(r.size(), 80u);
        EXPECT_EQ(r[0] | (r[1] << 8), 44);
        EXPECT_EQ(r[2], 0); // SCSI status
        EXPECT_EQ(r[3], 3); // path id
        EXPECT_EQ(r[4], 4); // target id
        EXPECT_EQ(r[5], 5); // LUN
        EXPECT_EQ(r[6], cdbLength);
        EXPECT_EQ(r[7], 24); // sense length
        EXPECT_EQ(r[8], c.direction);
        // Padding that brings the transfer length to offset 12.
        EXPECT_EQ(r[9] | r[10] | r[11], 0);
        EXPECT_EQ(U32(r, 12), c.length);
        EXPECT_EQ(U32(r, 16), 10u); // seconds
        // The block carries the address of the buffer and not the data, so the buffer has to stay
        // valid until the call returns.
        EXPECT_EQ(U32(r, 20), reinterpret_cast<uintptr_t>(c.buffer));
        EXPECT_EQ(U32(r, 24), 48u); // sense offset
        EXPECT_EQ(std::memcmp(r.data() + 28, cdb, cdbLength), 0);
        // With a 6-byte command this starts at byte 34 and covers the unused command bytes, the
        // filler, the sense area and the tail. Nothing may be left over from an earlier command.
        for (size_t i = 28 + cdbLength; i < 80; ++i)
            EXPECT_EQ(r[i], 0) << "byte " << i;
    }
    // The data-out command carried the caller's bytes.
    ASSERT_EQ(disk.dataOut.size(), 1u);
    EXPECT_EQ(disk.dataOut[0].size(), 16u);
}

// The shared buffer holds 1024 bytes, so a request for 1500 is sent and reported as 1024.
TEST_F(NtScsiTest, InternalLengthIsCappedAndReportsTheCountTransferred) {
    // More data than the buffer holds, so the cap and not the disk limits the reply.
    disk.inquiry.resize(2000, 0x41);
    struct Case {
        uint16_t asked;
        uint32_t sent;
        uint16_t reported;
    } cases[] = {{1500, 1024, 1024}, {1024, 1024, 1024}, {40, 40, 40}, {0, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        uint16_t length = c.asked;
        // The length is stored high byte first: 1500 is 0x05DC, which gives 5 in byte 3 and 0xDC
        // in byte 4.
        const uint8_t cdb[6] = {0x12, 0, 0, uint8_t(c.asked >> 8), uint8_t(c.asked), 0};
        uint8_t* data = scsi.DataInInternal(cdb, 6, &length);
        // Asking for 0 bytes also returns the buffer, so a result other than null does not by
        // itself mean that data came.
        ASSERT_EQ(data, clNtScsi::PassThroughBuffer());
        EXPECT_EQ(U32(LastRequest(), 12), c.sent);
        EXPECT_EQ(LastRequest()[8], 1);
        EXPECT_EQ(length, c.reported);
    }
}

TEST_F(NtScsiTest, ShortReplyReportsWhatCameAndLeavesTheRestOfTheBufferZero) {
    // A first command fills the whole buffer.
    disk.inquiry.assign(1024, 0x77);
    uint16_t length = 1024;
    ASSERT_NE(scsi.Inquiry(&length), nullptr);
    ASSERT_EQ(length, 1024);

    disk.inquiry.resize(36);
    length = 40;
    uint8_t* data = scsi.Inquiry(&length);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(length, 36);
    // These bytes held 0x77 after the first command. Zeros up to 1023 show that the whole buffer
    // is cleared, not just the 40 bytes asked for.
    for (int i = 36; i < 1024; ++i)
        ASSERT_EQ(data[i], 0) << "byte " << i;
}

// A claimed length of 2000 for 40 bytes would lead the caller past the end of its buffer, so the
// command counts as failed.
TEST_F(NtScsiTest, ReplyClaimedLongerThanAskedFailsAndKeepsTheLength) {
    disk.faults.reportedLength = 2000;
    uint16_t length16 = 40;
    EXPECT_EQ(scsi.DataInInternal(InquiryCdb, 6, &length16), nullptr);
    EXPECT_EQ(length16, 40);
    uint8_t buffer[40];
    uint32_t length32 = 40;
    EXPECT_FALSE(scsi.DataIn(InquiryCdb, 6, buffer, &length32));
    EXPECT_EQ(length32, 40u);
}

// A working control call is not enough for success, since the SCSI status must be good too. Both
// kinds of failure are tried with all three calls.
TEST_F(NtScsiTest, FailuresKeepTheCallersLength) {
    struct Case {
        const char* name;
        void (*arrange)(vexo::sim::SimDisk&);
    } cases[] = {
        {"control call fails", [](vexo::sim::SimDisk& d) { d.faults.failControl = true; }},
        {"check condition, no sense",
         [](vexo::sim::SimDisk& d) {
             d.faults.rejectOpcodes = {0x12, 0x3B};
         }},
        {"check condition, 18 bytes of sense",
         [](vexo::sim::SimDisk& d) {
             // These are the opcodes of the two command blocks above, so the reading and the
             // writing calls are both rejected.
             d.faults.rejectOpcodes = {0x12, 0x3B};
             d.faults.sense.assign(18, 0x70);
         }},
        {"check condition, 255 bytes of sense",
         [](vexo::sim::SimDisk& d) {
             d.faults.rejectOpcodes = {0x12, 0x3B};
             // Far more sense than the 24 bytes that the request has room for.
             d.faults.sense.assign(255, 0xEE);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Faults stay set until they are reset, so each row starts from a clean disk.
        disk.faults = {};
        c.arrange(disk);
        uint16_t length16 = 40;
        EXPECT_EQ(scsi.DataInInternal(InquiryCdb, 6, &length16), nullptr);
        EXPECT_EQ(length16, 40);
        uint8_t buffer[40];
        uint32_t length32 = 40;
        EXPECT_FALSE(scsi.DataIn(InquiryCdb, 6, buffer, &length32));
        EXPECT_EQ(length32, 40u);
        length32 = 16;
        EXPECT_FALSE(scsi.DataOut(WriteBufferCdb, 10, buffer, &length32));
        EXPECT_EQ(length32, 16u);
    }
}

// The disk offers 200 bytes of sense and the area takes 24: its last byte, 23, is filled, and the
// padding right behind it stays zero. Status 2 is CHECK CONDITION.
TEST_F(NtScsiTest, SenseDataStaysInsideTheSenseArea) {
    disk.faults.rejectOpcodes = {0x12};
    disk.faults.sense.assign(200, 0xEE);
    uint16_t length = 40;
    EXPECT_EQ(scsi.Inquiry(&length), nullptr);
    const ScsiPassThroughRequest& request = clNtScsi::PassThroughRequest();
    EXPECT_EQ(request.header.ScsiStatus, 2);
    EXPECT_EQ(request.sense[23], 0xEE);
    for (uint8_t b : request.tailPadding)
        EXPECT_EQ(b, 0);
}

TEST_F(NtScsiTest, CommandsThatCannotBeSentMakeNoControlCall) {
    clNtScsi bare; // no handle of its own
    uint16_t length16 = 40;
    uint8_t buffer[40];
    uint32_t length32 = 40;
    // One byte longer than the 16 that the request block has room for.
    uint8_t longCdb[17] = {0x12};
    size_t before = machine.ControlCalls();

    EXPECT_EQ(bare.Inquiry(&length16), nullptr);
    EXPECT_FALSE(bare.DataIn(InquiryCdb, 6, buffer, &length32));
    EXPECT_FALSE(bare.DataOut(WriteBufferCdb, 10, buffer, &length32));
    EXPECT_EQ(bare.ReadCapacity(), 0u);
    bare.ReadAddress();
    // These calls have a usable handle and are refused for the command block alone: null, 17 bytes
    // long or empty.
    EXPECT_EQ(scsi.DataInInternal(nullptr, 6, &length16), nullptr);
    EXPECT_EQ(scsi.DataInInternal(longCdb, 17, &length16), nullptr);
    EXPECT_EQ(scsi.DataInInternal(InquiryCdb, 0, &length16), nullptr);
    EXPECT_FALSE(scsi.DataIn(nullptr, 6, buffer, &length32));

    EXPECT_EQ(machine.ControlCalls(), before);
    EXPECT_EQ(length16, 40);
    EXPECT_EQ(length32, 40u);
}

// The buffer is cleared before the missing handle stops the command. It belongs to the class, so a
// second transport wipes data that the first one returned.
TEST_F(NtScsiTest, FailedDataInStillClearsTheSharedBuffer) {
    uint16_t length = 40;
    uint8_t* data = scsi.Inquiry(&length);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data[8], 'S');
    clNtScsi bare;
    EXPECT_EQ(bare.Inquiry(&length), nullptr);
    EXPECT_EQ(data[8], 0);
}

// DataIn fills the caller's buffer but clears the shared one as well. Data from an internal
// command must be copied or used before the next command.
TEST_F(NtScsiTest, DataInBetweenInternalCommandAndItsUseClearsTheBuffer) {
    uint16_t length = 40;
    uint8_t* data = scsi.Inquiry(&length);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data[8], 'S');
    uint8_t buffer[8];
    uint32_t length32 = sizeof buffer;
    const uint8_t capacityCdb[10] = {0x25};
    ASSERT_TRUE(scsi.DataIn(capacityCdb, 10, buffer, &length32));
    EXPECT_EQ(data[8], 0);
}

TEST_F(NtScsiTest, ReadCapacity) {
    // Four different bytes, so a wrong byte order in the reply would show.
    disk.lastLba = 0x12345678;
    disk.blockLength = 2048;
    uint32_t lastLba = 1, blockLength = 1;
    ASSERT_TRUE(scsi.ReadCapacityData(&lastLba, &blockLength));
    EXPECT_EQ(lastLba, 0x12345678u);
    EXPECT_EQ(blockLength, 2048u);
    // The result is the address of the last block and not a count; a failed command gives 0.
    EXPECT_EQ(scsi.ReadCapacity(), 0x12345678u);
    // LUN in byte 1 of the CDB.
    EXPECT_EQ(LastRequest()[28], 0x25);
    // The LUN takes the top three bits of the byte: 5 shifted left by 5 is 0xA0.
    EXPECT_EQ(LastRequest()[29], 5 << 5);
    EXPECT_EQ(LastRequest()[6], 10);
}

// Unlike the lengths of failed commands, both outputs are set to 0. They start at 7 so that the
// change is visible. A 4-byte reply has room for the last address but not for the block length,
// and neither value is taken.
TEST_F(NtScsiTest, ReadCapacityFailsOnRejectionOrAShortReply) {
    struct Case {
        const char* name;
        bool reject;
        int reply;
    } cases[] = {{"rejected", true, -1}, {"4 bytes", false, 4}, {"none", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disk.faults = {};
        if (c.reject)
            disk.faults.rejectOpcodes = {0x25};
        disk.faults.replyLength = c.reply;
        uint32_t lastLba = 7, blockLength = 7;
        EXPECT_FALSE(scsi.ReadCapacityData(&lastLba, &blockLength));
        EXPECT_EQ(lastLba, 0u);
        EXPECT_EQ(blockLength, 0u);
        EXPECT_EQ(scsi.ReadCapacity(), 0u);
    }
}

// The address is taken whole or not at all: after a rejection or a 6-byte reply the earlier values
// stay, and the full 8 bytes replace all four fields.
TEST_F(NtScsiTest, ReadAddressFillsTheFieldsOrKeepsThem) {
    disk.portNumber = 9;
    disk.pathId = 8;
    disk.targetId = 7;
    disk.lun = 6;
    disk.faults.rejectAddress = true;
    scsi.ReadAddress();
    EXPECT_EQ(scsi.PathId(), 3);
    disk.faults.rejectAddress = false;
    disk.faults.addressReplyLength = 6;
    scsi.ReadAddress();
    EXPECT_EQ(scsi.PathId(), 3);
    EXPECT_EQ(scsi.PortNumber(), 0);
    disk.faults.addressReplyLength = 8;
    scsi.ReadAddress();
    EXPECT_EQ(scsi.PortNumber(), 9);
    EXPECT_EQ(scsi.PathId(), 8);
    EXPECT_EQ(scsi.TargetId(), 7);
    EXPECT_EQ(scsi.Lun(), 6);
    // The code of IOCTL_SCSI_GET_ADDRESS.
    EXPECT_EQ(disk.controlCodes.back(), DWORD(0x41018));
}

// The base class gives the same answers as a failed command: null, a capacity of 0 and an
// unchanged length.
TEST(ScsiBase, SendsNothing) {
    clScsi scsi;
    uint16_t length = 40;
    EXPECT_EQ(scsi.Inquiry(&length), nullptr);
    EXPECT_EQ(scsi.ReadCapacity(), 0u);
    EXPECT_EQ(length, 40);
}

} // namespace
