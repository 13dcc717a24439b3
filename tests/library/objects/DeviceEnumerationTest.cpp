/*
 * Checks how the device interfaces of a simulated machine become objects in a device list, and how
 * a refresh keeps the list in step with arrivals and removals. ClassList passes its GUID to
 * EnumerateInterfaceClass, CreateChild supplies the ClassDevice objects, and CheckPresence marks
 * those whose path no longer opens. The fixture hangs a disk list and a HID list in one tree,
 * PlugDisk feeds the machine, and teardown expects no device set or handle left open. The
 * DevicePaths tests exercise prefix stripping and the opening rules without a list.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/objects/DevicePaths.h"
#include "library/objects/DeviceTree.h"
#include "library/util/TextHelpers.h"
#include "sim/SimMachine.h"
#include "sim/SimPlainDevice.h"

namespace {

using vexo::sim::SimMachine;
using vexo::sim::SimPlainDevice;

const GUID kDiskClass = {
    0x53f56307, 0xb6bf, 0x11d0, {0x94, 0xf2, 0x00, 0xa0, 0xc9, 0x1e, 0xfb, 0x8b}};
const GUID kHidClass = {
    0x4d1e55b2, 0xf16f, 0x11cf, {0x88, 0xcb, 0x00, 0x11, 0x11, 0x00, 0x00, 0x30}};

// A device of an interface class: present while its path opens.
class ClassDevice : public clDevice {
public:
    // Lets tests see that a device is read once when added and not again by a later refresh.
    int infoReads = 0;
    void ReadInfo() override { ++infoReads; }
    // Sets the removed mark but never clears it: a device that comes back gets a new object
    // instead of reviving this one.
    void CheckPresence() override {
        if (!CanOpen(path))
            SetRemoved(1);
    }
};

class ClassList : public clDeviceList {
public:
    ClassList(const GUID& interfaceClass, int16_t type) : interfaceClass_(interfaceClass) {
        listType = type;
    }
    clVexoObject* CreateChild() override { return new ClassDevice; }
    void Enumerate() override { EnumerateInterfaceClass(this, &interfaceClass_); }

private:
    GUID interfaceClass_;
};

// Renders the list in its own order, one string per device: "+" for present or "-" for removed,
// then the stored path. One comparison thus checks order, marks and paths together.
std::vector<std::string> PathsOf(clDeviceList* list) {
    std::vector<std::string> paths;
    for (clDevice* d = list->First(); d; d = d->Next())
        paths.push_back(std::string(d->IsRemoved() ? "-" : "+") + d->Path());
    return paths;
}

std::string DiskPath(int n) {
    return "\\\\?\\usbstor#disk&ven_test&prod_" + std::to_string(n) +
           "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
}

std::string Stored(const std::string& path) {
    std::string s = path.substr(4);
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return s;
}

class EnumerationTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Install();
        hub = machine.AddDevnode(machine.Root(), "USB\\ROOT_HUB\\4&1");
        disks = new ClassList(kDiskClass, DeviceType::Disk);
        hids = new ClassList(kHidClass, DeviceType::Hid);
        tree.AddList(hids);
        tree.AddList(disks);
    }
    DEVINST PlugDisk(int n) {
        // The machine gets a raw pointer to the device, so the vector holds unique_ptr: growing it
        // moves the pointers and not the devices. Plugged in order from 1, disk n is devices[n -
        // 1].
        devices.emplace_back(new SimPlainDevice);
        return machine.Plug(hub, "USBSTOR\\DISK\\" + std::to_string(n), kDiskClass, DiskPath(n),
                            devices.back().get());
    }
    void TearDown() override {
        // Runs while the tree and its lists still exist, so handles and sets must have been closed
        // during the test and not by destructors.
        EXPECT_EQ(machine.Interfaces().OpenSets(), 0u);
        EXPECT_EQ(machine.Handles().OpenCount(), 0u);
    }

    SimMachine machine;
    std::vector<std::unique_ptr<SimPlainDevice>> devices;
    DEVINST hub = 0;
    clDeviceTree tree;
    ClassList* disks = nullptr;
    ClassList* hids = nullptr;
};

TEST_F(EnumerationTest, AddsEachInterfaceWithItsOwnDevnodeAndPath) {
    DEVINST first = PlugDisk(1);
    DEVINST second = PlugDisk(2);
    DEVINST third = PlugDisk(3);
    tree.RefreshAll();

    ASSERT_EQ(PathsOf(disks),
              (std::vector<std::string>{"+" + Stored(DiskPath(1)), "+" + Stored(DiskPath(2)),
                                        "+" + Stored(DiskPath(3))}));
    // The set lists its devices in another order than their interfaces.
    clDevice* d = disks->First();
    EXPECT_EQ(d->Devinst(), first);
    EXPECT_EQ(d->Next()->Devinst(), second);
    EXPECT_EQ(d->Next()->Next()->Devinst(), third);
    EXPECT_EQ(static_cast<ClassDevice*>(d)->infoReads, 1);
    EXPECT_EQ(disks->Changed(), 1);
    EXPECT_EQ(hids->First(), nullptr);
    // No HID interface was plugged, so refreshing the whole tree must leave this list's changed
    // mark alone.
    EXPECT_EQ(hids->Changed(), 0);
}

TEST_F(EnumerationTest, RefreshMarksVanishedAddsArrivalsAndKeepsTheRest) {
    PlugDisk(1);
    DEVINST second = PlugDisk(2);
    PlugDisk(3);
    tree.RefreshAll();
    clDevice* one = disks->First();
    clDevice* two = one->Next();
    clDevice* three = two->Next();
    // Marks set on the objects themselves: finding them again after the refresh shows that the
    // entries were kept and not rebuilt.
    one->SetReported(1);
    three->SetReported(1);
    // Cleared so that the final check sees a change made by the second refresh and not the one
    // left by the first.
    disks->SetChanged(0);

    machine.Unplug(second);
    PlugDisk(4);
    tree.RefreshAll();

    EXPECT_EQ(PathsOf(disks),
              (std::vector<std::string>{"+" + Stored(DiskPath(1)), "-" + Stored(DiskPath(2)),
                                        "+" + Stored(DiskPath(3)), "+" + Stored(DiskPath(4))}));
    // The vanished disk keeps its place between its neighbours, and the arrival goes to the end,
    // so pointers held from before stay valid.
    EXPECT_EQ(disks->First(), one);
    EXPECT_EQ(one->Next(), two);
    EXPECT_EQ(two->Next(), three);
    EXPECT_EQ(one->Reported(), 1);
    EXPECT_EQ(three->Reported(), 1);
    EXPECT_EQ(static_cast<ClassDevice*>(one)->infoReads, 1);
    EXPECT_EQ(disks->Changed(), 1);
}

TEST_F(EnumerationTest, DeviceThatCameBackIsANewObject) {
    DEVINST devnode = PlugDisk(1);
    tree.RefreshAll();
    clDevice* old = disks->First();
    machine.Unplug(devnode);
    tree.RefreshAll();
    ASSERT_EQ(old->IsRemoved(), 1);

    DEVINST again = PlugDisk(1);
    tree.RefreshAll();
    clDevice* fresh = old->Next();
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->IsRemoved(), 0);
    EXPECT_EQ(fresh->Devinst(), again);
    // Two entries now share one path, and the removed mark is what tells them apart.
    EXPECT_STREQ(fresh->Path(), old->Path());
    EXPECT_EQ(old->IsRemoved(), 1);
    // The lookup passes over the removed entry, although it comes first in the list and has the
    // same path.
    EXPECT_EQ(disks->FindByPath(old->Path()), fresh);

    // Swept: only the new one stays.
    disks->Remove(old);
    EXPECT_EQ(disks->First(), fresh);
    EXPECT_EQ(fresh->Next(), nullptr);
}

TEST_F(EnumerationTest, OpenRulesDecideWhatIsAdded) {
    PlugDisk(1);
    PlugDisk(2);
    PlugDisk(3);
    PlugDisk(4);
    // Index 1 is disk 2. A refusal proves that something is there, so it is listed, as is the
    // read-only disk 4; disk 3, whose path is not found, is left out.
    devices[1]->openError = ERROR_ACCESS_DENIED; // present, refuses us
    devices[2]->openError = ERROR_FILE_NOT_FOUND;
    devices[3]->readOnly = true; // opens for reading only
    tree.EnumerateAll();
    EXPECT_EQ(PathsOf(disks),
              (std::vector<std::string>{"+" + Stored(DiskPath(1)), "+" + Stored(DiskPath(2)),
                                        "+" + Stored(DiskPath(4))}));
}

TEST_F(EnumerationTest, FailuresMidwayKeepWhatWasFound) {
    // Failure indexes count from 0, disks from 1. A failing interface 2 ends the walk with disks 1
    // and 2 kept; a failing detail 1 skips disk 2 alone and goes on to 3 and 4; a failing device
    // record costs no disk.
    struct Case {
        const char* name;
        void (*inject)(vexo::sim::SimInterfaces::Failures&);
        std::vector<int> added;
    } cases[] = {
        {"class set", [](auto& f) { f.classDevs = true; }, {}},
        {"interface 2", [](auto& f) { f.interfaceAt = 2; }, {1, 2}},
        {"interface 0", [](auto& f) { f.interfaceAt = 0; }, {}},
        {"detail 1", [](auto& f) { f.detailAt = 1; }, {1, 3, 4}},
        {"device record 0", [](auto& f) { f.deviceInfoAt = 0; }, {1, 2, 3, 4}},
    };
    for (int n = 1; n <= 4; ++n)
        PlugDisk(n);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first, or the failure injected for the previous case would still act in this
        // one.
        machine.Interfaces().failures = {};
        c.inject(machine.Interfaces().failures);
        // A fresh list for each case, outside the tree, so entries found in one case cannot count
        // as already present in the next.
        ClassList list(kDiskClass, DeviceType::Disk);
        list.Enumerate();
        std::vector<std::string> expected;
        for (int n : c.added)
            expected.push_back("+" + Stored(DiskPath(n)));
        EXPECT_EQ(PathsOf(&list), expected);
        // The set must be closed on the failing paths too, which the check in TearDown alone could
        // not pin to a case.
        EXPECT_EQ(machine.Interfaces().OpenSets(), 0u);
    }
    machine.Interfaces().failures = {};
}

TEST_F(EnumerationTest, PresentPathIsNotAddedTwiceButRemovedOneIs) {
    PlugDisk(1);
    disks->Enumerate();
    disks->SetChanged(0);
    // The path is listed and not marked removed, so the second pass adds nothing and does not
    // raise the changed mark.
    disks->Enumerate();
    EXPECT_EQ(PathsOf(disks).size(), 1u);
    EXPECT_EQ(disks->Changed(), 0);
    // Marked by hand while the device still opens. A removed entry no longer claims its path, so
    // the next pass adds a second object behind it.
    disks->First()->SetRemoved(1);
    disks->Enumerate();
    EXPECT_EQ(PathsOf(disks),
              (std::vector<std::string>{"-" + Stored(DiskPath(1)), "+" + Stored(DiskPath(1))}));
}

TEST_F(EnumerationTest, NamesWithoutTerminatorOrTooLongForTheOpenBuffer) {
    DEVINST node = machine.AddDevnode(hub, "USBSTOR\\DISK\\X");
    SimPlainDevice plain;
    // No terminator in the reply: the name is read within the bytes returned.
    const std::string unterminated = "\\\\?\\storage#unterminated#1";
    // The last argument leaves the terminator out of the reply; reading on until a zero byte would
    // run past the returned data.
    machine.AddInterface(kDiskClass, unterminated, node, false);
    machine.AddDevice(unterminated, &plain, node);
    // Longest name the 1024-byte open buffer takes, and one more.
    std::string fits = "\\\\?\\" + std::string(1019, 'f');
    // With the prefix, the name above is 4 + 1019 = 1023 characters and fills 1024 bytes with its
    // terminator. This one needs 1025.
    std::string tooLong = "\\\\?\\" + std::string(1020, 'g');
    std::string huge = "\\\\?\\" + std::string(70000, 'h');
    // All three names have a working device behind them, so length alone decides that the two
    // longer ones stay out of the list.
    for (const std::string& p : {fits, tooLong, huge}) {
        machine.AddInterface(kDiskClass, p, node);
        machine.AddDevice(p, &plain, node);
    }
    disks->Enumerate();
    EXPECT_EQ(PathsOf(disks),
              (std::vector<std::string>{"+STORAGE#UNTERMINATED#1", "+" + std::string(1019, 'F')}));
}

TEST_F(EnumerationTest, ReadInterfacePathWithoutOpenTest) {
    DEVINST node = machine.AddDevnode(hub, "HID\\VID_1\\1");
    // Only the interface is registered, with no device behind the path, so reading the name can
    // succeed while opening it fails.
    machine.AddInterface(kHidClass, "\\\\?\\hid#vid_1#absent", node);
    HDEVINFO set = GetClassDevices(&kHidClass, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    ASSERT_NE(set, INVALID_HANDLE_VALUE);
    SP_DEVICE_INTERFACE_DATA record;
    ASSERT_EQ(EnumInterface(set, &kHidClass, 0, &record), 0u);
    uint32_t devinst = 0;
    // With the open test off, the path comes back stripped and upper-cased, in a block the caller
    // frees, and the devnode is filled in.
    char* path = ReadInterfacePath(set, &record, false, &devinst);
    EXPECT_STREQ(path, "HID#VID_1#ABSENT");
    EXPECT_EQ(devinst, node);
    FreeBlock(path);
    // The same record with the open test on gives null, because nothing answers at that path.
    EXPECT_EQ(ReadInterfacePath(set, &record, true), nullptr);
    // The error code is the return value, 0 meaning success. Index 1 is one past the single
    // interface and gives the normal end of the walk.
    EXPECT_EQ(EnumInterface(set, &kHidClass, 1, &record), DWORD(ERROR_NO_MORE_ITEMS));
    SP_DEVINFO_DATA info;
    EXPECT_EQ(EnumDeviceInfo(set, 0, &info), 0u);
    EXPECT_EQ(info.DevInst, node);
    EXPECT_EQ(EnumDeviceInfo(set, 1, &info), DWORD(ERROR_NO_MORE_ITEMS));
    FreeClassDevices(set);
}

TEST(DevicePaths, StripPathPrefix) {
    struct Case {
        const char* text;
        const char* rest;
    } cases[] = {
        {"\\\\?\\", "\\\\?\\"}, {"\\\\.\\", "\\\\.\\"},
        {"\\\\?\\A", "A"},      {"\\\\.\\VEXODEVI", "VEXODEVI"},
        {"//?/A", "//?/A"},     {"\\\\x\\A", "\\\\x\\A"},
        {"\\\\", "\\\\"},       {"", ""},
        {"USB#1", "USB#1"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(StripPathPrefix(c.text), c.rest) << c.text;
    EXPECT_EQ(StripPathPrefix(static_cast<const char*>(nullptr)), nullptr);
}

TEST(DevicePaths, OpenFallsBackToReadOnlyAndCanOpenCountsAccessDenied) {
    SimMachine machine;
    machine.Install();
    SimPlainDevice readOnly, denied, broken;
    readOnly.readOnly = true;
    denied.openError = ERROR_ACCESS_DENIED;
    broken.openError = ERROR_GEN_FAILURE;
    machine.AddDevice("\\\\.\\RO", &readOnly);
    machine.AddDevice("\\\\.\\DENIED", &denied);
    machine.AddDevice("\\\\.\\BROKEN", &broken);

    // The device is registered as \\.\RO and refuses writing, so a valid handle shows both that
    // the bare name was completed and that a read-only open was tried.
    HANDLE handle = OpenDevicePath("RO");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    CloseHandleIfValid(handle);
    CloseHandleIfValid(INVALID_HANDLE_VALUE);
    // Closing INVALID_HANDLE_VALUE must be a no-op; had it been passed on, the machine would have
    // counted a bad close.
    EXPECT_EQ(machine.Handles().BadCloses(), 0u);
    EXPECT_EQ(OpenDevicePath(nullptr), INVALID_HANDLE_VALUE);

    EXPECT_TRUE(CanOpen("RO"));
    EXPECT_TRUE(CanOpen("DENIED"));
    EXPECT_FALSE(CanOpen("BROKEN"));
    EXPECT_FALSE(CanOpen("ABSENT"));
    EXPECT_FALSE(CanOpen(nullptr));
    // CanOpen has to close what it opened to answer, and the successful probe of RO is counted
    // here too.
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);

    // A name too long to open is absent, whatever error came before it.
    machine.SetLastError(ERROR_ACCESS_DENIED);
    // Four prefix characters and 1020 more leave no room for the terminator in 1024 bytes, so no
    // open is tried. The stale ERROR_ACCESS_DENIED set above must not be read as a device that is
    // present.
    EXPECT_FALSE(CanOpen(std::string(1020, 'D').c_str()));
}

} // namespace
