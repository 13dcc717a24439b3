#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/library/usb/UsbFixture.h"

namespace {

using Lines = std::vector<std::string>;

std::string Stored(const std::string& path) {
    return vexo::sim::DevicePathKey(path);
}

class WinUsbTreeTest : public UsbFixture {};

TEST_F(WinUsbTreeTest, BuildsControllersRootHubsPortsHubsAndDevices) {
    auto& first = bus.AddHostController(0, 2);
    auto& second = bus.AddHostController(-1, 1, false); // reachable by interface only
    bus.PlugDevice(first.rootHub, 1, 0x152D, 0x2336);
    vexo::sim::SimUsbHub* hub = bus.PlugHub(first.rootHub, 2, 4);
    auto& behind = bus.PlugDevice(hub, 3, 0x1234, 0x5678);
    behind.address = 7;

    usb->Refresh();
    CloseAll();

    EXPECT_EQ(Picture(),
              (Lines{"+hci 1", "  +hub @1", "    port 1*", "      +dev 152D:2336 @1-1",
                     "    port 2*", "      +hub @1-2", "        port 1*", "        port 2*",
                     "        port 3*", "          +dev 1234:5678 @1-2-3", "        port 4*",
                     "+hci -1", "  +hub @-1", "    port 1*"}));
    clWinUsbHci* a = Controller(0);
    // Found as HCD0 and through its interface: one object with the interface's
    // path and devnode.
    EXPECT_STREQ(a->Path(), Stored(first.path).c_str());
    EXPECT_EQ(a->Devinst(), first.devnode);
    EXPECT_STREQ(a->DriverKey(), first.driverKey.c_str());
    EXPECT_EQ(a->UsbVersion(), 0x200);
    EXPECT_EQ(a->RootHub()->UsbVersion(), 0x200);
    EXPECT_EQ(a->RootHub()->Devinst(), first.rootHub->devnode);
    EXPECT_STREQ(a->Description(), "Simulated USB Host Controller 1");
    clWinUsbHci* b = Controller(1);
    EXPECT_EQ(b->Devinst(), second.devnode);
    EXPECT_EQ(b->UsbVersion(), 0x100);

    auto* device = dynamic_cast<clUsbDevice*>(usb->FindByPath(Stored(behind.path).c_str()));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->Devinst(), behind.devnode);
    EXPECT_STREQ(device->DriverKey(), behind.driverKey.c_str());
    EXPECT_EQ(device->Address(), 7);
    EXPECT_EQ(device->UsbVersion(), 0x200);
    const uint8_t* descriptor = device->DeviceDescriptor();
    ASSERT_NE(descriptor, nullptr);
    EXPECT_EQ(descriptor[0], 18);
    EXPECT_EQ(descriptor[1], 1);
    EXPECT_EQ(usb->FindByDevinst(hub->devnode)->Type(), DeviceType::UsbHub);
    EXPECT_EQ(usb->ParentHubOf(behind.devnode), usb->FindByDevinst(hub->devnode));
    EXPECT_EQ(usb->Changed(), 1);
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
    EXPECT_EQ(machine.Interfaces().OpenSets(), 0u);
}

TEST_F(WinUsbTreeTest, ControllerNamesThatShareADriverKeyGiveOneObject) {
    auto& controller = bus.AddHostController(3, 1, true, false);
    machine.AddDevice("\\\\.\\HCD5", controller.device, controller.devnode);
    usb->Refresh();
    CloseAll();
    ASSERT_EQ(Picture(), (Lines{"+hci 4", "  +hub @4", "    port 1*"}));
    // Without an interface the controller takes its devnode from the root hub.
    EXPECT_STREQ(Controller(0)->Path(), "HCD3");
    EXPECT_EQ(Controller(0)->Devinst(), controller.devnode);
    // A second walk adds nothing.
    usb->Refresh();
    CloseAll();
    EXPECT_EQ(Picture().size(), 3u);
}

TEST_F(WinUsbTreeTest, RefreshFollowsPlugAndUnplugPortByPort) {
    auto& controller = bus.AddHostController(0, 3);
    bus.PlugDevice(controller.rootHub, 1, 0x152D, 0x2336);
    usb->Refresh();
    CloseAll();
    ClearMarks();

    // Nothing changed: ports keep quiet, and the list stays unmarked.
    usb->Refresh();
    CloseAll();
    EXPECT_EQ(usb->Changed(), 0);

    bus.PlugDevice(controller.rootHub, 3, 0x152D, 0x2338);
    usb->Refresh();
    CloseAll();
    EXPECT_EQ(Picture(), (Lines{"+hci 1", "  +hub @1", "    port 1", "      +dev 152D:2336 @1-1",
                                "    port 2", "    port 3*", "      +dev 152D:2338 @1-3"}));
    EXPECT_EQ(usb->Changed(), 1);

    ClearMarks();
    bus.Unplug(controller.rootHub, 1);
    usb->Refresh();
    CloseAll();
    EXPECT_EQ(Picture(), (Lines{"+hci 1", "  +hub @1", "    port 1*", "      -dev 0000:0000 @1-1",
                                "    port 2", "    port 3", "      +dev 152D:2338 @1-3"}));
    EXPECT_EQ(usb->Changed(), 1);

    // The map deletes the removed object once it has reported it.
    RootPort(0, 1)->DeleteDevices();
    EXPECT_EQ(RootPort(0, 1)->First(), nullptr);
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
}

TEST_F(WinUsbTreeTest, EnumerateOnArrivalRefreshesTheParentHubPorts) {
    auto& controller = bus.AddHostController(0, 2);
    vexo::sim::SimUsbHub* hub = bus.PlugHub(controller.rootHub, 2, 2);
    usb->Enumerate();
    CloseAll();
    ClearMarks();

    bus.PlugDevice(hub, 2, 0x152D, 0x2336);
    usb->Enumerate();
    CloseAll();
    EXPECT_EQ(Picture(),
              (Lines{"+hci 1", "  +hub @1", "    port 1", "    port 2", "      +hub @1-2",
                     "        port 1*", "        port 2*", "          +dev 152D:2336 @1-2-2"}));
    // Port 1 is marked too: this was the first read of the new hub's ports.
}

TEST_F(WinUsbTreeTest, DevicesBehindAGoneHubAreMarkedRemoved) {
    auto& controller = bus.AddHostController(0, 2);
    vexo::sim::SimUsbHub* hub = bus.PlugHub(controller.rootHub, 1, 2);
    vexo::sim::SimUsbHub* lower = bus.PlugHub(hub, 2, 2);
    bus.PlugDevice(lower, 1, 0x152D, 0x2336);
    bus.PlugDevice(hub, 1, 0x152D, 0x2338);
    usb->Refresh();
    // The hubs' handles stay open, as between the map's visits.
    ClearMarks();

    bus.Unplug(controller.rootHub, 1);
    usb->Refresh();
    CloseAll();
    EXPECT_EQ(Picture(),
              (Lines{"+hci 1", "  +hub @1", "    port 1*", "      -hub @1-1", "        port 1",
                     "          -dev 152D:2338 @1-1-1", "        port 2", "          -hub @1-1-2",
                     "            port 1", "              -dev 152D:2336 @1-1-2-1",
                     "            port 2", "    port 2"}));
    EXPECT_EQ(usb->Changed(), 1);
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
}

TEST_F(WinUsbTreeTest, RemovedControllerMarksItsWholeTree) {
    auto& controller = bus.AddHostController(0, 1);
    bus.PlugDevice(controller.rootHub, 1, 0x152D, 0x2336);
    usb->Refresh();
    CloseAll();
    ClearMarks();

    machine.Unplug(controller.devnode);
    usb->Refresh();
    CloseAll();
    // The port of a gone root hub cannot be read, so it stays unmarked; its
    // device is removed all the same.
    EXPECT_EQ(Picture(), (Lines{"-hci 1", "  -hub @1", "    port 1", "      -dev 152D:2336 @1-1"}));
    EXPECT_EQ(usb->Changed(), 1);
    usb->Remove(Controller(0));
    EXPECT_EQ(usb->clDeviceList::First(), nullptr);
}

TEST_F(WinUsbTreeTest, DeviceWithoutInterfaceGetsAnObjectAndLaterOneWithItsPath) {
    auto& controller = bus.AddHostController(0, 1);
    auto& device = bus.PlugDevice(controller.rootHub, 1, 0x152D, 0x2336, false);
    usb->Refresh();
    CloseAll();
    ASSERT_EQ(Picture(),
              (Lines{"+hci 1", "  +hub @1", "    port 1*", "      +dev 152D:2336 @1-1 nopath"}));
    EXPECT_EQ(RootPort(0, 1)->AttachedDevice()->Devinst(), device.devnode);

    machine.AddInterface(kUsbDeviceClass, device.path, device.devnode);
    usb->Refresh();
    usb->Refresh();
    CloseAll();
    // Both stay on the port, the earlier one first; the second walk finds the
    // later one by its path and adds no third object.
    EXPECT_EQ(Picture(), (Lines{"+hci 1", "  +hub @1", "    port 1*",
                                "      +dev 152D:2336 @1-1 nopath", "      +dev 152D:2336 @1-1"}));
    clDevice* later = RootPort(0, 1)->First()->Next();
    EXPECT_EQ(usb->FindByPath(Stored(device.path).c_str()), later);
}

// A hub whose interface is missing at the first walk gets a path-less device
// object from its port's driver key. Once the interface shows, the hub
// object takes its place, and the devices behind the hub are placed.
TEST_F(WinUsbTreeTest, HubFirstSeenWithoutItsInterfaceTakesThePlaceOfItsPathlessObject) {
    auto& controller = bus.AddHostController(0, 2);
    vexo::sim::SimUsbHub* hub = bus.PlugHub(controller.rootHub, 2, 4);
    machine.Interfaces().Remove(hub->path);
    machine.Interfaces().Remove(hub->devicePath);
    usb->Refresh();
    CloseAll();
    ASSERT_EQ(Picture(), (Lines{"+hci 1", "  +hub @1", "    port 1*", "    port 2*",
                                "      +dev 05E3:0608 @1-2 nopath"}));

    machine.AddInterface(kUsbHubClass, hub->path, hub->devnode);
    auto& behind = bus.PlugDevice(hub, 3, 0x152D, 0x2336);
    usb->Refresh();
    CloseAll();
    EXPECT_EQ(Picture(), (Lines{"+hci 1", "  +hub @1", "    port 1*", "    port 2*",
                                "      -dev 05E3:0608 @1-2 nopath", "      +hub @1-2",
                                "        port 1*", "        port 2*", "        port 3*",
                                "          +dev 152D:2336 @1-2-3", "        port 4*"}));
    clDevice* placed = usb->FindByPath(Stored(behind.path).c_str());
    ASSERT_NE(placed, nullptr);
    EXPECT_EQ(placed->Devinst(), behind.devnode);
    EXPECT_EQ(usb->ParentHubOf(behind.devnode), RootPort(0, 2)->AttachedDevice());
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
}

// An external hub carries the hub and the USB device interface, which may
// show in either order: together on the first controller, the hub interface
// late on the second. Each ends as one hub object, present, whose devnode no
// device object keeps, with the bridge behind it placed.
TEST_F(WinUsbTreeTest, HubWithBothInterfacesIsOneHubWithItsDevicesPlaced) {
    std::vector<vexo::sim::SimUsbHub*> hubs;
    std::vector<DEVINST> behind;
    for (int n = 0; n < 2; ++n) {
        auto& controller = bus.AddHostController(n, 2);
        hubs.push_back(bus.PlugHub(controller.rootHub, 2, 4));
        behind.push_back(bus.PlugDevice(hubs.back(), 3, 0x152D, 0x2336).devnode);
    }
    machine.Interfaces().Remove(hubs[1]->path);
    usb->Refresh();
    CloseAll();
    machine.AddInterface(kUsbHubClass, hubs[1]->path, hubs[1]->devnode);
    for (int walk = 0; walk < 2; ++walk) {
        usb->Refresh();
        CloseAll();
    }

    EXPECT_EQ(Picture(), (Lines{"+hci 1",
                                "  +hub @1",
                                "    port 1*",
                                "    port 2*",
                                "      +hub @1-2",
                                "        port 1*",
                                "        port 2*",
                                "        port 3*",
                                "          +dev 152D:2336 @1-2-3",
                                "        port 4*",
                                "+hci 2",
                                "  +hub @2",
                                "    port 1*",
                                "    port 2*",
                                "      -dev 05E3:0608 @2-2",
                                "      +hub @2-2",
                                "        port 1*",
                                "        port 2*",
                                "        port 3*",
                                "          +dev 152D:2336 @2-2-3",
                                "        port 4*"}));
    for (int n = 0; n < 2; ++n) {
        SCOPED_TRACE(n);
        clDevice* hub = usb->FindByDevinst(hubs[n]->devnode);
        ASSERT_NE(hub, nullptr);
        EXPECT_EQ(hub->Type(), DeviceType::UsbHub);
        EXPECT_EQ(usb->ParentHubOf(behind[n]), hub);
    }
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
}

TEST_F(WinUsbTreeTest, UsbDeviceLeftPresentWhileItsPortReportsItConnected) {
    auto& controller = bus.AddHostController(0, 1);
    bus.PlugDevice(controller.rootHub, 1, 0x152D, 0x2336);
    usb->Refresh();
    clDevice* device = RootPort(0, 1)->AttachedDevice();
    ASSERT_NE(device, nullptr);
    device->SetRemoved(1);
    EXPECT_EQ(device->IsRemoved(), 0);

    // A port that can no longer be read does not keep the device.
    controller.rootHub->hook = [](DWORD code, const void*, DWORD, void*, DWORD, DWORD*,
                                  BOOL* result) {
        *result = FALSE;
        return code == 0x22040C;
    };
    device->SetRemoved(1);
    EXPECT_EQ(device->IsRemoved(), 1);
    CloseAll();
}

TEST_F(WinUsbTreeTest, StringDescriptorsOfADevice) {
    auto& controller = bus.AddHostController(0, 1);
    auto& info = bus.PlugDevice(controller.rootHub, 1, 0x152D, 0x2336);
    info.manufacturer = "Vexo";
    info.product = "Bridge QK20336";
    usb->Refresh();
    auto* device = dynamic_cast<clUsbDevice*>(RootPort(0, 1)->AttachedDevice());
    ASSERT_NE(device, nullptr);
    EXPECT_STREQ(device->Manufacturer(), "Vexo");
    EXPECT_STREQ(device->Product(), "Bridge QK20336");
    EXPECT_TRUE(device->MatchProduct("Bridge QK20336"));
    EXPECT_FALSE(device->MatchProduct("bridge qk20336"));
    EXPECT_TRUE(device->MatchManufacturer("Vexo"));
    CloseAll();
}

TEST_F(WinUsbTreeTest, IdlePortsRereadOnlyWhileADeviceHasNoObject) {
    auto& controller = bus.AddHostController(0, 2, true, true);
    auto& info = bus.PlugDevice(controller.rootHub, 1, 0x152D, 0x2336, false);
    usb->Enumerate(); // no interface: the device gets no object here
    CloseAll();
    ASSERT_EQ(RootPort(0, 1)->First(), nullptr);
    int before = controller.rootHub->controls;
    usb->IdleDevices(); // ports never read: nothing is sent
    EXPECT_EQ(controller.rootHub->controls, before);
    Controller(0)->RootHub()->RefreshPorts(); // as a Refresh reads them
    before = controller.rootHub->controls;
    usb->IdleDevices();
    usb->IdleDevices();
    // Port 1 is read on each tick; port 2 (nothing connected) is not.
    EXPECT_EQ(controller.rootHub->controls - before, 2);
    (void)info;
    CloseAll();
}

// A port whose information cannot be read keeps no information, and its hub
// is asked for it once per Refresh, however many devices look for their port,
// and not at all on idle ticks. An external hub's ports are read only on
// demand: one that fails at first is asked again at the next Refresh, and the
// device on it is placed then.
TEST_F(WinUsbTreeTest, UnreadablePortIsAskedOncePerRefreshAndNeverWhenIdle) {
    auto& controller = bus.AddHostController(0, 3);
    bus.PlugDevice(controller.rootHub, 1, 0x152D, 0x2336);
    bus.PlugDevice(controller.rootHub, 2, 0x152D, 0x2338);
    int asks = 0;
    auto failing = [&asks](DWORD code, const void*, DWORD, void*, DWORD, DWORD*, BOOL* result) {
        if (code != 0x22040C)
            return false;
        ++asks;
        *result = FALSE;
        return true;
    };
    controller.rootHub->hook = failing;
    usb->Refresh();
    CloseAll();
    EXPECT_EQ(asks, 3);
    for (int tick = 0; tick < 3; ++tick)
        usb->IdleDevices();
    auto* root = dynamic_cast<clWinUsbHub*>(Controller(0)->RootHub());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->SoleConnectedPort(), nullptr);
    EXPECT_EQ(root->PortByDriverKey("{nothing}\\0000"), nullptr);
    EXPECT_EQ(asks, 3);
    usb->Refresh();
    CloseAll();
    EXPECT_EQ(asks, 6);
    EXPECT_EQ(dynamic_cast<clWinUsbPort*>(RootPort(0, 1))->ConnectionInfo(), nullptr);
    EXPECT_EQ(RootPort(0, 1)->First(), nullptr);

    controller.rootHub->hook = nullptr;
    vexo::sim::SimUsbHub* hub = bus.PlugHub(controller.rootHub, 3, 2);
    auto& behind = bus.PlugDevice(hub, 1, 0x152D, 0x2336);
    asks = 0;
    hub->hook = failing;
    usb->Refresh();
    CloseAll();
    ASSERT_NE(usb->FindByDevinst(hub->devnode), nullptr);
    EXPECT_EQ(asks, 2);
    EXPECT_EQ(usb->FindByDevinst(behind.devnode), nullptr);
    for (int tick = 0; tick < 3; ++tick)
        usb->IdleDevices();
    EXPECT_EQ(asks, 2);
    hub->hook = nullptr;
    usb->Refresh();
    CloseAll();
    EXPECT_NE(usb->FindByDevinst(behind.devnode), nullptr);
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
}

} // namespace

namespace {

// The pipe list after the fixed part of a port's information is not compared:
// a new schedule offset leaves the port unchanged, a new pipe count does not.
TEST_F(WinUsbTreeTest, ReplyThatDiffersOnlyInThePipeListCountsAsUnchanged) {
    auto& controller = bus.AddHostController(0, 1);
    auto& info = bus.PlugDevice(controller.rootHub, 1, 0x152D, 0x2336);
    info.openPipes = 1;
    bool inner = false;
    BYTE schedule = 0;
    // The hub's own reply, with the first pipe's schedule offset moved on.
    controller.rootHub->hook = [&](DWORD code, const void* in, DWORD inSize, void* out,
                                   DWORD outSize, DWORD* returned, BOOL* result) {
        if (code != 0x22040C || inner)
            return false;
        inner = true;
        *result = controller.rootHub->Control(code, in, inSize, out, outSize, returned);
        inner = false;
        if (*result && *returned >= 35 + 11)
            static_cast<BYTE*>(out)[35 + 7] = ++schedule;
        return true;
    };
    usb->Refresh();
    CloseAll();
    ClearMarks();
    const int before = schedule;

    usb->Refresh();
    CloseAll();
    EXPECT_GT(schedule, before);
    EXPECT_EQ(RootPort(0, 1)->Changed(), 0);
    EXPECT_EQ(usb->Changed(), 0);

    info.openPipes = 2;
    usb->Refresh();
    CloseAll();
    EXPECT_EQ(RootPort(0, 1)->Changed(), 1);
}

TEST_F(WinUsbTreeTest, PortStatusesAndTheConnectedPortLookup) {
    auto& controller = bus.AddHostController(0, 3);
    auto& first = bus.PlugDevice(controller.rootHub, 1, 0x152D, 0x2336);
    bus.PlugDevice(controller.rootHub, 3, 0x152D, 0x2338);
    usb->Refresh();
    auto* root = dynamic_cast<clWinUsbHub*>(Controller(0)->RootHub());
    ASSERT_NE(root, nullptr);
    // Two connected ports: no sole one; by driver key, the one that reports it.
    EXPECT_EQ(root->PortByDriverKey(nullptr), nullptr);
    EXPECT_EQ(root->PortByDriverKey(first.driverKey.c_str()), RootPort(0, 1));
    EXPECT_EQ(root->PortByDriverKey("{nothing}\\0000"), nullptr);

    // A device that failed enumeration: still connected, but its object goes.
    auto* port = dynamic_cast<clWinUsbPort*>(RootPort(0, 1));
    clDevice* device = port->AttachedDevice();
    controller.rootHub->SetStatus(1, 2);
    usb->Refresh();
    CloseAll();
    EXPECT_EQ(device->IsRemoved(), 1);
    EXPECT_TRUE(port->IsConnected());
    EXPECT_EQ(port->AttachedDriverKey(), nullptr);
    EXPECT_STREQ(port->ConnectionStatusName(port->ConnectionStatus()), "DeviceFailedEnumeration");
    EXPECT_STREQ(port->ConnectionStatusName(7), "");
    EXPECT_EQ(root->PortByDriverKey(nullptr), RootPort(0, 3));
    EXPECT_FALSE(dynamic_cast<clWinUsbPort*>(RootPort(0, 2))->IsConnected());
}

TEST_F(WinUsbTreeTest, VersionMarkerAndDescriptionFallback) {
    auto& controller = bus.AddHostController(0, 1, true, false);
    // The controller reports its root hub name with the marker in lower case.
    controller.device->rootHubName = "usb#root_hub20#4&1&0#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
    machine.Devnodes().ClearProperty(controller.devnode, CM_DRP_DEVICEDESC);
    const std::string key = "System\\CurrentControlSet\\Control\\Class\\" + controller.driverKey;
    machine.Registry().SetString(HKEY_LOCAL_MACHINE, key, "DriverDesc", "Host Controller A");
    usb->Refresh();
    CloseAll();
    clWinUsbHci* hci = Controller(0);
    ASSERT_NE(hci->RootHub(), nullptr);
    EXPECT_EQ(hci->UsbVersion(), 0x100);
    EXPECT_EQ(hci->RootHub()->UsbVersion(), 0x200);
    EXPECT_STREQ(hci->Description(), "Host Controller A");
    // Not kept: read again at each call.
    machine.Registry().SetString(HKEY_LOCAL_MACHINE, key, "DriverDesc", "Host Controller B");
    EXPECT_STREQ(hci->Description(), "Host Controller B");
    EXPECT_EQ(machine.Registry().OpenKeys(), 0u);
}

} // namespace
