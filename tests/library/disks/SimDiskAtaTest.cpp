// The simulated disk's ATA control codes, in the layouts the NT helpers send.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "sim/disks/SimDisk.h"
#include "tests/library/disks/TestMachine.h"

namespace {

struct Exchange {
    BOOL ok;
    DWORD returned;
    std::vector<uint8_t> out;
};

class SimDiskAtaTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.AddDevice("\\\\.\\DISK1", &disk);
        handle = machine.Open("\\\\.\\DISK1");
    }
    // The reply starts full of 0xCC, so a byte the disk left alone can be told from one it wrote,
    // even a zero. The vector keeps all outSize bytes; how many of them count is in `returned`.
    Exchange Send(DWORD code, std::vector<uint8_t> in, DWORD outSize) {
        Exchange e;
        e.out.assign(outSize, 0xCC);
        e.returned = 0;
        e.ok = machine.DeviceIoControl(handle, code, in.data(), static_cast<DWORD>(in.size()),
                                       e.out.data(), outSize, &e.returned, nullptr);
        return e;
    }
    // SENDCMDINPARAMS of 32 bytes with a register image.
    static std::vector<uint8_t> SmartInput(const IDEREGS& regs) {
        std::vector<uint8_t> in(32, 0);
        in[0] = 32;
        std::memcpy(in.data() + 4, &regs, sizeof regs);
        return in;
    }
    static std::vector<uint8_t> MiniportInput(DWORD controlCode, const IDEREGS& regs,
                                              DWORD dataLength) {
        // The request must have room for the larger of the 32 input bytes and the reply, which is
        // 16 bytes plus the data. For 512 data bytes length is 528 and the buffer 28 + 528 = 556;
        // for 8 it is 32, not 24, and the buffer 60.
        DWORD length = dataLength + 16 > 32 ? dataLength + 16 : 32;
        std::vector<uint8_t> in(28 + length, 0);
        DWORD header[7] = {28, 0, 0, 1000, controlCode, 0, length};
        std::memcpy(in.data(), header, sizeof header);
        // Copied after the header, whose second and third words are zeros that only keep the place
        // of these 8 signature bytes.
        std::memcpy(in.data() + 4, "SCSIDISK", 8);
        std::memcpy(in.data() + 28, &length, 4);
        std::memcpy(in.data() + 32, &regs, sizeof regs);
        return in;
    }

    TestMachine machine;
    vexo::sim::SimDisk disk;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

const IDEREGS IdentifyRegs = {0, 0, 0, 0, 0, 0xA0, 0xEC, 0};
// In ATA, 0x4F and 0xC2 in the cylinder registers are the key a SMART command needs; the verdict
// comes back in the same two registers.
const IDEREGS StatusRegs = {0xDA, 0, 0, 0x4F, 0xC2, 0xA0, 0xB0, 0};

TEST_F(SimDiskAtaTest, IdentifyThroughEachControlCode) {
    // Data offset in the reply of each way.
    Exchange smart = Send(SMART_RCV_DRIVE_DATA, SmartInput(IdentifyRegs), 528);
    ASSERT_TRUE(smart.ok);
    EXPECT_EQ(smart.returned, 528u);
    EXPECT_EQ(std::memcmp(smart.out.data() + 16, disk.ata.identify.data(), 512), 0);

    std::vector<uint8_t> ide(524, 0);
    std::memcpy(ide.data(), &IdentifyRegs, 8);
    ide[8] = 0x00;
    ide[9] = 0x02; // 512 data bytes
    Exchange pass = Send(IOCTL_IDE_PASS_THROUGH, ide, 524);
    ASSERT_TRUE(pass.ok);
    EXPECT_EQ(std::memcmp(pass.out.data() + 12, disk.ata.identify.data(), 512), 0);
    EXPECT_EQ(pass.out[6], 0x50); // status returned in the command register

    // The data begins at 44: 28 bytes of header, then the same 16 that precede it in the SMART
    // reply.
    Exchange mini = Send(IOCTL_SCSI_MINIPORT, MiniportInput(0x1B0501, IdentifyRegs, 512), 556);
    ASSERT_TRUE(mini.ok);
    EXPECT_EQ(std::memcmp(mini.out.data() + 44, disk.ata.identify.data(), 512), 0);
}

TEST_F(SimDiskAtaTest, SmartStatusRegistersAndShortReplies) {
    disk.ata.thresholdExceeded = true;
    Exchange smart = Send(SMART_SEND_DRIVE_COMMAND, SmartInput(StatusRegs), 24);
    ASSERT_TRUE(smart.ok);
    // With the threshold exceeded, the pair 0x4F, 0xC2 comes back as 0xF4, 0x2C, at places 3 and 4
    // of the register image.
    EXPECT_EQ(smart.out[16 + 3], 0xF4);
    EXPECT_EQ(smart.out[16 + 4], 0x2C);
    Exchange mini = Send(IOCTL_SCSI_MINIPORT, MiniportInput(0x1B0506, StatusRegs, 8), 52);
    ASSERT_TRUE(mini.ok);
    EXPECT_EQ(mini.out[44 + 3], 0xF4);

    disk.faults.ataReplyShortBy = 100;
    Exchange shortReply = Send(SMART_RCV_DRIVE_DATA, SmartInput(IdentifyRegs), 528);
    ASSERT_TRUE(shortReply.ok);
    // 528 - 100 = 428, and the call still succeeds, so only the count tells a caller that the
    // reply is short.
    EXPECT_EQ(shortReply.returned, 428u);
    EXPECT_EQ(shortReply.out[428], 0xCC); // nothing written past the reply

    disk.ata.abortAll = true;
    EXPECT_FALSE(Send(SMART_RCV_DRIVE_DATA, SmartInput(IdentifyRegs), 528).ok);
}

} // namespace
