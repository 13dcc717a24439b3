// The disk map on the simulated machine: the start-up report, reactions to
// broadcasts, the settling refresh, and what ProcessChanges reports.
#include <gtest/gtest.h>

#include <algorithm>

#include "library/usb/WinUsbHub.h"
#include "tests/library/maps/MapFixture.h"

namespace {

using vexo::sim::SimHidDevice;
using vexo::sim::SimNtDisk;

class WinMapTest : public MapFixture {
protected:
    // One controller; a bridge on root port 1 with a disk and a HID below
    // it; a disk on the root.
    void Build() {
        controller = &bus.AddHostController(0, 2);
        bridge = &PlugBridge(1);
        usbDiskNode = PlugDisk(bridge->devnode, usbDisk, "DISK1");
        hid.vendorId = 0x152D;
        vexo::sim::PlugHid(machine, bridge->devnode, &hid, 1);
        ataDiskNode = machine.Plug(machine.Root(), "IDE\\DISK0", kDiskInterfaceClass,
                                   "\\\\?\\IDE#DISK0", &ataDisk);
    }

    vexo::sim::SimUsbDeviceInfo* bridge = nullptr;
    DEVINST usbDiskNode = 0, ataDiskNode = 0;
    SimNtDisk usbDisk, ataDisk;
    SimHidDevice hid;
};

TEST_F(WinMapTest, StartReportsWhatIsAttachedLinkedToItsUsbDevice) {
    Build();
    Texts linkedAtReport;
    owner.duringAdd = [&](clDevice* device) {
        if (auto* disk = dynamic_cast<clDisk*>(device))
            linkedAtReport.push_back(disk->UsbDevice() ? "linked" : "alone");
    };
    ASSERT_TRUE(Start());
    EXPECT_EQ(owner.Take(), (Texts{"+hci", "+hub", "+usb 2338", "+hid 5421", "+disk USBSTOR#DISK1",
                                   "+disk IDE#DISK0"}));
    EXPECT_EQ(linkedAtReport, (Texts{"linked", "alone"}));

    clDisk* disk = DiskAt("USBSTOR#DISK1");
    ASSERT_NE(disk, nullptr);
    clDevice* usb = RootPort(1)->AttachedDevice();
    EXPECT_EQ(disk->UsbDevice(), usb);
    EXPECT_EQ(disk->Bus(), BusType::Usb);
    EXPECT_EQ(static_cast<clHid*>(Hids()->First())->UsbDevice(), usb);

    // Nothing new: nothing reported.
    Process();
    EXPECT_TRUE(owner.Take().empty());

    // Notifications for the three USB classes, HID and disks, on the window.
    HWND window = map->MessageWindow()->WindowHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(machine.Notifications().size(), 5u);
    for (const auto& entry : machine.Notifications())
        EXPECT_EQ(entry.second.recipient, window);
    map.reset();
    EXPECT_TRUE(machine.Notifications().empty());
    EXPECT_FALSE(IsWindow(window));
}

// Interface and devnode arrivals enumerate at once; a volume arrival only
// starts the settling count, after which the refresh finds the disk.
TEST_F(WinMapTest, ArrivalsEnumerateAtOnceAndAreReportedAtProcessChanges) {
    Build();
    ASSERT_TRUE(Start());
    owner.Take();

    SimNtDisk second, third, fourth;
    PlugDisk(machine.Root(), second, "DISK2");
    DiskEvent(DBT_DEVICEARRIVAL, "USBSTOR#DISK2");
    EXPECT_NE(DiskAt("USBSTOR#DISK2"), nullptr);
    EXPECT_TRUE(owner.Take().empty());
    Process();
    EXPECT_EQ(owner.Take(), (Texts{"+disk USBSTOR#DISK2"}));

    const DEVINST node = PlugDisk(machine.Root(), third, "DISK3");
    DevnodeEvent(DBT_DEVICEARRIVAL, node);
    EXPECT_NE(DiskAt("USBSTOR#DISK3"), nullptr);
    Process();
    EXPECT_EQ(owner.Take(), (Texts{"+disk USBSTOR#DISK3"}));

    PlugDisk(machine.Root(), fourth, "DISK4");
    DEV_BROADCAST_VOLUME volume = {};
    volume.dbcv_size = sizeof(volume);
    volume.dbcv_devicetype = DBT_DEVTYP_VOLUME;
    volume.dbcv_unitmask = 1 << 5;
    Broadcast(DBT_DEVICEARRIVAL, &volume);
    EXPECT_EQ(DiskAt("USBSTOR#DISK4"), nullptr);
    Ticks(9);
    EXPECT_EQ(DiskAt("USBSTOR#DISK4"), nullptr);
    Process();
    EXPECT_TRUE(owner.Take().empty());
    Ticks(1);
    EXPECT_NE(DiskAt("USBSTOR#DISK4"), nullptr);
    EXPECT_TRUE(owner.Take().empty());
    Process();
    EXPECT_EQ(owner.Take(), (Texts{"+disk USBSTOR#DISK4"}));
}

// A completed removal marks the disk at once; ProcessChanges reports it,
// then deletes it; it is reported once.
TEST_F(WinMapTest, RemovalMarksAtOnceAndIsReportedOnceThenDeleted) {
    Build();
    ASSERT_TRUE(Start());
    owner.Take();
    struct Case {
        const char* path;
        bool byDevnode;
    } cases[] = {{"IDE#DISK0", false}, {"USBSTOR#DISK1", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        clDisk* disk = DiskAt(c.path);
        ASSERT_NE(disk, nullptr);
        const DEVINST node = disk->Devinst();
        machine.Unplug(node);
        if (c.byDevnode)
            DevnodeEvent(DBT_DEVICEREMOVECOMPLETE, node);
        else
            DiskEvent(DBT_DEVICEREMOVECOMPLETE, c.path);
        // Still there, marked, not reported.
        EXPECT_EQ(disk->IsRemoved(), 1);
        EXPECT_GE(Disks()->IndexOf(disk), 0);
        EXPECT_TRUE(owner.reports.empty());

        const size_t before = Count(Disks());
        Process();
        ASSERT_EQ(owner.reports.size(), 1u);
        EXPECT_EQ(owner.reports[0].device, disk);
        EXPECT_EQ(owner.Take(), (Texts{std::string("-disk ") + c.path}));
        EXPECT_EQ(Count(Disks()), before - 1);
        Process();
        EXPECT_TRUE(owner.Take().empty());
    }
}

// A removal query or pending removal closes the device's handles so that
// Windows can let it go; the disk stays, present, and nothing is reported.
TEST_F(WinMapTest, RemovalQueryClosesHandlesOnly) {
    Build();
    ASSERT_TRUE(Start());
    owner.Take();
    struct Case {
        WPARAM event;
        bool byDevnode;
    } cases[] = {{DBT_DEVICEQUERYREMOVE, false},
                 {DBT_DEVICEQUERYREMOVE, true},
                 {DBT_DEVICEREMOVEPENDING, false},
                 {DBT_DEVICEREMOVEPENDING, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.event << (c.byDevnode ? " devnode" : " name"));
        auto* disk = dynamic_cast<clNtDisk*>(DiskAt("IDE#DISK0"));
        ASSERT_NE(disk, nullptr);
        const size_t open = machine.Handles().OpenCount();
        ASSERT_TRUE(disk->Open());
        ASSERT_GT(machine.Handles().OpenCount(), open);
        if (c.byDevnode)
            DevnodeEvent(c.event, ataDiskNode);
        else
            DiskEvent(c.event, "IDE#DISK0");
        EXPECT_EQ(machine.Handles().OpenCount(), open);
        EXPECT_EQ(disk->IsRemoved(), 0);
        Process();
        EXPECT_TRUE(owner.Take().empty());
    }
}

// Ten quiet ticks after the last event the whole tree is refreshed: a disk
// that went without a word is marked removed and a new one is found. Each
// event restarts the count.
TEST_F(WinMapTest, SettlingRefreshesTheWholeTree) {
    Build();
    ASSERT_TRUE(Start());
    owner.Take();
    clDisk* ata = DiskAt("IDE#DISK0");
    machine.Unplug(ataDiskNode);
    SimNtDisk second;
    PlugDisk(machine.Root(), second, "DISK2");

    Broadcast(DBT_DEVNODES_CHANGED, nullptr);
    Ticks(5);
    Broadcast(DBT_DEVNODES_CHANGED, nullptr);
    Ticks(9);
    EXPECT_EQ(ata->IsRemoved(), 0);
    EXPECT_EQ(DiskAt("USBSTOR#DISK2"), nullptr);
    Ticks(1);
    EXPECT_EQ(ata->IsRemoved(), 1);
    EXPECT_NE(DiskAt("USBSTOR#DISK2"), nullptr);
    EXPECT_TRUE(owner.reports.empty());
    Process();
    EXPECT_EQ(owner.Take("disk"), (Texts{"-disk IDE#DISK0", "+disk USBSTOR#DISK2"}));
}

// A disk found before its USB device is reported alone; once linked to the
// USB device it is offered again.
TEST_F(WinMapTest, DiskLinkedAfterItsFirstReportIsOfferedAgain) {
    controller = &bus.AddHostController(0, 2);
    ASSERT_TRUE(Start());
    owner.Take();

    // The port does not show the bridge yet.
    auto& late = PlugBridge(1);
    controller->rootHub->SetStatus(1, 0);
    PlugDisk(late.devnode, usbDisk, "DISK1");
    DiskEvent(DBT_DEVICEARRIVAL, "USBSTOR#DISK1");
    Process();
    EXPECT_EQ(owner.Take(), (Texts{"+disk USBSTOR#DISK1"}));
    EXPECT_EQ(DiskAt("USBSTOR#DISK1")->UsbDevice(), nullptr);

    controller->rootHub->SetStatus(1, 1);
    InterfaceEvent(DBT_DEVICEARRIVAL, kUsbDeviceClass, late.path);
    Process();
    EXPECT_EQ(owner.Take(), (Texts{"+usb 2338", "+disk USBSTOR#DISK1"}));
    EXPECT_NE(DiskAt("USBSTOR#DISK1")->UsbDevice(), nullptr);
    Process();
    EXPECT_TRUE(owner.Take().empty());
}

// A disk that goes and comes back before the owner asks is a new object:
// the old one is reported removed, the new one added.
TEST_F(WinMapTest, DiskThatComesBackIsANewObject) {
    Build();
    ASSERT_TRUE(Start());
    owner.Take();
    clDisk* old = DiskAt("IDE#DISK0");
    machine.Unplug(ataDiskNode);
    DiskEvent(DBT_DEVICEREMOVECOMPLETE, "IDE#DISK0");
    SimNtDisk again;
    machine.Plug(machine.Root(), "IDE\\DISK0", kDiskInterfaceClass, "\\\\?\\IDE#DISK0", &again);
    DiskEvent(DBT_DEVICEARRIVAL, "IDE#DISK0");
    clDisk* fresh = DiskAt("IDE#DISK0");
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh, old);

    Process();
    ASSERT_EQ(owner.reports.size(), 2u);
    EXPECT_EQ(owner.reports[0].device, old);
    EXPECT_EQ(owner.reports[1].device, fresh);
    EXPECT_EQ(owner.Take(), (Texts{"-disk IDE#DISK0", "+disk IDE#DISK0"}));
    EXPECT_EQ(Disks()->IndexOf(fresh), 1);
    EXPECT_EQ(Count(Disks()), 2u);
}

// Unplugging the bridge: the USB device goes, the disk and the HID linked to
// it go with it, and no link into the device outlives it.
TEST_F(WinMapTest, UnpluggedBridgeTakesItsDiskAndHid) {
    Build();
    ASSERT_TRUE(Start());
    owner.Take();
    clDevice* usb = RootPort(1)->AttachedDevice();
    clDisk* disk = DiskAt("USBSTOR#DISK1");
    auto* hidDevice = static_cast<clHid*>(Hids()->First());
    std::vector<std::string> linksAtRemoval;
    owner.duringRemove = [&](clDevice* device) {
        if (device == usb)
            linksAtRemoval.push_back(std::string(disk->UsbDevice() ? "disk" : "") +
                                     (hidDevice->UsbDevice() ? "hid" : ""));
    };
    const std::string path = bridge->path;
    bus.Unplug(controller->rootHub, 1);
    InterfaceEvent(DBT_DEVICEREMOVECOMPLETE, kUsbDeviceClass, path);
    Process();
    EXPECT_EQ(owner.Take(), (Texts{"-usb 2338", "-hid 5421", "-disk USBSTOR#DISK1"}));
    EXPECT_EQ(linksAtRemoval, (Texts{""}));
    EXPECT_EQ(RootPort(1)->First(), nullptr);
    EXPECT_EQ(Hids()->First(), nullptr);
    EXPECT_EQ(DiskAt("USBSTOR#DISK1"), nullptr);
    EXPECT_EQ(Count(Disks()), 1u);
}

// A hub that goes takes the devices behind it: each is reported removed
// before the hub, and all of them are deleted.
TEST_F(WinMapTest, DevicesBehindAGoneHubAreReportedRemoved) {
    controller = &bus.AddHostController(0, 2);
    vexo::sim::SimUsbHub* hub = bus.PlugHub(controller->rootHub, 2, 4);
    auto& behind = bus.PlugDevice(hub, 3, 0x152D, 0x2336);
    PlugDisk(behind.devnode, usbDisk, "DISK1");
    ASSERT_TRUE(Start());
    EXPECT_EQ(owner.Take(), (Texts{"+hci", "+hub", "+hub", "+usb 2336", "+disk USBSTOR#DISK1"}));
    // The hub's own USB device interface gives no object; the disk is linked
    // to the bridge, whose identifiers chip selection reads.
    auto* linked = dynamic_cast<clUsbDevice*>(DiskAt("USBSTOR#DISK1")->UsbDevice());
    ASSERT_NE(linked, nullptr);
    EXPECT_EQ(linked->UsbProductId(), 0x2336);

    const std::string hubPath = hub->path, devicePath = hub->devicePath;
    bus.Unplug(controller->rootHub, 2);
    InterfaceEvent(DBT_DEVICEREMOVECOMPLETE, kUsbDeviceClass, devicePath);
    InterfaceEvent(DBT_DEVICEREMOVECOMPLETE, kUsbHubClass, hubPath);
    Process();
    EXPECT_EQ(owner.Take(), (Texts{"-usb 2336", "-hub", "-disk USBSTOR#DISK1"}));
    EXPECT_EQ(RootPort(2)->First(), nullptr);
    EXPECT_EQ(Disks()->First(), nullptr);
}

// A hub whose interface shows late: the disk behind the bridge behind it
// ends linked to the bridge, whose identifiers the button monitor reads.
TEST_F(WinMapTest, DiskBehindAHubSeenLateEndsLinkedToItsBridge) {
    controller = &bus.AddHostController(0, 2);
    vexo::sim::SimUsbHub* hub = bus.PlugHub(controller->rootHub, 2, 4);
    auto& behind = bus.PlugDevice(hub, 3, 0x152D, 0x2336);
    PlugDisk(behind.devnode, usbDisk, "DISK1");
    machine.Interfaces().Remove(hub->path);
    ASSERT_TRUE(Start());
    owner.Take();

    machine.AddInterface(kUsbHubClass, hub->path, hub->devnode);
    InterfaceEvent(DBT_DEVICEARRIVAL, kUsbHubClass, hub->path);
    Process();
    // The object the hub's USB device interface gave at the start goes; the
    // disk stays and is offered again, now below the bridge.
    EXPECT_EQ(owner.Take(), (Texts{"-usb 0608", "+hub", "+usb 2336", "+disk USBSTOR#DISK1"}));
    clDisk* disk = DiskAt("USBSTOR#DISK1");
    ASSERT_NE(disk, nullptr);
    auto* bridgeObject = dynamic_cast<clUsbDevice*>(disk->UsbDevice());
    ASSERT_NE(bridgeObject, nullptr);
    EXPECT_EQ(bridgeObject->UsbVendorId(), 0x152D);
    EXPECT_EQ(bridgeObject->UsbProductId(), 0x2336);
    Process();
    EXPECT_TRUE(owner.Take().empty());
}

// A device that left its port before the next one came: the old object is
// reported removed and deleted although the port is not empty, and the new
// one is added.
TEST_F(WinMapTest, DeviceThatLeftAPortIsReportedWhenANewOneCame) {
    Build();
    ASSERT_TRUE(Start());
    owner.Take();
    struct PortRecorder {
        std::vector<uint32_t> numbers;
        void Changed(clUsbPort* port) { numbers.push_back(port->PortNumber()); }
    } ports;
    map->OnPortChanged = TPortCallback(&ports, &PortRecorder::Changed);

    clDevice* old = RootPort(1)->AttachedDevice();
    const std::string oldPath = bridge->path;
    bus.Unplug(controller->rootHub, 1);
    InterfaceEvent(DBT_DEVICEREMOVECOMPLETE, kUsbDeviceClass, oldPath);
    EXPECT_EQ(old->IsRemoved(), 1);
    auto& other = PlugBridge(1, 0x2336);
    InterfaceEvent(DBT_DEVICEARRIVAL, kUsbDeviceClass, other.path);
    ASSERT_EQ(RootPort(1)->First(), old);

    Process();
    EXPECT_EQ(owner.Take("usb"), (Texts{"-usb 2338", "+usb 2336"}));
    // Port 2 still carried its mark from the start; both marks are cleared.
    EXPECT_EQ(ports.numbers, (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(RootPort(2)->Changed(), 0);
    clDevice* only = RootPort(1)->First();
    ASSERT_NE(only, nullptr);
    EXPECT_EQ(only->Next(), nullptr);
    EXPECT_EQ(only->IsRemoved(), 0);
    EXPECT_EQ(RootPort(1)->Changed(), 0);
    Process();
    EXPECT_TRUE(owner.Take().empty());
}

// A plug-in and a removal read the root hub's ports, and so does the refresh
// once the events have settled; the next idle tick closes the hub again, so
// no handle is kept from one idle tick to the next.
TEST_F(WinMapTest, NoHandleOutlivesAnIdleTickAfterPlugInOrRemoval) {
    Build();
    ASSERT_TRUE(Start());
    Ticks(1);
    owner.Take();
    ASSERT_EQ(machine.Handles().OpenPaths(), Texts{});

    auto& second = PlugBridge(2, 0x2336);
    InterfaceEvent(DBT_DEVICEARRIVAL, kUsbDeviceClass, second.path);
    Broadcast(DBT_DEVNODES_CHANGED, nullptr);
    Process();
    Ticks(11); // settled, refreshed, then idle
    EXPECT_EQ(machine.Handles().OpenPaths(), Texts{});

    const std::string path = bridge->path;
    bus.Unplug(controller->rootHub, 1);
    InterfaceEvent(DBT_DEVICEREMOVECOMPLETE, kUsbDeviceClass, path);
    Process();
    Ticks(11);
    EXPECT_EQ(machine.Handles().OpenPaths(), Texts{});
    Ticks(3);
    EXPECT_EQ(machine.Handles().OpenPaths(), Texts{});
    EXPECT_EQ(owner.Take("usb"), (Texts{"+usb 2336", "-usb 2338"}));
}

// Without a remove callback the old object stays on the port, on offer, and
// the device that took its place is added all the same.
TEST_F(WinMapTest, NewDeviceOnAPortIsAddedWhileTheOldOneAwaitsItsRemoval) {
    Build();
    ASSERT_TRUE(Start());
    owner.Take();
    map->OnRemove = TDeviceCallback();

    clDevice* old = RootPort(1)->AttachedDevice();
    const std::string oldPath = bridge->path;
    bus.Unplug(controller->rootHub, 1);
    InterfaceEvent(DBT_DEVICEREMOVECOMPLETE, kUsbDeviceClass, oldPath);
    auto& other = PlugBridge(1, 0x2336);
    InterfaceEvent(DBT_DEVICEARRIVAL, kUsbDeviceClass, other.path);

    Process();
    EXPECT_EQ(owner.Take("usb"), (Texts{"+usb 2336"}));
    EXPECT_EQ(RootPort(1)->First(), old);
    EXPECT_EQ(Controllers()->Changed(), 1);

    map->OnRemove = TDeviceCallback(&owner, &MapOwner::Removed);
    Process();
    EXPECT_EQ(owner.Take("usb"), (Texts{"-usb 2338"}));
    EXPECT_EQ(RootPort(1)->First(), RootPort(1)->AttachedDevice());
    EXPECT_EQ(RootPort(1)->First()->Next(), nullptr);
}

// Suspend marks everything removed without reporting; resume enumerates new
// objects, after which the old ones are reported removed and the new ones
// added, in chain order.
TEST_F(WinMapTest, SuspendAndResume) {
    Build();
    ASSERT_TRUE(Start());
    owner.Take();
    // The map's own hook sees each message after the map has handled it.
    struct Hook {
        clDeviceList* disks;
        std::vector<std::string> seen;
        void Message(vcl::TObject*, vcl::TMessage& message) {
            seen.push_back(std::to_string(message.Msg) + " " + std::to_string(message.WParam) +
                           (disks->First()->IsRemoved() ? " removed" : " present"));
        }
    } hook{Disks(), {}};
    map->OnWindowMessage = TWindowMessageEvent(&hook, &Hook::Message);
    Power(PBT_APMSUSPEND);
    EXPECT_EQ(hook.seen, (Texts{"536 4 removed"}));
    for (clDevice* d = Disks()->First(); d != nullptr; d = d->Next())
        EXPECT_EQ(d->IsRemoved(), 1);
    Process();
    EXPECT_TRUE(owner.Take().empty());

    Power(PBT_APMRESUMESUSPEND);
    Process();
    EXPECT_EQ(owner.Take("disk"), (Texts{"-disk USBSTOR#DISK1", "-disk IDE#DISK0",
                                         "+disk USBSTOR#DISK1", "+disk IDE#DISK0"}));
    EXPECT_EQ(Count(Disks()), 2u);
    EXPECT_EQ(Count(Hids()), 1u);

    // The resume also started the settling count; after it the tree is whole
    // again and the disk hangs below its new USB device.
    Ticks(10);
    Process();
    owner.Take();
    EXPECT_EQ(Count(Controllers()), 1u);
    ASSERT_NE(RootPort(1), nullptr);
    ASSERT_NE(RootPort(1)->AttachedDevice(), nullptr);
    EXPECT_EQ(DiskAt("USBSTOR#DISK1")->UsbDevice(), RootPort(1)->AttachedDevice());
    EXPECT_EQ(static_cast<clHid*>(Hids()->First())->UsbDevice(), RootPort(1)->AttachedDevice());
}

// Without a callback, or with one that refuses, the device stays on offer at
// every ProcessChanges.
TEST_F(WinMapTest, MissingOrRefusingCallbacksKeepDevicesOnOffer) {
    Build();
    map = std::make_unique<TclWinDiskMap>();
    owner.asking = true;
    ASSERT_TRUE(map->StartMap());
    owner.asking = false;
    EXPECT_TRUE(owner.reports.empty());
    EXPECT_EQ(Disks()->Changed(), 1);

    // An add that takes the reported mark back is offered again.
    int refusals = 1;
    owner.duringAdd = [&](clDevice* device) {
        if (device->Type() == DeviceType::Disk && refusals-- > 0)
            device->SetReported(0);
    };
    map->OnAdd = TDeviceCallback(&owner, &MapOwner::Added);
    Process();
    EXPECT_EQ(owner.Take("disk"), (Texts{"+disk USBSTOR#DISK1", "+disk IDE#DISK0"}));
    Process();
    EXPECT_EQ(owner.Take("disk"), (Texts{"+disk USBSTOR#DISK1"}));
    Process();
    EXPECT_TRUE(owner.Take().empty());

    // No remove callback: the disk stays, marked, and its list changed.
    clDisk* ata = DiskAt("IDE#DISK0");
    machine.Unplug(ataDiskNode);
    DiskEvent(DBT_DEVICEREMOVECOMPLETE, "IDE#DISK0");
    Process();
    Process();
    EXPECT_TRUE(owner.Take().empty());
    EXPECT_GE(Disks()->IndexOf(ata), 0);
    EXPECT_EQ(Disks()->Changed(), 1);
    map->OnRemove = TDeviceCallback(&owner, &MapOwner::Removed);
    Process();
    EXPECT_EQ(owner.Take(), (Texts{"-disk IDE#DISK0"}));
    EXPECT_EQ(Disks()->IndexOf(ata), -1);
}

// Broadcasts that arrive while the owner is inside a report (waiting in
// SendMessage) only mark and enumerate; they reach the owner at its next
// ProcessChanges.
TEST_F(WinMapTest, EventsDuringAReportWaitForTheNextProcessChanges) {
    Build();
    ASSERT_TRUE(Start());
    owner.Take();
    SimNtDisk second, third;
    PlugDisk(machine.Root(), second, "DISK2");
    bool sent = false;
    owner.duringAdd = [&](clDevice*) {
        if (sent)
            return;
        sent = true;
        machine.Unplug(ataDiskNode);
        DiskEvent(DBT_DEVICEREMOVECOMPLETE, "IDE#DISK0");
        PlugDisk(machine.Root(), third, "DISK3");
        DiskEvent(DBT_DEVICEARRIVAL, "USBSTOR#DISK3");
    };
    DiskEvent(DBT_DEVICEARRIVAL, "USBSTOR#DISK2");
    Process();
    EXPECT_EQ(owner.Take(), (Texts{"+disk USBSTOR#DISK2"}));
    Process();
    EXPECT_EQ(owner.Take(), (Texts{"-disk IDE#DISK0", "+disk USBSTOR#DISK3"}));
}

// Eject goes to the USB device above a disk or a HID, after everything
// linked below it closed its handles.
TEST_F(WinMapTest, EjectGoesToTheUsbDeviceAbove) {
    Build();
    ASSERT_TRUE(Start());
    auto* disk = dynamic_cast<clNtDisk*>(DiskAt("USBSTOR#DISK1"));
    ASSERT_NE(disk, nullptr);
    const size_t open = machine.Handles().OpenCount();
    ASSERT_TRUE(disk->Open());
    machine.Devnodes().SetVetoRemoval(bridge->devnode, true);
    EXPECT_FALSE(map->EjectDevice(disk));
    EXPECT_EQ(machine.Handles().OpenCount(), open);
    machine.Devnodes().SetVetoRemoval(bridge->devnode, false);
    EXPECT_TRUE(map->EjectDevice(Hids()->First()));
    const auto& requests = machine.Devnodes().RemovalRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].devnode, bridge->devnode);
    EXPECT_EQ(requests[1].devnode, bridge->devnode);

    EXPECT_FALSE(map->EjectDevice(DiskAt("IDE#DISK0")));
    EXPECT_FALSE(map->EjectDevice(Controllers()->First()));
    EXPECT_FALSE(map->EjectDevice(nullptr));
    EXPECT_EQ(requests.size(), 2u);
}

} // namespace
