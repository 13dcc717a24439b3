// NT disks on the simulated machine: enumeration with numbers, bus types,
// capacities and ATA helpers; opening through the driver; the storage
// descriptor; sector transfers and bad replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "library/disks/NtAta.h"
#include "library/disks/NtDisk.h"
#include "library/disks/NtStorage.h"
#include "library/util/TextHelpers.h"
#include "sim/SimMachine.h"
#include "sim/SimVexoDevi.h"
#include "sim/disks/SimNtDisk.h"

namespace {

using vexo::sim::SimMachine;
using vexo::sim::SimNtDisk;

// The tests share one simulated machine that outlives the disks and lists made in a test body, so
// handles those objects close in their destructors still reach a live machine.
class NtDisks : public ::testing::Test {
protected:
    // Installed in the constructor so that the machine is in place before a test body creates its
    // first disk or list.
    NtDisks() { machine.Install(); }

    // A disk interface below the root, at "\\?\<name>".
    DEVINST Plug(SimNtDisk& disk, const std::string& name) {
        // The enumerated path is expected back without its "\\?\" prefix: a disk plugged in as
        // "DISK#ATA" has Path() "DISK#ATA". The returned node is what a test needs to unplug the
        // disk later. The machine gets a pointer, so the simulated disk must live as long as it is
        // in use.
        return machine.Plug(machine.Root(), "SCSI\\" + name, kDiskInterfaceClass, "\\\\?\\" + name,
                            &disk);
    }
    // A disk made by hand on the simulated disk's path, its information read.
    std::unique_ptr<clNtDisk> ReadDisk(SimNtDisk& disk, const std::string& name) {
        // The device is registered with the "\\.\" prefix while the disk is given the bare name.
        // Registration has to come before ReadInfo, which opens the path.
        machine.AddDevice("\\\\.\\" + name, &disk);
        auto result = std::make_unique<clNtDisk>();
        // SetPath receives a separate copy of the text, and nothing here frees it afterwards.
        char* path = DuplicateText(name.c_str());
        result->SetPath(path);
        result->ReadInfo();
        return result;
    }

    SimMachine machine;
};

TEST_F(NtDisks, EnumerationReadsNumberCapacityBusAndGeometry) {
    SimNtDisk ata, usb;
    ata.deviceNumber = 3;
    // lastLba is the address of the last sector, so the count expected below is one higher: 999999
    // gives 1000000, and 0x7FFF gives 0x8000.
    ata.lastLba = 999999;
    usb.deviceNumber = 5;
    usb.lastLba = 0x7FFF;
    usb.storageBusType = BusTypeUsb;
    usb.removableMedia = true;
    usb.vendor = "ACME";
    usb.product = "STICK";
    // This value and the 0x10200 below each set a bit just above the width the disk keeps, bit 32
    // here and bit 16 there, so the expected 7 and 0x0200 show that the high part is dropped.
    usb.cylinders = 0x100000007LL;
    usb.tracksPerCylinder = 16;
    usb.sectorsPerTrack = 32;
    usb.bytesPerSector = 0x10200;
    Plug(ata, "DISK#ATA");
    Plug(usb, "DISK#USB");

    clNtDiskList list;
    list.Enumerate();
    // Changed is a flag and not a count: two disks were added and it is still 1.
    EXPECT_EQ(list.Changed(), 1);
    // Disks are expected in the order they were plugged in. The cast gives null for a node of
    // another type, and the assertion then stops the test before the pointer is used.
    auto* first = dynamic_cast<clNtDisk*>(list.First());
    ASSERT_NE(first, nullptr);
    auto* second = dynamic_cast<clNtDisk*>(first->Next());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->Next(), nullptr);

    EXPECT_STREQ(first->Path(), "DISK#ATA");
    EXPECT_EQ(first->Number(), 3);
    EXPECT_EQ(first->SectorCount(), 1000000u);
    EXPECT_EQ(first->Bus(), BusType::Ata);
    EXPECT_EQ(first->Removable(), 0);
    // This disk was given no bus type, so the simulated default is expected to be ATA. The helper
    // and the SCSI transport must both point back to the disk they belong to.
    EXPECT_NE(dynamic_cast<clNtIdeAta*>(first->AtaHelper()), nullptr);
    EXPECT_EQ(first->AtaHelper()->Owner(), first);
    ASSERT_NE(first->ScsiTransport(), nullptr);
    EXPECT_EQ(first->ScsiTransport()->TargetId(), ata.targetId);
    EXPECT_EQ(first->ScsiTransport()->Owner(), first);
    // The joined text is the vendor, one space and the product, here from the defaults of the
    // simulated disk.
    EXPECT_STREQ(first->VendorProduct(), "SIMVEND SIM DISK");

    EXPECT_EQ(second->Number(), 5);
    EXPECT_EQ(second->SectorCount(), 0x8000u);
    EXPECT_EQ(second->Bus(), BusType::Usb);
    EXPECT_EQ(second->Removable(), 1);
    // A USB disk has no ATA helper, so code that uses AtaHelper() has to test for null.
    EXPECT_EQ(second->AtaHelper(), nullptr);
    EXPECT_EQ(second->Cylinders(), 7u); // low 32 bits
    EXPECT_EQ(second->TracksPerCylinder(), 16u);
    EXPECT_EQ(second->SectorsPerTrack(), 32u);
    EXPECT_EQ(second->GeometryBytesPerSector(), 0x0200); // low 16 bits
    EXPECT_STREQ(second->VendorId(), "ACME");
    EXPECT_STREQ(second->ProductId(), "STICK");
    EXPECT_STREQ(second->ProductRevision(), "0100");

    // Every handle opened while reading was closed again.
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
    EXPECT_EQ(machine.Handles().BadCloses(), 0u);

    // A second enumeration adds nothing.
    list.SetChanged(0);
    // With the flag cleared first, a 0 afterwards shows that both disks were recognised as known
    // and not added a second time.
    list.Enumerate();
    EXPECT_EQ(list.Changed(), 0);
}

// The bus type in the storage descriptor decides both the disk's own bus value and the class of
// its helper. ATA and ATAPI share one bus value and the IDE helper, SCSI gets the SCSI helper, and
// the other rows get none. SSA, Fibre and the numbers 9 and 0x80 fall back to BusType::None.
TEST_F(NtDisks, BusTypeChoosesTheAtaHelper) {
    enum Helper { None, Ide, Scsi };
    struct Case {
        uint32_t storageBus;
        int32_t bus;
        Helper helper;
    } cases[] = {{BusTypeUnknown, BusType::None, None},
                 {BusTypeScsi, BusType::Scsi, Scsi},
                 {BusTypeAtapi, BusType::Ata, Ide},
                 {BusTypeAta, BusType::Ata, Ide},
                 {BusType1394, BusType::Ieee1394, None},
                 {BusTypeSsa, BusType::None, None},
                 {BusTypeFibre, BusType::None, None},
                 {BusTypeUsb, BusType::Usb, None},
                 {BusTypeRAID, BusType::Raid, None},
                 {9, BusType::None, None},
                 {0x80, BusType::None, None}};
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storageBus);
        SimNtDisk sim;
        sim.storageBusType = c.storageBus;
        // Each row needs a name of its own, because the machine serves the whole test while a
        // simulated disk lives for one row. The disk is declared after the simulated one and is
        // therefore destroyed before it.
        auto disk = ReadDisk(sim, "BUS" + std::to_string(index++));
        EXPECT_EQ(disk->Bus(), c.bus);
        clAta* helper = disk->AtaHelper();
        switch (c.helper) {
        case None:
            EXPECT_EQ(helper, nullptr);
            break;
        case Ide:
            EXPECT_NE(dynamic_cast<clNtIdeAta*>(helper), nullptr);
            break;
        case Scsi:
            EXPECT_NE(dynamic_cast<clNtScsiAta*>(helper), nullptr);
            break;
        }
        // A helper that is still there after ReadInfo has identified its drive, so its data must
        // be present. Rows without a helper skip the check.
        if (helper != nullptr) {
            EXPECT_NE(helper->IdentifyData(), nullptr);
        }
    }
}

// A helper is kept only when its drive identifies itself. The rows try a drive that aborts its
// commands and one whose reply is a single byte short, each over the IDE and the SCSI helper.
TEST_F(NtDisks, HelperOfADriveThatDoesNotIdentifyIsDropped) {
    struct Case {
        uint32_t storageBus;
        bool abortAll;
        uint32_t shortBy;
    } cases[] = {{BusTypeAta, true, 0},
                 {BusTypeScsi, true, 0},
                 {BusTypeAta, false, 1},
                 {BusTypeScsi, false, 1}};
    int index = 0;
    for (const Case& c : cases) {
        SimNtDisk sim;
        sim.storageBusType = c.storageBus;
        sim.ata.abortAll = c.abortAll;
        sim.faults.ataReplyShortBy = c.shortBy;
        auto disk = ReadDisk(sim, "MUTE" + std::to_string(index++));
        // The bus comes from the storage descriptor and not from the ATA commands, so it stays
        // known although the helper is dropped.
        EXPECT_EQ(disk->Bus(), c.storageBus == BusTypeAta ? BusType::Ata : BusType::Scsi);
        // The index was already advanced when the name was made, so the message shows the row
        // number counted from 1.
        EXPECT_EQ(disk->AtaHelper(), nullptr) << index;
    }
}

// Each piece of information has its own source, and a failing source leaves its field at the
// initial value: -1 for the number, because 0 is a valid disk number, 0 for sizes and null for
// texts and records.
TEST_F(NtDisks, BadRepliesLeaveTheirFieldsUnread) {
    SimNtDisk silent;
    silent.storage.failNumber = true;
    silent.storage.failDescriptor = true;
    silent.storage.failGeometry = true;
    // 0x25 is the READ CAPACITY(10) opcode; with it rejected, the sector count has no source and
    // stays 0.
    silent.faults.rejectOpcodes = {0x25};
    auto disk = ReadDisk(silent, "SILENT");
    EXPECT_EQ(disk->Number(), -1);
    EXPECT_EQ(disk->SectorCount(), 0u);
    EXPECT_EQ(disk->Bus(), BusType::None);
    EXPECT_EQ(disk->AtaHelper(), nullptr);
    EXPECT_EQ(disk->StorageDescriptor(), nullptr);
    EXPECT_EQ(disk->VendorProduct(), nullptr);
    EXPECT_EQ(disk->Cylinders(), 0u);

    // Replies one byte short are not taken either.
    SimNtDisk shortReplies;
    shortReplies.deviceNumber = 4;
    // STORAGE_DEVICE_NUMBER takes 12 bytes and DISK_GEOMETRY 24, so 11 and 23 are each the longest
    // reply that must still be refused.
    shortReplies.storage.numberReplyLength = 11;
    shortReplies.storage.geometryReplyLength = 23;
    shortReplies.storage.descriptorShortBy = 1;
    disk = ReadDisk(shortReplies, "SHORT");
    EXPECT_EQ(disk->Number(), -1);
    EXPECT_EQ(disk->Cylinders(), 0u);
    EXPECT_EQ(disk->StorageDescriptor(), nullptr);
    EXPECT_EQ(disk->Bus(), BusType::None);

    // A descriptor whose Size is beyond belief is not read.
    SimNtDisk liar;
    // The Size reported by the first query sets the length of the second one, so a claim of almost
    // 2 GiB has to be turned down before it is used.
    liar.storage.descriptorSize = 0x7FFFFFFF;
    disk = ReadDisk(liar, "LIAR");
    EXPECT_EQ(disk->StorageDescriptor(), nullptr);
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
}

// The descriptor is first asked for with a 40-byte buffer. When its Size is larger, a second query
// asks for exactly that size, and the simulated disk records both lengths.
TEST_F(NtDisks, LongDescriptorIsReadAgainAtItsFullSize) {
    SimNtDisk sim;
    sim.vendor = "A VERY LONG VENDOR NAME";
    sim.product = "AND A PRODUCT";
    auto disk = ReadDisk(sim, "LONG");
    const DWORD full = static_cast<DWORD>(sim.Descriptor().size());
    // Guards the setup: a descriptor that fitted in 40 bytes would not show the second query.
    ASSERT_GT(full, 40u);
    EXPECT_EQ(sim.descriptorQueries, (std::vector<DWORD>{40, full}));
    EXPECT_STREQ(disk->VendorProduct(), "A VERY LONG VENDOR NAME AND A PRODUCT");

    // A driver that fails a short buffer and names the size it needs.
    SimNtDisk strict;
    // Here the first call fails instead of returning a cut record. The needed size must still be
    // picked up from it, so the same two queries are expected.
    strict.storage.failSmallBuffer = true;
    disk = ReadDisk(strict, "STRICT");
    EXPECT_EQ(strict.descriptorQueries,
              (std::vector<DWORD>{40, static_cast<DWORD>(strict.Descriptor().size())}));
    EXPECT_STREQ(disk->VendorId(), "SIMVEND");
}

// When the path refuses both access modes, the disk falls back to the driver and remembers that
// choice. Later opens go straight to the driver and do not try the path again.
TEST_F(NtDisks, DriverTakesOverForTheDisksLifeOnceThePathIsRefused) {
    vexo::sim::SimVexoDevi driver(machine);
    SimNtDisk sim;
    sim.deviceNumber = 7;
    // The setting counts opens, so two refusals use it up and a third attempt on the path would
    // succeed. That is what makes the check on the later read meaningful.
    sim.storage.refuseOpens = 2; // read-write and read-only
    auto disk = ReadDisk(sim, "DRIVEN");
    EXPECT_TRUE(disk->UsesDriver());
    EXPECT_EQ(disk->Number(), 7);
    EXPECT_EQ(disk->SectorCount(), 1000000u);
    ASSERT_FALSE(driver.OpenedNames().empty());
    EXPECT_EQ(driver.OpenedNames().back(), "DRIVEN");
    // After ReadInfo nothing may stay open, neither a handle on the machine nor a session in the
    // driver.
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
    EXPECT_EQ(driver.SessionsOpen(), 0);

    // The path would open now; the disk still goes through the driver.
    const size_t sessions = driver.OpenedNames().size();
    std::vector<uint8_t> sector(512, 0);
    EXPECT_TRUE(disk->ReadSectors(0, sector.data(), 1));
    // One more session for a one-sector read shows that the read went through the driver; had the
    // path been used, the number would not have moved.
    EXPECT_EQ(driver.OpenedNames().size(), sessions + 1);
    // The open count is checked after an explicit close here, whereas after ReadInfo it is
    // expected to be zero at once.
    disk->CloseHandles();
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
    EXPECT_EQ(machine.Handles().BadCloses(), 0u);
}

// No simulated driver exists in this test, so the fallback fails as well. The disk object must
// stay usable, with every field read below at its unread value.
TEST_F(NtDisks, NeitherPathNorDriverLeavesTheDiskUnread) {
    SimNtDisk sim;
    // High enough to outlast the attempts made by ReadInfo and by the explicit Open together.
    sim.storage.refuseOpens = 1000;
    auto disk = ReadDisk(sim, "LOCKED");
    EXPECT_FALSE(disk->Open());
    EXPECT_EQ(disk->ControlHandle(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(disk->Number(), -1);
    EXPECT_EQ(disk->SectorCount(), 0u);
    EXPECT_EQ(disk->Bus(), BusType::None);
    EXPECT_EQ(disk->AtaHelper(), nullptr);
    // The transport exists even for a disk that cannot be opened; without a usable handle its
    // capacity is 0.
    ASSERT_NE(disk->ScsiTransport(), nullptr);
    EXPECT_EQ(disk->ScsiTransport()->ReadCapacity(), 0u);
}

TEST_F(NtDisks, SectorTransfers) {
    SimNtDisk sim;
    auto disk = ReadDisk(sim, "DATA");
    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 7);
    // Two sectors from lba 10 put the first 512 bytes in sector 10 and bytes 512 to 1023 in sector
    // 11.
    ASSERT_TRUE(disk->WriteSectors(10, data.data(), 2));
    EXPECT_EQ(sim.Sector(11), std::vector<uint8_t>(data.begin() + 512, data.end()));

    // A transfer that fails once is retried after reopening.
    std::vector<uint8_t> back(1024, 0);
    // The setting counts failing transfers. With 1, the first try fails and the retry succeeds;
    // with 2, the retry fails too and the call gives up. The failures use the count up, so it is
    // set again before each case.
    sim.storage.failTransfers = 1;
    EXPECT_TRUE(disk->ReadSectors(10, back.data(), 2));
    EXPECT_EQ(back, data);
    sim.storage.failTransfers = 2;
    EXPECT_FALSE(disk->ReadSectors(10, back.data(), 2));
    sim.storage.failTransfers = 2;
    EXPECT_FALSE(disk->WriteSectors(10, data.data(), 2));

    // A short transfer is a failure.
    sim.storage.transferShortBy = 512;
    // Of the 1024 bytes asked for, 512 arrive. The shortage stays in force until it is reset
    // below, so the retry falls short as well.
    EXPECT_FALSE(disk->ReadSectors(10, back.data(), 2));
    EXPECT_FALSE(disk->WriteSectors(10, data.data(), 2));
    sim.storage.transferShortBy = 0;

    // Counts whose byte length does not fit 32 bits, and empty ones, are
    // refused before any call.
    const size_t controls = machine.ControlLog().size();
    // The control log and the number of opens are both noted, since a refused request must not
    // even reopen the disk.
    const int opens = sim.opens;
    EXPECT_FALSE(disk->ReadSectors(0, back.data(), MaxTransferSectors + 1));
    EXPECT_FALSE(disk->WriteSectors(0, data.data(), 0));
    // 0x80000000 sectors of 512 bytes are 2^40 bytes, far beyond a 32-bit length.
    EXPECT_FALSE(disk->VerifySectors(0, 0x80000000u));
    // The count is fine here and the address is what gets refused: lba 2^56 times 512 is 2^65,
    // which does not fit a 64-bit byte offset.
    EXPECT_FALSE(disk->ReadSectors(0x0100000000000000ull, back.data(), 1));
    EXPECT_EQ(machine.ControlLog().size(), controls);
    EXPECT_EQ(sim.opens, opens);

    // Verify passes lba and count; a failure is retried once.
    EXPECT_TRUE(disk->VerifySectors(20, 8));
    sim.storage.failVerify = true;
    EXPECT_FALSE(disk->VerifySectors(30, 1));
    // The good verify logs one entry and the failing one logs two, its first try and its retry.
    // Entry 2 is the retry and must carry the same lba and count as the request.
    ASSERT_EQ(sim.verifies.size(), 3u);
    EXPECT_EQ(sim.verifies[0], (std::pair<uint64_t, uint32_t>(20, 8)));
    EXPECT_EQ(sim.verifies[2], (std::pair<uint64_t, uint32_t>(30, 1)));

    // Zeroing goes through the same writes.
    EXPECT_TRUE(disk->ZeroSectors(10, 1));
    // Sector 10 held the pattern written earlier, so the zeros can only come from this call.
    EXPECT_EQ(sim.Sector(10), std::vector<uint8_t>(512, 0));
    disk->CloseHandles();
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
}

// A removable disk can have its medium changed, so its capacity and geometry are read anew. A
// fixed disk keeps what ReadInfo found.
TEST_F(NtDisks, RefreshMediaRereadsOnlyRemovableDisks) {
    SimNtDisk fixed, card;
    card.removableMedia = true;
    auto fixedDisk = ReadDisk(fixed, "FIXED");
    auto cardDisk = ReadDisk(card, "CARD");
    // Changed after both disks were read, so the new values, 4999 giving 5000 sectors, appear only
    // where a second read takes place.
    fixed.lastLba = card.lastLba = 4999;
    fixed.tracksPerCylinder = card.tracksPerCylinder = 4;
    fixedDisk->RefreshMedia();
    cardDisk->RefreshMedia();
    EXPECT_EQ(fixedDisk->SectorCount(), 1000000u);
    EXPECT_EQ(fixedDisk->TracksPerCylinder(), 255u);
    EXPECT_EQ(cardDisk->SectorCount(), 5000u);
    EXPECT_EQ(cardDisk->TracksPerCylinder(), 4u);
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
}

TEST_F(NtDisks, PresenceAndRemoval) {
    SimNtDisk sim, locked;
    DEVINST node = Plug(sim, "DISK#GONE");
    Plug(locked, "DISK#LOCKED");
    clNtDiskList list;
    list.Enumerate();
    ASSERT_NE(list.First(), nullptr);
    ASSERT_NE(list.First()->Next(), nullptr);

    // Refused with access denied still counts as present.
    locked.storage.refuseOpens = 2;
    // Only the first disk leaves the machine. The second one stays plugged in but refuses to open.
    machine.Unplug(node);
    list.SetChanged(0);
    // A missing disk is marked and not unlinked: First() is still the unplugged disk, and the
    // locked one still follows it. Marking it also raises the changed flag.
    list.CheckAllPresent();
    EXPECT_EQ(list.First()->IsRemoved(), 1);
    EXPECT_EQ(list.First()->Next()->IsRemoved(), 0);
    EXPECT_EQ(list.Changed(), 1);
}

TEST_F(NtDisks, NotificationLivesWithTheList) {
    // A made-up value that is passed along and compared, so no real window is needed.
    HWND window = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x1230));
    {
        // The list lives in an inner block so that its destructor runs before the last check,
        // which expects the registration to be gone.
        clNtDiskList list;
        list.RegisterNotification(window);
        ASSERT_NE(list.NotificationHandle(), nullptr);
        ASSERT_EQ(machine.Notifications().size(), 1u);
        // This reference is used up before the second registration below, which replaces the entry
        // it refers to.
        const auto& entry = machine.Notifications().begin()->second;
        EXPECT_EQ(entry.recipient, window);
        EXPECT_EQ(entry.flags, static_cast<DWORD>(DEVICE_NOTIFY_WINDOW_HANDLE));
        // An assertion that stops the test, because the copy below reads 32 bytes from the filter.
        ASSERT_EQ(entry.filter.size(), 32u);
        DEV_BROADCAST_DEVICEINTERFACE_A filter;
        std::memcpy(&filter, entry.filter.data(), 32);
        EXPECT_EQ(filter.dbcc_devicetype, static_cast<DWORD>(DBT_DEVTYP_DEVICEINTERFACE));
        EXPECT_TRUE(IsEqualGUID(filter.dbcc_classguid, kDiskInterfaceClass));
        // Registering again replaces the first registration.
        list.RegisterNotification(window);
        EXPECT_EQ(machine.Notifications().size(), 1u);
    }
    EXPECT_TRUE(machine.Notifications().empty());
}

// A descriptor block as QueryStorageProperty returns it: Size bytes and a zero.
std::vector<uint8_t> MakeDescriptor(uint32_t size, uint32_t vendorOffset, const char* vendor,
                                    uint32_t productOffset, const char* product) {
    // The extra zero ends a text that runs to the end of the record: with size 44 and offset 40,
    // "ACME" fills bytes 40 to 43 and byte 44 terminates it.
    std::vector<uint8_t> block(size + 1, 0);
    // Size sits at byte 4 of the record; the vendor and product offsets sit at bytes 12 and 16.
    std::memcpy(block.data() + 4, &size, 4);
    auto put = [&](uint32_t fieldOffset, uint32_t offset, const char* text) {
        std::memcpy(block.data() + fieldOffset, &offset, 4);
        // The offset is stored in any case, but text is copied only when it starts inside the
        // record, and it is cut at the record's end. The test on offset also keeps size - offset
        // from wrapping below zero.
        if (text != nullptr && offset < size)
            std::memcpy(block.data() + offset, text,
                        std::min<size_t>(std::strlen(text), size - offset));
    };
    put(12, vendorOffset, vendor);
    put(16, productOffset, product);
    return block;
}

// An offset of 0 means the text is absent. Two texts are joined by one space, one text stands
// alone without a space, and no text at all gives null and not an empty string.
TEST(NtStorage, DescriptorTexts) {
    struct Case {
        uint32_t size, vendorOffset;
        const char* vendor;
        uint32_t productOffset;
        const char* product;
        const char* vendorProduct;
    } cases[] = {
        {64, 40, "ACME", 0, nullptr, "ACME"},      {64, 0, nullptr, 48, "DISK", "DISK"},
        {64, 40, "ACME", 48, "DISK", "ACME DISK"}, {64, 0, nullptr, 0, nullptr, nullptr},
        {40, 40, "ACME", 0, nullptr, nullptr},    // offset equal to Size
        {44, 40, "ACMEXXXX", 0, nullptr, "ACME"}, // text cut at the end of the record
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        auto block = MakeDescriptor(c.size, c.vendorOffset, c.vendor, c.productOffset, c.product);
        const char* joined = DescriptorVendorProduct(block.data());
        if (c.vendorProduct == nullptr)
            EXPECT_EQ(joined, nullptr);
        else
            EXPECT_STREQ(joined, c.vendorProduct);
    }
    // A disk whose descriptor could not be read holds a null one, so these readers must accept
    // null and give their neutral answer.
    EXPECT_EQ(DescriptorVendorProduct(nullptr), nullptr);
    EXPECT_EQ(MapBusType(nullptr), BusType::None);
    EXPECT_EQ(IsRemovableMedia(nullptr), 0);
}

// An offset field is four bytes wide, so the field at 12 is covered from Size 16 on: 15 gives no
// text and 16 does. The pairs 19 and 20, and 23 and 24, test the same edge for the fields at 16
// and 20.
TEST(NtStorage, ShortRecordsHaveNoTextsBeyondTheirSize) {
    // A kept record can be as short as 9 bytes; its offset fields at 12, 16
    // and 20 count only when its Size covers them.
    struct Case {
        uint32_t size;
        size_t field;
        bool text;
    } cases[] = {
        {9, 12, false},  {15, 12, false}, {16, 12, true},  {16, 16, false},
        {19, 16, false}, {20, 16, true},  {23, 20, false}, {24, 20, true},
    };
    using Reader = const char* (*)(const uint8_t*);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", field " << c.field);
        // The block is longer than the sizes it claims, so a reader that ignored Size would find
        // the text and fail the check without reading outside the block.
        std::vector<uint8_t> block(32, 0);
        std::memcpy(block.data() + 4, &c.size, 4);
        const uint32_t offset = 8; // inside every record of this table
        std::memcpy(block.data() + c.field, &offset, 4);
        // One letter at byte 8, the last byte of the 9-byte record, with the zero at byte 9 ending
        // it.
        block[8] = 'X';
        const Reader reader = c.field == 12   ? DescriptorVendorId
                              : c.field == 16 ? DescriptorProductId
                                              : DescriptorRevision;
        if (c.text)
            EXPECT_STREQ(reader(block.data()), "X");
        else
            EXPECT_EQ(reader(block.data()), nullptr);
    }
}

// A machine whose transfers raise an exception.
class RaisingMachine : public SimMachine {
public:
    // Only the two transfers are overridden, so opening and closing a device still work as in the
    // base class.
    BOOL ReadFile(HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED) override {
        throw std::runtime_error("read");
    }
    BOOL WriteFile(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED) override {
        throw std::runtime_error("write");
    }
};

// An exception raised inside a transfer must be caught by the offset helpers and come back as
// false, like an ordinary failed transfer.
TEST(NtStorage, TransferThatRaisesFails) {
    RaisingMachine machine;
    machine.Install();
    SimNtDisk disk;
    machine.AddDevice("\\\\.\\RAISES", &disk);
    HANDLE handle = machine.CreateFileA("\\\\.\\RAISES", GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    uint8_t buffer[512] = {};
    EXPECT_FALSE(ReadAtOffset(handle, 0, buffer, sizeof buffer));
    EXPECT_FALSE(WriteAtOffset(handle, 0, buffer, sizeof buffer));
    // The handle was opened directly on the machine and belongs to no disk object, so it is closed
    // by hand.
    machine.CloseHandle(handle);
}

// An invalid handle is refused up front with each function's usual failure value, and the empty
// log shows that no control call was made.
TEST(NtStorage, InvalidHandleMakesNoCall) {
    SimMachine machine;
    machine.Install();
    STORAGE_DEVICE_NUMBER record;
    EXPECT_FALSE(QueryDeviceNumber(INVALID_HANDLE_VALUE, &record));
    EXPECT_EQ(QueryDeviceDescriptor(INVALID_HANDLE_VALUE), nullptr);
    uint8_t buffer[512];
    EXPECT_FALSE(ReadAtOffset(INVALID_HANDLE_VALUE, 0, buffer, 512));
    EXPECT_FALSE(VerifyIoctl(INVALID_HANDLE_VALUE, 0, 1));
    EXPECT_TRUE(machine.ControlLog().empty());
}

} // namespace
