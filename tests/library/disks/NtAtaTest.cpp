// The NT ATA helpers on a simulated disk: request layouts of the SMART codes,
// the IDE pass-through and the SCSI miniport, short replies, and helpers
// without a disk.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/disks/NtAta.h"
#include "library/disks/NtDisk.h"
#include "library/util/TextHelpers.h"
#include "sim/SimMachine.h"
#include "sim/disks/SimNtDisk.h"

namespace {

using vexo::sim::SimMachine;

// A simulated disk that also notes the output size of each control call.
class SizedDisk : public vexo::sim::SimNtDisk {
public:
    std::vector<DWORD> outSizes;
    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override {
        // Noted before the call is passed on, so a call that fails is listed as well.
        outSizes.push_back(outSize);
        return SimNtDisk::Control(code, in, inSize, out, outSize, returned);
    }
};

class NtAta : public ::testing::Test {
protected:
    // The device is registered under its full name while the disk gets the bare path, since the
    // prefix is added when the disk is opened. The number 2 is there to be recognized in the
    // requests.
    NtAta() {
        machine.Install();
        machine.AddDevice("\\\\.\\ATADISK", &sim);
        disk.SetPath(DuplicateText("ATADISK"));
        disk.SetNumber(2);
    }
    // A helper of the given kind owned by the disk.
    template <typename Helper> Helper* Attach() {
        auto* helper = new Helper;
        // The helper reaches the handle and the drive number through its owner, so without this
        // line it would send nothing.
        helper->SetOwner(&disk);
        disk.SetAtaHelper(helper);
        return helper;
    }
    // Valid only after at least one control call, because an empty log has no last entry.
    const SimMachine::ControlRecord& LastControl() const { return machine.ControlLog().back(); }

    // Destroyed in reverse order: the disk goes first and can still close its handles on the
    // simulated disk and machine.
    SimMachine machine;
    SizedDisk sim;
    clNtDisk disk;
};

TEST_F(NtAta, IdeIdentifyThroughTheSmartCode) {
    auto* helper = Attach<clNtIdeAta>();
    ASSERT_TRUE(helper->IdentifyDevice());
    // Identify text is kept with the bytes of each word swapped, so "IS M" is the start of "SIM ".
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(helper->IdentifyData()) + 54, 4), "IS M");
    const auto& record = LastControl();
    EXPECT_EQ(record.code, static_cast<DWORD>(SMART_RCV_DRIVE_DATA));
    ASSERT_EQ(record.input.size(), 32u);
    EXPECT_EQ(record.input[0], 32);
    // The registers begin at byte 4 of the request, after the 4-byte buffer size. Within them byte
    // 5 is the device and byte 6 the command.
    EXPECT_EQ(record.input[4 + 5], 0xA0); // device
    EXPECT_EQ(record.input[4 + 6], 0xEC); // command
    EXPECT_EQ(record.input[12], 2);       // drive number
    // A 16-byte reply header plus the 512-byte sector.
    EXPECT_EQ(sim.outSizes.back(), 528u);
    EXPECT_EQ(helper->DriveNumber(), 2);
    // The number is cut to one byte, so -1 for an unknown disk becomes 0xFF.
    disk.SetNumber(-1);
    EXPECT_EQ(helper->DriveNumber(), 0xFF);
}

TEST_F(NtAta, IdeSmartCommandsAndStatus) {
    auto* helper = Attach<clNtIdeAta>();
    EXPECT_TRUE(helper->SmartEnable());
    EXPECT_EQ(LastControl().code, static_cast<DWORD>(SMART_SEND_DRIVE_COMMAND));
    EXPECT_EQ(LastControl().input[4], 0xD8);
    // A command without data has only the 16-byte header as its reply.
    EXPECT_EQ(sim.outSizes.back(), 16u);
    uint8_t data[512] = {};
    EXPECT_TRUE(helper->SmartReadData(data));
    EXPECT_EQ(LastControl().code, static_cast<DWORD>(SMART_RCV_DRIVE_DATA));
    EXPECT_EQ(std::memcmp(data, sim.ata.smartData.data(), 512), 0);

    EXPECT_EQ(helper->SmartReturnStatus(), 0x4FC2);
    sim.ata.thresholdExceeded = true;
    EXPECT_EQ(helper->SmartReturnStatus(), 0xF42C);
    EXPECT_EQ(LastControl().input[4], 0xDA);
    // The status reply needs room for the returned registers: 16 bytes of header and 8 of
    // registers.
    EXPECT_EQ(sim.outSizes.back(), 24u);
    // A reply that lacks a single byte must count as failed, or the caller would take registers or
    // data the driver never filled in.
    sim.faults.ataReplyShortBy = 1;
    EXPECT_EQ(helper->SmartReturnStatus(), 0);
    EXPECT_FALSE(helper->SmartReadData(data));
}

TEST_F(NtAta, IdePassThroughForcesTheDeviceByte) {
    auto* helper = Attach<clNtIdeAta>();
    // The device byte 0xE5 and the reserved byte 0x77 are there to be overwritten. This happens in
    // the caller's own structure, so regs differs after the call.
    IDEREGS regs = {0xDA, 0, 0, 0x4F, 0xC2, 0xE5, 0xB0, 0x77};
    IDEREGS out = {};
    ASSERT_TRUE(helper->NonDataTransfer(&regs, &out));
    EXPECT_EQ(regs.bDriveHeadReg, 0xA0);
    EXPECT_EQ(regs.bReserved, 0);
    EXPECT_EQ(LastControl().code, static_cast<DWORD>(IOCTL_IDE_PASS_THROUGH));
    // 8 register bytes, a 4-byte data size and 1 byte of data, which is the smallest request.
    EXPECT_EQ(LastControl().input.size(), 13u);
    EXPECT_EQ(sim.outSizes.back(), 13u);
    EXPECT_EQ(out.bCylLowReg, 0x4F);
    EXPECT_EQ(out.bCylHighReg, 0xC2);

    IDEREGS identify = clAta::MakeRegs(0xEC);
    identify.bDriveHeadReg = 0xF0;
    uint8_t data[512] = {};
    ASSERT_TRUE(helper->DataInTransfer(&identify, data));
    // 8 + 4 + 512: the sector buffer travels in the request itself and comes back in the same
    // layout.
    EXPECT_EQ(LastControl().input.size(), 524u);
    EXPECT_EQ(std::memcmp(data, sim.ata.identify.data(), 512), 0);

    // A short reply is a failure.
    sim.faults.ataReplyShortBy = 1;
    EXPECT_FALSE(helper->NonDataTransfer(&regs, &out));
    EXPECT_FALSE(helper->DataInTransfer(&identify, data));
    // No raw data-out command on this way.
    EXPECT_FALSE(helper->SecuritySetPassword(data));
}

// The request is a 28-byte SRB header followed by the 32-byte drive command, 60 bytes in all. The
// reply is the same header with 16 bytes of status and, for identify, 512 of data: 28 + 528 = 556.
TEST_F(NtAta, MiniportRequestLayout) {
    auto* transport = new clNtDiskScsi;
    transport->SetOwner(&disk);
    // Differs from the disk's number 2, so the check of byte 40 shows which of the two was used.
    transport->SetPathId(3);
    disk.SetScsiTransport(transport);
    auto* helper = Attach<clNtScsiAta>();
    ASSERT_TRUE(helper->IdentifyDevice());
    SimMachine::ControlRecord record = LastControl();
    EXPECT_EQ(record.code, static_cast<DWORD>(IOCTL_SCSI_MINIPORT));
    ASSERT_EQ(record.input.size(), 60u);
    EXPECT_EQ(sim.outSizes.back(), 556u);
    // Captures record by reference, so after the later assignment it reads the newer request.
    auto u32 = [&](size_t offset) {
        uint32_t value;
        std::memcpy(&value, record.input.data() + offset, 4);
        return value;
    };
    EXPECT_EQ(u32(0), 28u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(record.input.data()) + 4, 8), "SCSIDISK");
    EXPECT_EQ(u32(12), 1000u);
    EXPECT_EQ(u32(16), miniport::Identify);
    // The control code names the function to the miniport driver, in addition to the command
    // register at byte 38.
    EXPECT_EQ(u32(24), 528u);
    EXPECT_EQ(u32(28), 528u);
    EXPECT_EQ(record.input[32 + 6], 0xEC);
    EXPECT_EQ(record.input[40], 3); // path id of the disk's transport
    EXPECT_EQ(std::memcmp(helper->IdentifyData(), sim.ata.identify.data(), 512), 0);

    EXPECT_TRUE(helper->SmartEnable());
    EXPECT_EQ(sim.outSizes.back(), 44u);
    record = LastControl();
    // The length after the header must cover the larger of request and reply. Here that is the
    // 32-byte request, since the reply needs only 16; for identify above it was the 528-byte
    // reply.
    EXPECT_EQ(u32(24), 32u);

    sim.faults.ataReplyShortBy = 1;
    uint8_t data[512];
    EXPECT_FALSE(helper->Identify(data));
    EXPECT_EQ(helper->SmartReturnStatus(), 0);
}

// Each SMART function has its own control code, except that autosave on and off share one and are
// told apart by the count register. The registers start at byte 32: features, count, then the
// cylinder key at 35 and 36, device at 37 and command at 38.
TEST_F(NtAta, MiniportCommands) {
    auto* helper = Attach<clNtScsiAta>();
    uint8_t data[512];
    struct Case {
        const char* name;
        bool (*run)(clNtScsiAta*, uint8_t*);
        DWORD code;
        uint8_t features, count;
    } cases[] = {
        {"read data", [](clNtScsiAta* h, uint8_t* d) { return h->SmartReadData(d); },
         miniport::ReadSmartAttribs, 0xD0, 0},
        {"thresholds", [](clNtScsiAta* h, uint8_t* d) { return h->SmartReadThresholds(d); },
         miniport::ReadSmartThresholds, 0xD1, 0},
        {"enable", [](clNtScsiAta* h, uint8_t*) { return h->SmartEnable(); }, miniport::EnableSmart,
         0xD8, 0},
        {"disable", [](clNtScsiAta* h, uint8_t*) { return h->SmartDisable(); },
         miniport::DisableSmart, 0xD9, 0},
        {"status", [](clNtScsiAta* h, uint8_t*) { return h->SmartReturnStatus() == 0x4FC2; },
         miniport::ReturnStatus, 0xDA, 0},
        {"autosave off", [](clNtScsiAta* h, uint8_t*) { return h->SmartAutosaveOff(); },
         miniport::EnableDisableAutosave, 0xD2, 0},
        {"autosave on", [](clNtScsiAta* h, uint8_t*) { return h->SmartAutosaveOn(); },
         miniport::EnableDisableAutosave, 0xD2, 0xF1},
        {"save", [](clNtScsiAta* h, uint8_t*) { return h->SmartSaveAttributes(); },
         miniport::SaveAttributeValues, 0xD3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.run(helper, data));
        const std::vector<BYTE> input = LastControl().input;
        uint32_t code;
        std::memcpy(&code, input.data() + 16, 4);
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(input[32], c.features);
        EXPECT_EQ(input[33], c.count);
        EXPECT_EQ(input[35], 0x4F);
        EXPECT_EQ(input[36], 0xC2);
        EXPECT_EQ(input[37], 0xA0);
        EXPECT_EQ(input[38], 0xB0);
        EXPECT_EQ(input[40], 0); // no transport: drive number 0
    }
    // Raw register commands are not offered.
    const size_t calls = machine.ControlLog().size();
    IDEREGS regs = clAta::MakeRegs(0xE0);
    EXPECT_FALSE(helper->NonDataTransfer(&regs, nullptr));
    // The features values are ones the named methods send, but this general way has no control
    // code to go with them and is refused.
    EXPECT_FALSE(helper->SmartCommand(0xD0, 0, data));
    EXPECT_FALSE(helper->SmartCommand(0xD8, 0, nullptr));
    // An unchanged log shows that the refusal comes before the driver is called.
    EXPECT_EQ(machine.ControlLog().size(), calls);
}

// These helpers have no owner, so there is no handle and the drive number is 0xFF. Each request
// must fail by itself before any control call.
TEST_F(NtAta, HelperWithoutDiskSendsNothing) {
    clNtIdeAta ide;
    clNtScsiAta scsi;
    uint8_t data[512];
    IDEREGS regs = clAta::MakeRegs(0xE0);
    EXPECT_EQ(ide.ControlHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(ide.DriveNumber(), 0xFF);
    EXPECT_FALSE(ide.IdentifyDevice());
    EXPECT_FALSE(ide.SmartEnable());
    EXPECT_EQ(ide.SmartReturnStatus(), 0);
    EXPECT_FALSE(ide.NonDataTransfer(&regs, nullptr));
    EXPECT_FALSE(ide.DataInTransfer(&regs, data));
    EXPECT_FALSE(scsi.IdentifyDevice());
    EXPECT_FALSE(scsi.SmartReadData(data));
    EXPECT_EQ(scsi.SmartReturnStatus(), 0);
    EXPECT_TRUE(machine.ControlLog().empty());
    // The fixture's disk has a path but was never used, so its handle was not opened either:
    // handles are opened on first use.
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
}

} // namespace
