// Windows 9x disks on the simulated machine with the simulated disk VxD and
// ASPI manager: the disk list with numbers, records, transports and changes;
// geometry; the hardware-id match below a USB device; sector transfers; the
// disk-list factory; bad replies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "library/disks/DiskListFactory.h"
#include "library/disks/NtDisk.h"
#include "library/disks/W98Disk.h"
#include "library/disks/W98Scsi.h"
#include "library/objects/ConfigManager.h"
#include "library/util/WinShortcutUtil.h"
#include "sim/SimMachine.h"
#include "sim/disks/SimAspi.h"
#include "sim/disks/SimAspiModule.h"
#include "sim/disks/SimDisk.h"
#include "sim/disks/SimVexoDisk.h"

namespace {

using vexo::sim::SimAspi;
using vexo::sim::SimMachine;
using vexo::sim::SimVexoDisk;

// Carries just a device type and a devnode, which is enough for the tests that attach a disk to a
// parent or look for it in the parent's subtree.
class UsbDeviceStandIn : public clDevice {
public:
    explicit UsbDeviceStandIn(uint32_t node) {
        type = DeviceType::UsbDevice;
        devinst = node;
    }
};

class W98Disks : public ::testing::Test {
protected:
    // The machine has to be installed before library code runs, so that its system calls reach the
    // simulation.
    W98Disks() {
        machine.Install();
        vexo::sim::InstallAspiModule(machine);
    }
    // The VxD handle, the ASPI binding and the configuration manager binding belong to the
    // process, not to a test. They are released here because the body of a destructor runs before
    // the members go, while the machine is still there to take the calls.
    ~W98Disks() override {
        UnloadVxd();
        clW98Scsi::UnbindAspi();
        UnbindConfigManager();
    }

    // Bus 0 gives an ATA disk and 1 a SCSI one; 2 stands in these tests for a value that names no
    // bus. What a test does not set keeps the default of SimVexoDisk::Disk.
    static SimVexoDisk::Disk Facts(uint8_t number, uint8_t bus) {
        SimVexoDisk::Disk disk;
        disk.number = number;
        disk.bus = bus;
        return disk;
    }
    // The pointers stay owned by the list and are good only as long as it lives. An entry of
    // another class would show up as null.
    static std::vector<clW98Disk*> Disks(clW98DiskList& list) {
        std::vector<clW98Disk*> disks;
        for (clDevice* device = list.First(); device != nullptr; device = device->Next())
            disks.push_back(dynamic_cast<clW98Disk*>(device));
        return disks;
    }

    // The order matters: vxd is built on machine, so machine must be declared first, and is then
    // destroyed last.
    SimMachine machine;
    SimVexoDisk vxd{machine};
    SimAspi aspi;
};

// Three disks with different bus bytes go through one enumeration. The numbers have gaps (0, 3,
// 4), so a disk's number has to come from its record and not from its place in the list.
TEST_F(W98Disks, EnumerationTakesEachDiskFromItsRecord) {
    SimVexoDisk::Disk ata = Facts(0, 0);
    ata.devnode = 0x44;
    // Reaches GeometryBytesPerSector only; BytesPerSector stays at 512, as checked below.
    ata.bytesPerSector = 2048;
    ata.sectors = 1000000;
    ata.heads = 255;
    ata.sectorsPerTrack = 63;
    ata.cylinders = 5; // recomputed from the capacity
    SimVexoDisk::Disk scsi = Facts(3, 1);
    scsi.removable = true;
    scsi.hostAdapter = 2;
    scsi.targetId = 5;
    scsi.lun = 1;
    scsi.vendor = "ACME";
    scsi.product = "USB DISK 2.0";
    scsi.revision = "1.00";
    SimVexoDisk::Disk other = Facts(4, 2);
    const uint8_t* records[] = {vxd.AddDisk(ata), vxd.AddDisk(scsi), vxd.AddDisk(other)};

    // Bound beforehand, so that the release by Enumerate can be seen.
    ASSERT_TRUE(clW98Scsi::BindAspi());
    clW98DiskList list;
    list.Enumerate();
    EXPECT_EQ(list.Changed(), 1);
    EXPECT_FALSE(clW98Scsi::AspiBound()); // every added disk releases ASPI
    EXPECT_EQ(vxd.loads, 1);
    std::vector<clW98Disk*> disks = Disks(list);
    ASSERT_EQ(disks.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(disks[i]->Record(), records[i]);

    EXPECT_EQ(disks[0]->Number(), 0);
    EXPECT_EQ(disks[0]->Devinst(), 0x44u);
    EXPECT_EQ(disks[0]->Bus(), BusType::Ata);
    EXPECT_EQ(disks[0]->ScsiTransport(), nullptr);
    EXPECT_EQ(disks[0]->GeometryBytesPerSector(), 2048);
    EXPECT_EQ(disks[0]->BytesPerSector(), 512u);
    EXPECT_EQ(disks[0]->SectorCount(), 1000000u);
    EXPECT_EQ(disks[0]->TracksPerCylinder(), 255u);
    EXPECT_EQ(disks[0]->SectorsPerTrack(), 63u);
    // 1000000 / 63 = 15873 whole tracks, and 15873 / 255 = 62 whole cylinders; the 5 in the record
    // is not used.
    EXPECT_EQ(disks[0]->Cylinders(), 62u);
    EXPECT_EQ(disks[0]->Removable(), 0);

    EXPECT_EQ(disks[1]->Number(), 3);
    EXPECT_EQ(disks[1]->Bus(), BusType::Scsi);
    EXPECT_EQ(disks[1]->Removable(), 1);
    auto* transport = dynamic_cast<clW98Scsi*>(disks[1]->ScsiTransport());
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->Owner(), disks[1]);
    EXPECT_EQ(transport->PathId(), 2);
    EXPECT_EQ(transport->TargetId(), 5);
    EXPECT_EQ(transport->Lun(), 1);
    // The texts keep the fixed widths of SCSI inquiry data, padded with spaces: 8 for the vendor,
    // 16 for the product, 4 for the revision. The joined text is therefore 24 characters long.
    EXPECT_STREQ(disks[1]->VendorId(), "ACME    ");
    EXPECT_STREQ(disks[1]->ProductId(), "USB DISK 2.0    ");
    EXPECT_STREQ(disks[1]->ProductRevision(), "1.00");
    EXPECT_STREQ(disks[1]->VendorProduct(), "ACME    USB DISK 2.0    ");

    // A bus byte naming no bus keeps bus type 0 and gets no transport.
    EXPECT_EQ(disks[2]->Bus(), BusType::None);
    EXPECT_EQ(disks[2]->ScsiTransport(), nullptr);

    // Nothing new: nothing added.
    list.SetChanged(0);
    list.Enumerate();
    EXPECT_EQ(list.Changed(), 0);
    EXPECT_EQ(Disks(list).size(), 3u);
}

TEST_F(W98Disks, NineDisksAreReadAgainWithRoomForAll) {
    for (uint8_t i = 0; i < 9; ++i)
        vxd.AddDisk(Facts(i, 0));
    clW98DiskList list;
    list.Enumerate();
    // The first request has room for eight disks, 1 + 8 * 4 = 33 bytes. Nine do not fit, so the
    // list is asked for again with 1 + 9 * 4 = 37.
    EXPECT_EQ(vxd.listRequests, (std::vector<DWORD>{33, 37}));
    std::vector<clW98Disk*> disks = Disks(list);
    ASSERT_EQ(disks.size(), 9u);
    EXPECT_EQ(disks[8]->Number(), 8);
}

TEST_F(W98Disks, ListWhoseCountNeverMatchesIsGivenUp) {
    vxd.AddDisk(Facts(0, 0));
    // The count reported is now one too high on every read, so more room never helps. The attempts
    // must be bounded, and the list is left empty rather than filled from a reply that does not
    // add up.
    vxd.faults.extraCount = 1;
    clW98DiskList list;
    list.Enumerate();
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(vxd.listRequests.size(), static_cast<size_t>(vxd::ListReadAttempts));
}

// The vendor-specific text decides whether a SCSI disk gets a transport. Case counts, since
// "ITEPDR01" is refused one and "itepdr01" is not, and a text cut short, such as "ITEPD" or
// "genesto", does not match. The disk stays on the SCSI bus either way.
TEST_F(W98Disks, OtherMakersBridgesGetNoTransport) {
    struct Case {
        const char* vendorSpecific;
        bool transport;
    } cases[] = {{"ITEPDR01", false}, {"ITEPDRXY", false}, {"genestor", false}, {"itepdr01", true},
                 {"GENESTOR", true},  {"ITEPD", true},     {"genesto", true},   {"SIMBRDG", true}};
    for (const Case& c : cases) {
        SimVexoDisk::Disk facts = Facts(1, 1);
        facts.vendorSpecific = c.vendorSpecific;
        const uint8_t* record = vxd.AddDisk(facts);
        clW98Disk disk;
        disk.SetRecord(record);
        ASSERT_TRUE(disk.LoadRecord());
        EXPECT_EQ(disk.Bus(), BusType::Scsi) << c.vendorSpecific;
        EXPECT_EQ(disk.ScsiTransport() != nullptr, c.transport) << c.vendorSpecific;
    }
    // Without a record there is nothing to load: the texts are null and the number is -1, which
    // also makes ReadGeometry fail.
    clW98Disk empty;
    EXPECT_FALSE(empty.LoadRecord());
    EXPECT_EQ(empty.VendorId(), nullptr);
    EXPECT_EQ(empty.Number(), -1);
}

TEST_F(W98Disks, Geometry) {
    SimVexoDisk::Disk facts = Facts(2, 0);
    // Needs more than 32 bits, so a count cut to a DWORD on the way would be noticed.
    facts.sectors = 0x0000123456789ABCull;
    facts.heads = 16;
    facts.sectorsPerTrack = 63;
    const uint8_t* record = vxd.AddDisk(facts);
    clW98Disk disk;
    EXPECT_FALSE(disk.ReadGeometry()); // no number yet
    disk.SetRecord(record);
    disk.LoadRecord();

    // The reply now has its high bits set, and the sector count must still come out as the 48-bit
    // value of the record.
    vxd.faults.geometryHighBits = 0xFFFF;
    ASSERT_TRUE(disk.ReadGeometry());
    EXPECT_EQ(disk.SectorCount(), 0x0000123456789ABCull);
    // The quotient, 19857141214, does not fit 32 bits; the cast keeps its low part, 2677272030,
    // and the disk is expected to do the same.
    EXPECT_EQ(disk.Cylinders(), static_cast<uint32_t>(0x0000123456789ABCull / 63 / 16));

    // A reply short of 20 bytes, or a refused one, changes nothing.
    SimVexoDisk::Disk other = Facts(3, 0);
    clW98Disk second;
    second.SetRecord(vxd.AddDisk(other));
    second.LoadRecord();
    // One byte less than the 20 a full reply has.
    vxd.faults.geometryReplyLength = 19;
    EXPECT_FALSE(second.ReadGeometry());
    EXPECT_EQ(second.SectorCount(), 0u);
    // Back to the full length, so that the refusal alone is what makes the next call fail.
    vxd.faults.geometryReplyLength = 20;
    vxd.faults.failGeometry = true;
    EXPECT_FALSE(second.ReadGeometry());
    EXPECT_EQ(second.SectorCount(), 0u);
}

TEST_F(W98Disks, DiskFoundMissingIsMarkedAndTheListChanges) {
    const uint8_t* first = vxd.AddDisk(Facts(0, 0));
    vxd.AddDisk(Facts(1, 0));
    clW98DiskList list;
    list.Enumerate();
    std::vector<clW98Disk*> disks = Disks(list);
    ASSERT_EQ(disks.size(), 2u);

    // Enumerate has just set the flag; cleared, it shows what CheckAllPresent does by itself.
    list.SetChanged(0);
    list.CheckAllPresent();
    EXPECT_EQ(list.Changed(), 0);
    EXPECT_FALSE(list.IsGone(disks[0]));

    vxd.RemoveDisk(first);
    list.CheckAllPresent();
    // The missing disk is marked but its object is not deleted: the pointer in disks[0] is still
    // used here and below. Searching by record no longer finds it, though.
    EXPECT_EQ(disks[0]->IsRemoved(), 1);
    EXPECT_EQ(disks[1]->IsRemoved(), 0);
    EXPECT_EQ(list.Changed(), 1);
    // The VxD knows a record by a 32-bit key, hence the narrowing of the pointer.
    EXPECT_EQ(list.FindByRecord(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(first))),
              nullptr);
    EXPECT_TRUE(list.IsGone(disks[0]));
    EXPECT_TRUE(list.IsGone(nullptr));

    // IsGone finds a missing disk by itself, and so changes the list too.
    list.SetChanged(0);
    vxd.RemoveDisk(disks[1]->Record());
    EXPECT_TRUE(list.IsGone(disks[1]));
    EXPECT_EQ(disks[1]->IsRemoved(), 1);
    EXPECT_EQ(list.Changed(), 1);
}

TEST_F(W98Disks, WithoutTheVxdTheListStaysEmpty) {
    // A disk is there to be found, so the empty list can come only from the refused open.
    vxd.AddDisk(Facts(0, 0));
    vxd.faults.refuseOpen = true;
    clW98DiskList list;
    list.Enumerate();
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(OpenVxd(), INVALID_HANDLE_VALUE);

    // A failed open is tried again by the next operation.
    vxd.faults.refuseOpen = false;
    list.Enumerate();
    ASSERT_NE(list.First(), nullptr);
    clDevice* disk = list.First();

    // A list that cannot be read proves nothing about a disk, so CheckAllPresent marks none and
    // leaves the flag alone. IsGone has to give an answer and takes the cautious one: it reports
    // the disk as gone without marking it.
    vxd.faults.failList = true;
    list.SetChanged(0);
    list.CheckAllPresent();
    EXPECT_EQ(disk->IsRemoved(), 0);
    EXPECT_EQ(list.Changed(), 0);
    EXPECT_TRUE(list.IsGone(disk));
}

TEST_F(W98Disks, ListUnloadsTheVxdAndReleasesAspi) {
    SimVexoDisk::Disk facts = Facts(0, 1);
    facts.hostAdapter = 0;
    facts.targetId = 1;
    vxd.AddDisk(facts);
    vexo::sim::SimDisk scsiDisk;
    // Host adapter, target and LUN must agree with the facts above, since the transport takes its
    // address from the record.
    aspi.AddDisk(0, 1, 0, &scsiDisk);
    aspi.completion = SimAspi::Completion::Delayed;
    // The request stays pending until the simulated clock has moved on by 120, so Inquiry has to
    // wait for it and cannot succeed on the first look.
    aspi.delay = 120;
    {
        clW98DiskList list;
        list.Enumerate();
        clScsi* transport = dynamic_cast<clDisk*>(list.First())->ScsiTransport();
        ASSERT_NE(transport, nullptr);
        // The delayed completion comes through the machine's own waits.
        uint16_t length = 36;
        EXPECT_NE(transport->Inquiry(&length), nullptr);
        EXPECT_EQ(aspi.completions, "E");
        EXPECT_TRUE(clW98Scsi::AspiBound());
        EXPECT_EQ(machine.OpenEvents(), 1u);
        EXPECT_TRUE(vxd.loaded);
    }
    // The end of the block destroyed the list, and that alone unloads the VxD and lets go of ASPI;
    // no test code asked for either.
    EXPECT_FALSE(vxd.loaded);
    EXPECT_EQ(vxd.unloads, 1);
    // On Windows 9x a dynamically loaded VxD is unloaded by deleting its device name, which is why
    // the unload appears in the delete log.
    EXPECT_EQ(machine.DeleteLog(), (std::vector<std::string>{"VEXODISK"}));
    EXPECT_FALSE(clW98Scsi::AspiBound());
    // The completion event was closed as a real event, not as a bad close.
    EXPECT_EQ(machine.OpenEvents(), 0u);
    EXPECT_EQ(machine.Handles().BadCloses(), 0u);
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
}

TEST_F(W98Disks, HardwareIdBelowTheUsbDevice) {
    ASSERT_TRUE(BindConfigManager());
    DEVINST usbNode = machine.AddDevnode(machine.Root(), "USB\\VID_1234&PID_5678\\1");
    // A child with other texts comes first, so the search must go on past one that does not match.
    machine.AddDevnode(usbNode, "USBSTOR\\DISK&VEN_OTHER&PROD_X&REV_1\\2");
    // The lower case and the odd first part are deliberate: case is ignored, and what stands
    // before the first backslash is not compared.
    DEVINST diskNode =
        machine.AddDevnode(usbNode, "X\\disk&ven_acme&prod_usb_disk_2.0&rev_1.00\\Y");
    SimVexoDisk::Disk facts = Facts(0, 1);
    facts.vendor = "ACME";
    facts.product = "USB DISK 2.0";
    facts.revision = "1.00";
    clW98Disk disk;
    disk.SetRecord(vxd.AddDisk(facts));
    disk.LoadRecord();

    char pattern[clW98Disk::HardwareIdSize];
    // The buffer is the caller's and must have HardwareIdSize characters. Padding at the end of a
    // text is dropped and inner spaces become underscores: "USB DISK 2.0    " turns into
    // USB_DISK_2.0.
    disk.BuildHardwareId(pattern);
    EXPECT_STREQ(pattern, "DISK&VEN_ACME&PROD_USB_DISK_2.0&REV_1.00");

    UsbDeviceStandIn usb(usbNode);
    // Attaching does more than link the two: the disk had no devnode and takes that of the
    // matching child, and its bus changes from SCSI to USB.
    EXPECT_TRUE(disk.AttachToParent(&usb));
    EXPECT_EQ(disk.Devinst(), diskNode);
    EXPECT_EQ(disk.UsbDevice(), &usb);
    EXPECT_EQ(disk.Bus(), BusType::Usb);
    // Linked once; not again.
    EXPECT_FALSE(disk.IsBelowDevice(&usb));
    // usb is declared after disk and so is destroyed before it; the link is taken back while both
    // exist.
    disk.DetachFromParent(&usb);

    // A disk with a devnode is tested by the subtree.
    SimVexoDisk::Disk placed = Facts(1, 0);
    // With a devnode of its own the disk needs no text match: it is below usb because diskNode is
    // a child of usbNode, and not below a device elsewhere under the root.
    placed.devnode = diskNode;
    clW98Disk below;
    below.SetRecord(vxd.AddDisk(placed));
    below.LoadRecord();
    EXPECT_TRUE(below.IsBelowDevice(&usb));
    UsbDeviceStandIn elsewhere(machine.AddDevnode(machine.Root(), "USB\\OTHER\\1"));
    EXPECT_FALSE(below.IsBelowDevice(&elsewhere));

    // No child matches another disk's texts.
    SimVexoDisk::Disk stranger = Facts(2, 1);
    stranger.vendor = "ACME";
    // Differs from the child's id in one digit, 3.0 against 2.0. After the failed match the disk
    // must still have no devnode.
    stranger.product = "USB DISK 3.0";
    clW98Disk third;
    third.SetRecord(vxd.AddDisk(stranger));
    third.LoadRecord();
    EXPECT_FALSE(third.IsBelowDevice(&usb));
    EXPECT_EQ(third.Devinst(), 0u);
}

TEST(W98HardwareId, Match) {
    const char* pattern = "DISK&VEN_ACME&PROD_X&REV_1";
    // The pattern is compared, ignoring case, with what follows the first backslash, and only as a
    // prefix: REV_12 matches REV_1, while REV_ is too short. An id without a backslash fails, and
    // so does "A\B\DISK...", where the compared text begins with B.
    struct Case {
        const char* id;
        bool match;
    } cases[] = {{"USBSTOR\\disk&ven_acme&prod_x&rev_1\\7", true},
                 {"USBSTOR\\DISK&VEN_ACME&PROD_X&REV_1", true},
                 {"USBSTOR\\DISK&VEN_ACME&PROD_X&REV_12\\7", true},
                 {"USBSTOR\\DISK&VEN_ACME&PROD_X&REV_", false},
                 {"DISK&VEN_ACME&PROD_X&REV_1", false},
                 {"A\\B\\DISK&VEN_ACME&PROD_X&REV_1", false},
                 {"", false}};
    for (const Case& c : cases)
        EXPECT_EQ(clW98Disk::MatchesHardwareId(c.id, pattern), c.match) << c.id;
    EXPECT_FALSE(clW98Disk::MatchesHardwareId(nullptr, pattern));
}

// The operating-system code is kept for the process: sector transfers and the
// factory run in processes of their own, with the version they need.
int SectorSequence() {
    SimMachine machine;
    machine.Install();
    // Set before the library first asks for the version, because the answer is kept from then on.
    machine.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    int result = 0;
    {
        // An inner block, so that the list and the simulated VxD are gone before the machine is.
        SimVexoDisk vxd(machine);
        const uint8_t* ataRecord = vxd.AddDisk(SimVexoDisk::Disk{});
        SimVexoDisk::Disk scsiFacts;
        scsiFacts.number = 6;
        scsiFacts.bus = 1;
        vxd.AddDisk(scsiFacts);
        clW98DiskList list;
        list.Enumerate();
        auto* ata = dynamic_cast<clW98Disk*>(list.First());
        auto* scsi = ata != nullptr ? dynamic_cast<clW98Disk*>(ata->Next()) : nullptr;
        std::vector<uint8_t> data(130 * 512);
        // The sector number is added because i alone repeats every 256 bytes, which would make all
        // sectors equal and hide a chunk stored in the wrong place.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i / 512 + i);
        std::vector<uint8_t> back(data.size(), 0);
        const uint32_t key = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ataRecord));
        // Each step has its own result code, and the first failure ends the chain. 130 sectors
        // must go out as 64, 64 and 2, at 1000, 1064 and 1128. The ATA disk is addressed by its
        // record, the SCSI disk by its number, 6.
        if (scsi == nullptr)
            result = 1;
        else if (!ata->WriteSectors(1000, data.data(), 130))
            result = 2;
        else if (vxd.transfers.size() != 3 || vxd.transfers[0].code != vxd::WriteByRecord ||
                 vxd.transfers[0].key != key || vxd.transfers[0].lba != 1000 ||
                 vxd.transfers[0].count != 64 || vxd.transfers[1].lba != 1064 ||
                 vxd.transfers[1].count != 64 || vxd.transfers[2].lba != 1128 ||
                 vxd.transfers[2].count != 2)
            result = 3;
        else if (!ata->ReadSectors(1000, back.data(), 130) || back != data ||
                 vxd.transfers.back().code != vxd::ReadByRecord)
            result = 4;
        else if (!scsi->WriteSectors(5, data.data(), 1) || !scsi->ReadSectors(5, back.data(), 1) ||
                 vxd.transfers.back().code != vxd::ReadByNumber || vxd.transfers.back().key != 6 ||
                 std::memcmp(back.data(), data.data(), 512) != 0)
            result = 5;
        if (result == 0) {
            // A short read is a failure; a read beyond the 16-bit count is refused.
            vxd.faults.readShortBy = 1;
            // Only the short read may add a transfer. 0x10000 sectors are refused before anything
            // is sent, and writing zero sectors succeeds without a call, so the total stays at
            // calls + 1.
            const size_t calls = vxd.transfers.size();
            if (ata->ReadSectors(0, back.data(), 1))
                result = 6;
            else if (ata->ReadSectors(0, back.data(), 0x10000) || vxd.transfers.size() != calls + 1)
                result = 7;
            else if (!ata->WriteSectors(0, data.data(), 0) || vxd.transfers.size() != calls + 1)
                result = 8;
        }
        // The handle is kept outside the list, so it is given back while the simulated VxD can
        // still take the close.
        UnloadVxd();
    }
    return result;
}

TEST(W98DiskSectorsDeathTest, TransfersGoThroughTheVxd) {
    // The statement runs in a child process and its exit code is the step that failed; 0 means all
    // passed.
    EXPECT_EXIT(std::exit(SectorSequence()), testing::ExitedWithCode(0), "");
}

int NtFamilySequence() {
    SimMachine machine;
    machine.Install();
    machine.SetVersion(VER_PLATFORM_WIN32_NT, 5, 1);
    SimVexoDisk vxd(machine);
    clW98Disk disk;
    // The disk gets a valid record, so that the refused transfers are due to the Windows family
    // and not to an empty disk.
    disk.SetRecord(vxd.AddDisk(SimVexoDisk::Disk{}));
    disk.LoadRecord();
    uint8_t sector[512] = {};
    int result = 0;
    if (disk.ReadSectors(0, sector, 1) || disk.WriteSectors(0, sector, 1))
        result = 1;
    else if (!machine.ControlLog().empty() || vxd.loads != 0)
        result = 2;
    UnloadVxd();
    return result;
}

TEST(W98DiskSectorsDeathTest, NtFamilySendsNothing) {
    EXPECT_EXIT(std::exit(NtFamilySequence()), testing::ExitedWithCode(0), "");
}

// 0: NT list, 1: 9x list, 2: none.
int FactoryKind(DWORD platform, DWORD major, DWORD minor, bool failVersion) {
    SimMachine machine;
    machine.Install();
    machine.SetVersion(platform, major, minor);
    // When the version cannot be read, the factory must return null instead of guessing a list.
    machine.FailVersionQuery(failVersion);
    clDiskList* list = CreateDiskList();
    // 3 stands for a list of neither class. 4, set below, is a list of a known or unknown class
    // with the wrong type or name, and replaces the first answer.
    int kind = list == nullptr                                 ? 2
               : dynamic_cast<clW98DiskList*>(list) != nullptr ? 1
               : dynamic_cast<clNtDiskList*>(list) != nullptr  ? 0
                                                               : 3;
    if (list != nullptr &&
        (list->ListType() != DeviceType::Disk || std::strcmp(list->Name(), "Disk List") != 0))
        kind = 4;
    // The caller owns the list that the factory returns.
    delete list;
    return kind;
}

TEST(DiskListFactoryDeathTest, ListOfTheRunningWindows) {
    struct Case {
        DWORD platform, major, minor;
        bool fail;
        int kind;
    } cases[] = {
        {VER_PLATFORM_WIN32_NT, 4, 0, false, 0},       {VER_PLATFORM_WIN32_NT, 5, 1, false, 0},
        {VER_PLATFORM_WIN32_NT, 6, 1, false, 0},       {VER_PLATFORM_WIN32_WINDOWS, 4, 0, false, 1},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, false, 1}, {VER_PLATFORM_WIN32_NT, 5, 1, true, 2}};
    for (const Case& c : cases) {
        // Names the failing row by its version, 490 for 4.90, since all rows share one
        // EXPECT_EXIT.
        SCOPED_TRACE(c.major * 100 + c.minor);
        // One process for each row; within a single one the version found for the first row would
        // serve for all the others.
        EXPECT_EXIT(std::exit(FactoryKind(c.platform, c.major, c.minor, c.fail)),
                    testing::ExitedWithCode(c.kind), "");
    }
}

} // namespace
