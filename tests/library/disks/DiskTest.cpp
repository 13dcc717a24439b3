/*
 * Checks the disk classes: sector writes, ownership of the transport and the ATA helper, idle
 * polling, links to USB devices, and function disks that stand in front of another disk. TestDisk
 * replaces writing, closing and the vendor text with recording versions, so the inherited logic
 * runs without a real device. Tests that need a device tree derive from DeviceTreeTest, which
 * builds simulated devnodes and binds the configuration manager before a disk looks up its parents
 * or properties. Function disks forward some calls directly and copy other facts only in ReadInfo,
 * and the tests near the end keep the two apart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/disks/Ata.h"
#include "library/disks/Disk.h"
#include "library/disks/FunctionDisk.h"
#include "library/disks/Scsi.h"
#include "library/objects/ConfigManager.h"
#include "library/util/TextHelpers.h"
#include "tests/library/disks/TestMachine.h"

namespace {

// Shared by the tests and filled by each logged destructor, so a test has to clear it before it
// compares the order.
std::vector<std::string> destroyed;

class LoggedScsi : public clScsi {
public:
    ~LoggedScsi() override { destroyed.push_back("scsi"); }
};

// An ATA helper that answers IDENTIFY or not.
class LoggedAta : public clAta {
public:
    explicit LoggedAta(bool answers) : answers(answers) {}
    ~LoggedAta() override { destroyed.push_back("ata"); }
    // Only success or failure is simulated; the buffer is left as it was.
    bool DataInTransfer(IDEREGS*, void*) override { return answers; }
    bool answers;
};

// A disk that records its sector writes and handle closes.
class TestDisk : public clWinDisk {
public:
    struct Run {
        uint64_t lba;
        uint32_t count;
    };
    std::vector<Run> writes;
    // Index of the write that is to fail, compared with the number of writes recorded so far. -1
    // matches no count, so writes succeed by default.
    int failAtWrite = -1;
    // Stays false once a byte other than zero was written, whatever later writes contain.
    bool buffersZero = true;
    int closes = 0;
    int vendorProductCalls = 0;

    // Sets the protected members directly, in place of values read from a system device.
    void Set(int32_t number, int32_t bus, uint32_t node, uint8_t removableMedia, uint64_t sectors) {
        this->number = number;
        busType = bus;
        devinst = node;
        removable = removableMedia;
        sectorCount = sectors;
    }
    void SetGeometry(uint32_t tracks, uint32_t sectors, uint16_t bytes) {
        tracksPerCylinder = tracks;
        sectorsPerTrack = sectors;
        bytesPerSector = bytes;
    }

    bool WriteSectors(uint64_t lba, const void* buffer, uint32_t count) override {
        // A failed write is not recorded, so writes lists just the runs that succeeded.
        if (static_cast<int>(writes.size()) == failAtWrite)
            return false;
        const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
        // Reads the whole run, 64 * 512 = 32768 bytes for the longest, so the caller's buffer must
        // really be that large.
        for (uint32_t i = 0; i < count * 512; ++i)
            buffersZero = buffersZero && bytes[i] == 0;
        writes.push_back({lba, count});
        return true;
    }
    void CloseHandles() override { ++closes; }
    // The count shows whether a description came from here or from a stored text.
    const char* VendorProduct() override {
        ++vendorProductCalls;
        return "VENDOR PRODUCT";
    }
};

// Carries only a type and a devnode, which is enough for a disk to decide whether the device is a
// USB device above it.
class UsbDeviceStandIn : public clDevice {
public:
    explicit UsbDeviceStandIn(uint32_t node, int16_t deviceType = DeviceType::UsbDevice) {
        type = deviceType;
        devinst = node;
    }
};

// The geometry reports 4096 bytes per sector, yet the disk answers 512. Other code here, such as
// the buffer of a zeroing run, counts in units of 512 as well.
TEST(Disk, BytesPerSectorIs512WhateverTheGeometry) {
    TestDisk disk;
    disk.SetGeometry(255, 63, 4096);
    EXPECT_EQ(disk.BytesPerSector(), 512u);
    EXPECT_EQ(disk.Type(), DeviceType::Disk);
    clStorage storage;
    EXPECT_EQ(storage.BytesPerSector(), 0u);
}

// The result is sectors / (tracks * sectors per track), rounded down: 1000000 / (255 * 63) = 62.2,
// so 62. A geometry with a zero gives 0 instead of a division by zero. 0x1000000000 has only zeros
// in its low 32 bits, so it also ends as 0.
TEST(Disk, CylindersFromCapacity) {
    struct Case {
        uint64_t sectors;
        uint32_t tracks, perTrack, cylinders;
    } cases[] = {{1000000, 255, 63, 62},
                 {1000000, 0, 63, 0},
                 {1000000, 255, 0, 0},
                 {0x1000000000ull, 1, 1, 0}, // taken to 32 bits
                 {976773168, 16, 63, 969021}};
    for (const Case& c : cases) {
        TestDisk disk;
        disk.Set(0, 0, 0, 0, c.sectors);
        disk.SetGeometry(c.tracks, c.perTrack, 512);
        EXPECT_EQ(disk.CylindersFromCapacity(), c.cylinders) << c.sectors;
    }
}

// 130 sectors from 1000 are written as 64 at 1000, 64 at 1064 and 2 at 1128. A count of 0 succeeds
// without a write.
TEST(Disk, ZeroSectorsWritesRunsOfAtMost64) {
    struct Case {
        uint32_t count;
        std::vector<uint32_t> runs;
    } cases[] = {{130, {64, 64, 2}}, {64, {64}}, {1, {1}}, {0, {}}, {200, {64, 64, 64, 8}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        TestDisk disk;
        EXPECT_TRUE(disk.ZeroSectors(1000, c.count));
        ASSERT_EQ(disk.writes.size(), c.runs.size());
        uint64_t lba = 1000;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(disk.writes[i].lba, lba);
            EXPECT_EQ(disk.writes[i].count, c.runs[i]);
            lba += c.runs[i];
        }
        EXPECT_TRUE(disk.buffersZero);
    }
}

TEST(Disk, ZeroSectorsStopsAtAFailedWrite) {
    TestDisk disk;
    // 200 sectors need four runs. The first is written and the second fails, so the call reports
    // failure with 64 sectors already zeroed; nothing is undone.
    disk.failAtWrite = 1;
    EXPECT_FALSE(disk.ZeroSectors(0, 200));
    EXPECT_EQ(disk.writes.size(), 1u);
    clDisk plain; // writes nothing at all
    EXPECT_FALSE(plain.ZeroSectors(0, 10));
    EXPECT_FALSE(plain.ReadBlocks(0, nullptr, 1));
}

TEST(Disk, DestructorDeletesTransportThenAtaHelper) {
    destroyed.clear();
    {
        // The inner block ends the disk's life before the log is compared. The helper is set first
        // on purpose, so the order found comes from the destructor and not from the order of the
        // setters.
        TestDisk disk;
        disk.SetAtaHelper(new LoggedAta(true));
        disk.SetScsiTransport(new LoggedScsi);
    }
    EXPECT_EQ(destroyed, (std::vector<std::string>{"scsi", "ata"}));
}

// InitAtaHelper tests the helper the disk already has. One that answers is kept and gets the disk
// as its owner; one that does not is deleted and the pointer cleared, so callers can take a null
// helper to mean no ATA access.
TEST(Disk, InitAtaHelperKeepsOnlyAHelperThatAnswers) {
    TestDisk disk;
    EXPECT_FALSE(disk.InitAtaHelper());

    auto* answering = new LoggedAta(true);
    disk.SetAtaHelper(answering);
    EXPECT_TRUE(disk.InitAtaHelper());
    EXPECT_EQ(disk.AtaHelper(), answering);
    EXPECT_EQ(answering->Owner(), &disk);

    destroyed.clear();
    disk.SetAtaHelper(new LoggedAta(false)); // replaces and deletes the first
    EXPECT_FALSE(disk.InitAtaHelper());
    EXPECT_EQ(disk.AtaHelper(), nullptr);
    // The first entry comes from replacing the old helper, the second from InitAtaHelper dropping
    // the silent one.
    EXPECT_EQ(destroyed, (std::vector<std::string>{"ata", "ata"}));
}

TEST(Disk, IdlePollsTheSmartTableAndThenClosesHandles) {
    TestDisk disk;
    disk.OnIdle(); // no helper: nothing
    auto* ata = new LoggedAta(true);
    disk.SetAtaHelper(ata);
    disk.OnIdle(); // no table: nothing
    // Without a table OnIdle returns before it reaches CloseHandles.
    EXPECT_EQ(disk.closes, 0);

    auto* table = new clAtaSmart(ata);
    table->SetPollInterval(2);
    ata->SetSmartTable(table);
    disk.OnIdle();
    disk.OnIdle();
    EXPECT_EQ(table->PollCounter(), 0u); // polled twice: reached the interval
    EXPECT_EQ(table->Changed(), 1);
    // Handles are closed on each idle call once there is a table, also on the first one, where the
    // interval of 2 was not yet reached.
    EXPECT_EQ(disk.closes, 2);
}

// Devnodes: hub - (USB device - storage function - disk, other USB device).
class DeviceTreeTest : public ::testing::Test {
protected:
    // The machine is a member and exists by now, so the binding finds the simulated configuration
    // manager. TearDown removes the binding while the machine is still alive.
    void SetUp() override { ASSERT_TRUE(BindConfigManager()); }
    void TearDown() override { UnbindConfigManager(); }

    TestMachine machine;
    // Members are initialized in the order they are declared. The machine must stay first and each
    // parent above its children, or AddDevnode would be given a node that has no value yet.
    DEVINST hubNode = machine.AddDevnode(machine.Root(), "USB\\ROOT_HUB\\1");
    DEVINST usbNode = machine.AddDevnode(hubNode, "USB\\VID_1234&PID_5678\\1");
    DEVINST storageNode = machine.AddDevnode(usbNode, "USBSTOR\\1");
    DEVINST diskNode = machine.AddDevnode(storageNode, "USBSTOR\\DISK\\1");
    DEVINST otherNode = machine.AddDevnode(hubNode, "USB\\VID_1234&PID_9999\\2");
};

class DiskLinkTest : public DeviceTreeTest {
protected:
    void SetUp() override {
        DeviceTreeTest::SetUp();
        // The disk starts on a SCSI bus and as already reported, so a test can see both facts
        // change when a link is made.
        disk.Set(3, BusType::Scsi, diskNode, 1, 1000);
        disk.SetReported(1);
    }
    TestDisk disk;
    UsbDeviceStandIn usb{usbNode};
    UsbDeviceStandIn otherUsb{otherNode};
    UsbDeviceStandIn hub{hubNode, DeviceType::UsbHub};
};

// The disk is linked when the device is of the USB type and its devnode lies anywhere above the
// disk's own; here it is two levels up, past the storage function. Linking changes the bus to USB
// and clears the reported flag.
TEST_F(DiskLinkTest, AttachLinksToAUsbDeviceAboveAndHasTheDiskReportedAgain) {
    EXPECT_FALSE(disk.AttachToParent(nullptr));
    EXPECT_FALSE(disk.AttachToParent(&hub)); // above the disk, but not a USB device
    EXPECT_FALSE(disk.AttachToParent(&otherUsb));
    // Its devnode was never set, so there is no place in the tree to start from.
    TestDisk noDevnode;
    EXPECT_FALSE(noDevnode.AttachToParent(&usb));
    // The refused attempts must not have changed the link, the bus or the reported flag.
    EXPECT_EQ(disk.UsbDevice(), nullptr);
    EXPECT_EQ(disk.Bus(), BusType::Scsi);
    EXPECT_EQ(disk.Reported(), 1);

    EXPECT_TRUE(disk.AttachToParent(&usb));
    EXPECT_EQ(disk.UsbDevice(), &usb);
    EXPECT_EQ(disk.Bus(), BusType::Usb);
    EXPECT_EQ(disk.Reported(), 0);
    // Already linked: not linked again.
    EXPECT_FALSE(disk.AttachToParent(&usb));
}

// Both calls compare the given device with the linked one, so the removal of another USB device
// does not touch this disk. Releasing closes the handles but keeps the link; detaching clears the
// link and marks the disk as removed. Release therefore has to come first, as after a detach the
// device no longer matches.
TEST_F(DiskLinkTest, DetachAndReleaseOnlyForTheLinkedUsbDevice) {
    ASSERT_TRUE(disk.AttachToParent(&usb));
    disk.SetRemoved(0);
    EXPECT_FALSE(disk.DetachFromParent(&otherUsb));
    EXPECT_FALSE(disk.ReleaseForParent(&otherUsb));
    EXPECT_FALSE(disk.DetachFromParent(nullptr));
    EXPECT_EQ(disk.IsRemoved(), 0);
    EXPECT_EQ(disk.closes, 0);

    EXPECT_TRUE(disk.ReleaseForParent(&usb));
    EXPECT_EQ(disk.closes, 1);
    EXPECT_TRUE(disk.DetachFromParent(&usb));
    EXPECT_EQ(disk.UsbDevice(), nullptr);
    EXPECT_EQ(disk.IsRemoved(), 1);
}

// The disk holds a plain pointer to the USB device. If it were not cleared in time, later calls
// would use an object that is gone. Forgetting some other device leaves the link alone.
TEST_F(DiskLinkTest, ALinkIsForgottenBeforeTheUsbDeviceGoes) {
    ASSERT_TRUE(disk.AttachToParent(&usb));
    disk.ForgetDevice(&otherUsb);
    EXPECT_EQ(disk.UsbDevice(), &usb);
    disk.ForgetDevice(&usb);
    EXPECT_EQ(disk.UsbDevice(), nullptr);
}

using WinDiskTest = DeviceTreeTest;

TEST_F(WinDiskTest, DescriptionIsTheFriendlyNameCachedOrVendorProductEachTime) {
    TestDisk named;
    named.Set(0, 0, diskNode, 0, 0);
    machine.SetProperty(diskNode, CM_DRP_FRIENDLYNAME, "Friendly Disk");
    EXPECT_STREQ(named.Description(), "Friendly Disk");
    // The new name must not show, because the first one found was stored in the disk.
    machine.SetProperty(diskNode, CM_DRP_FRIENDLYNAME, "Renamed");
    EXPECT_STREQ(named.Description(), "Friendly Disk");
    EXPECT_EQ(named.vendorProductCalls, 0);

    TestDisk disk;
    // This devnode has no friendly name, so the description falls back to VendorProduct. That text
    // is not stored, which is why two calls are counted.
    disk.Set(0, 0, otherNode, 0, 0);
    EXPECT_STREQ(disk.Description(), "VENDOR PRODUCT");
    EXPECT_STREQ(disk.Description(), "VENDOR PRODUCT");
    EXPECT_EQ(disk.vendorProductCalls, 2);
    disk.SetDescription(DuplicateText("Named"));
    EXPECT_STREQ(disk.Description(), "Named");
    EXPECT_EQ(disk.vendorProductCalls, 2);
}

// A missing key is not remembered, so the disk asks again until the property appears. After that
// the first value found stays, even if the property changes.
TEST_F(WinDiskTest, DriverKeyIsReadOnceFound) {
    TestDisk disk;
    disk.Set(0, 0, diskNode, 0, 0);
    EXPECT_EQ(disk.DriverKey(), nullptr);
    machine.SetProperty(diskNode, CM_DRP_DRIVER, "{4D36E967-E325-11CE-BFC1-08002BE10318}\\0003");
    EXPECT_STREQ(disk.DriverKey(), "{4D36E967-E325-11CE-BFC1-08002BE10318}\\0003");
    machine.SetProperty(diskNode, CM_DRP_DRIVER, "changed");
    EXPECT_STREQ(disk.DriverKey(), "{4D36E967-E325-11CE-BFC1-08002BE10318}\\0003");
}

TEST(DiskList, IsTheDiskListType) {
    clDiskList list;
    EXPECT_STREQ(list.Name(), "Disk List");
    EXPECT_EQ(list.ListType(), DeviceType::Disk);
    clFunctionDiskList functions;
    EXPECT_STREQ(functions.Name(), "Disk List");
    EXPECT_EQ(functions.ListType(), DeviceType::Disk);
    // A function disk cannot be made without a device to stand on.
    EXPECT_EQ(functions.AddDevice(nullptr), nullptr);
}

// With no underlying device the getters return null, and even a transport set on the function disk
// itself is not given out. ReadInfo has nothing to copy, so the number stays -1.
TEST(FunctionDisk, WithoutUnderlyingDeviceForwardsNothing) {
    clFunctionDisk disk;
    auto* own = new LoggedScsi;
    disk.SetScsiTransport(own);
    EXPECT_EQ(disk.Path(), nullptr);
    EXPECT_EQ(disk.Description(), nullptr);
    EXPECT_EQ(disk.UsbDevice(), nullptr);
    EXPECT_EQ(disk.ScsiTransport(), nullptr);
    EXPECT_EQ(disk.AtaHelper(), nullptr);
    disk.CloseHandles();
    disk.ReadInfo();
    EXPECT_EQ(disk.Number(), -1);
    EXPECT_EQ(disk.Type(), DeviceType::Disk);
}

using FunctionDiskTest = DeviceTreeTest;

TEST_F(FunctionDiskTest, ForwardsToTheUnderlyingDiskAndCopiesItsFacts) {
    TestDisk under;
    under.Set(7, BusType::Ata, diskNode, 1, 123456);
    under.SetPath(DuplicateText("DISK\\7"));
    auto* underScsi = new LoggedScsi;
    auto* underAta = new LoggedAta(true);
    under.SetScsiTransport(underScsi);
    under.SetAtaHelper(underAta);
    UsbDeviceStandIn usb{usbNode};

    // Declared after the underlying disk and so destroyed before it. That order matters, as a
    // function disk closes the handles of the underlying disk when it goes.
    clFunctionDisk disk;
    disk.SetUnderlyingDevice(&under);
    // Number, bus, devnode, removable flag and sector count are copied here. Path, description,
    // transport and helper are asked from the underlying disk at each call.
    disk.ReadInfo();
    EXPECT_EQ(disk.Number(), 7);
    EXPECT_EQ(disk.Bus(), BusType::Ata);
    EXPECT_EQ(disk.Devinst(), diskNode);
    EXPECT_EQ(disk.Removable(), 1);
    EXPECT_EQ(disk.SectorCount(), 123456u);
    EXPECT_STREQ(disk.Path(), "DISK\\7");
    EXPECT_STREQ(disk.Description(), "VENDOR PRODUCT");
    EXPECT_EQ(disk.ScsiTransport(), underScsi);
    EXPECT_EQ(disk.AtaHelper(), underAta);
    disk.CloseHandles();
    EXPECT_EQ(under.closes, 1);

    // A later link of the underlying disk is seen only after ReadInfo again.
    ASSERT_TRUE(under.AttachToParent(&usb));
    // The USB device is forwarded and shows at once, while the bus is a copy and still says ATA
    // until the next ReadInfo.
    EXPECT_EQ(disk.UsbDevice(), &usb);
    EXPECT_EQ(disk.Bus(), BusType::Ata);
    disk.ReadInfo();
    EXPECT_EQ(disk.Bus(), BusType::Usb);

    // Its own objects come first.
    auto* own = new LoggedScsi;
    disk.SetScsiTransport(own);
    EXPECT_EQ(disk.ScsiTransport(), own);

    // Block transfers and link changes are not forwarded. The underlying disk is linked to this
    // USB device, yet detaching and releasing through the function disk report false.
    EXPECT_FALSE(disk.ReadBlocks(0, nullptr, 1));
    EXPECT_FALSE(disk.WriteBlocks(0, nullptr, 1));
    EXPECT_FALSE(disk.AttachToParent(&usb));
    EXPECT_FALSE(disk.DetachFromParent(&usb));
    EXPECT_FALSE(disk.ReleaseForParent(&usb));
    EXPECT_EQ(disk.DriverKey(), nullptr);
}

TEST(FunctionDisk, DeletingItClosesButKeepsTheUnderlyingDisk) {
    TestDisk under;
    clFunctionDiskList list;
    auto* disk = new clFunctionDisk;
    list.Append(disk);
    disk->SetOwner(&list);
    // The underlying disk lives on the stack here, so the function disk may use it but must never
    // delete it.
    disk->SetUnderlyingDevice(&under);
    TestDisk other;
    EXPECT_EQ(list.FindByDevice(&under), disk);
    EXPECT_EQ(list.FindByDevice(&other), nullptr);
    // A null device finds nothing; it does not match disks that have no underlying device.
    EXPECT_EQ(list.FindByDevice(nullptr), nullptr);
    disk->SetRemoved(1);
    EXPECT_EQ(list.FindByDevice(&under), disk); // removed or not

    // Removing the entry also destroys it, which closes the handles of the underlying disk once.
    // The pointer must not be used after this.
    list.Remove(disk);
    EXPECT_EQ(under.closes, 1);
    EXPECT_EQ(list.FindByDevice(&under), nullptr);
}

TEST(FunctionDisk, ForgetsTheUnderlyingDiskBeforeItIsDeleted) {
    auto* under = new TestDisk;
    clFunctionDisk disk;
    disk.SetUnderlyingDevice(under);
    // Has to come before the delete. CloseHandles below and the destructor would otherwise reach
    // the deleted disk.
    disk.ForgetDevice(under);
    delete under;
    EXPECT_EQ(disk.UnderlyingDevice(), nullptr);
    EXPECT_EQ(disk.Path(), nullptr);
    disk.CloseHandles();
}

} // namespace
