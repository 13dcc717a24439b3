/*
 * Tests how HID devices are found, identified and tied to the USB device above them, on a
 * simulated bus with a simulated HID.DLL. The fixture plugs a USB device into the first root port
 * and hangs one HID below it. A test adds the DLL if it wants one, then makes the HID list, which
 * joins the same tree as the USB list. A refresh fills the lists, LinkAll sets the links between
 * them and CloseAll closes what was left open. Open and close counts in the simulated HID, and the
 * count of parsed data blocks, show whether everything was given back.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/usb/Hid.h"
#include "sim/usb/SimHid.h"
#include "tests/library/usb/UsbFixture.h"

namespace {

using vexo::sim::SimHidDevice;

class HidTest : public UsbFixture {
protected:
    void SetUp() override {
        UsbFixture::SetUp();
        controller = &bus.AddHostController(0, 2);
        device = &bus.PlugDevice(controller->rootHub, 1, 0x152D, 0x2336);
        hid.vendorId = 0x152D;
        hid.productId = 0x2336;
        hid.inputLength = 9;
        hid.outputLength = 5;
        // The HID's node goes below that of the USB device, which is the relation the link is
        // later found by. The simulation keeps using this hid object, so a test can still change
        // its behaviour and read its counters after plugging.
        plug = vexo::sim::PlugHid(machine, device->devnode, &hid, 1);
    }
    void TearDown() override {
        UsbFixture::TearDown();
        // Expects 0 unless a test has set parsedLeft. What remains is released afterwards so that
        // it does not count against the next test.
        EXPECT_EQ(vexo::sim::OutstandingParsedData(), parsedLeft);
        vexo::sim::ReleaseParsedData();
    }
    // The HID list binds HID.DLL when made, so it comes after the module.
    void MakeHidList() {
        hids = new clWinHidList;
        tree.AddList(hids);
    }
    // Null when no list was made or the list is empty, so tests assert on the result before using
    // it.
    clWinHid* FirstHid() { return dynamic_cast<clWinHid*>(hids ? hids->First() : nullptr); }

    vexo::sim::SimUsbBus::Controller* controller = nullptr;
    vexo::sim::SimUsbDeviceInfo* device = nullptr;
    SimHidDevice hid;
    vexo::sim::SimHidPlug plug;
    clWinHidList* hids = nullptr;
    int parsedLeft = 0;
};

TEST_F(HidTest, EnumeratesIdentifiesAndLinksToTheUsbDeviceAbove) {
    // A second HID that hangs below no USB device.
    SimHidDevice loose;
    loose.vendorId = 0x0001;
    // Placed directly below the root, so a walk up from this HID meets no USB device and its link
    // must stay null.
    DEVINST other = machine.AddDevnode(machine.Root(), "ROOT\\OTHER\\0000");
    vexo::sim::PlugHid(machine, other, &loose, 2);
    vexo::sim::AddHidDll(machine);
    MakeHidList();
    ASSERT_TRUE(hids->HasHidClass());

    tree.RefreshAll();
    tree.LinkAll();
    // Handles may stay open after a refresh, so this has to come before the checks that compare
    // opens with closes and expect none open.
    CloseAll();

    clWinHid* first = FirstHid();
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->Path(), vexo::sim::DevicePathKey(plug.path).c_str());
    EXPECT_EQ(first->Devinst(), plug.devnode);
    EXPECT_EQ(first->VendorId(), 0x152D);
    EXPECT_EQ(first->ProductId(), 0x2336);
    EXPECT_EQ(first->InputReportLength(), 9);
    EXPECT_EQ(first->OutputReportLength(), 5);
    EXPECT_STREQ(first->Description(), "HID-compliant device");
    ASSERT_NE(first->UsbDevice(), nullptr);
    EXPECT_EQ(first->UsbDevice()->Devinst(), device->devnode);
    EXPECT_EQ(first->UsbDevice()->UsbVendorId(), 0x152D);
    EXPECT_EQ(first->Reported(), 0);
    EXPECT_EQ(hid.opens, hid.closes);

    auto* second = dynamic_cast<clWinHid*>(first->Next());
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->UsbDevice(), nullptr);
    EXPECT_EQ(hids->Name(), std::string("HID List"));
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
}

TEST_F(HidTest, UnpluggedUsbDeviceDetachesAndRemovesItsHid) {
    vexo::sim::AddHidDll(machine);
    MakeHidList();
    tree.RefreshAll();
    tree.LinkAll();
    ASSERT_NE(FirstHid()->UsbDevice(), nullptr);

    bus.Unplug(controller->rootHub, 1);
    // Only the USB list is refreshed. The HID list does not look again, so the HID can only turn
    // removed through the detach in LinkAll.
    usb->Refresh();
    tree.LinkAll();
    CloseAll();
    EXPECT_EQ(FirstHid()->UsbDevice(), nullptr);
    EXPECT_EQ(FirstHid()->IsRemoved(), 1);
}

// Deleting USB objects clears the links into them first, however they go.
TEST_F(HidTest, DeletedUsbObjectsLeaveNoLinkBehind) {
    vexo::sim::AddHidDll(machine);
    MakeHidList();
    // The same link is cut from three heights: the devices on the port, the root hub, and the
    // whole controller.
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(way);
        tree.RefreshAll();
        tree.LinkAll();
        CloseAll();
        clWinHid* h = FirstHid();
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->UsbDevice(), nullptr);
        clWinUsbHci* hci = Controller(0);
        if (way == 0)
            RootPort(0, 1)->DeleteDevices();
        else if (way == 1)
            hci->DeleteRootHub();
        else
            usb->Remove(hci);
        // Checked straight after the deletion with no LinkAll between, so the deletion itself must
        // have cleared the link.
        EXPECT_EQ(h->UsbDevice(), nullptr);
        // Start again from a clean tree.
        while (clDevice* d = hids->First())
            hids->Remove(d);
        // Remove takes out the head each time, so the loop ends once the list is empty. The
        // qualified name picks the First of the base class.
        while (clDevice* d = usb->clDeviceList::First())
            usb->Remove(d);
    }
}

TEST_F(HidTest, AttachAndDetachRules) {
    vexo::sim::AddHidDll(machine);
    MakeHidList();
    // Supplies an external hub as a third kind of wrong parent, next to the controller and the
    // root hub.
    bus.PlugHub(controller->rootHub, 2, 2);
    tree.RefreshAll();
    CloseAll();
    clWinHid* h = FirstHid();
    clWinUsbHci* hci = Controller(0);
    clDevice* usbDevice = RootPort(0, 1)->AttachedDevice();
    clDevice* hub = RootPort(0, 2)->AttachedDevice();
    ASSERT_NE(usbDevice, nullptr);
    ASSERT_NE(hub, nullptr);

    // Host controllers and hubs are ancestors too, but not USB devices.
    EXPECT_FALSE(h->AttachToParent(hci));
    EXPECT_FALSE(h->AttachToParent(hci->RootHub()));
    EXPECT_FALSE(h->AttachToParent(hub));
    EXPECT_FALSE(h->AttachToParent(nullptr));
    // Set to 1 so that the 0 after attaching shows that a new link makes the device unreported
    // again.
    h->SetReported(1);
    EXPECT_TRUE(h->AttachToParent(usbDevice));
    EXPECT_EQ(h->Reported(), 0);
    // The link exists already, so nothing changes and the answer is false.
    EXPECT_FALSE(h->AttachToParent(usbDevice));

    EXPECT_FALSE(h->DetachFromParent(hub));
    EXPECT_FALSE(h->ReleaseForParent(hub));
    EXPECT_EQ(h->IsRemoved(), 0);
    // Releasing leaves the link in place, which is why the detach that follows still finds its
    // parent and succeeds.
    EXPECT_TRUE(h->ReleaseForParent(usbDevice));
    EXPECT_TRUE(h->DetachFromParent(usbDevice));
    EXPECT_EQ(h->IsRemoved(), 1);
    EXPECT_EQ(h->UsbDevice(), nullptr);
}

TEST_F(HidTest, WithoutHidDllNothingIsFoundOrRegistered) {
    MakeHidList();
    EXPECT_FALSE(hids->HasHidClass());
    tree.RefreshAll();
    EXPECT_EQ(hids->First(), nullptr);
    // Without the class there is nothing to register for, so the call must leave no notification
    // behind.
    hids->RegisterNotification(reinterpret_cast<HWND>(0x1234));
    EXPECT_EQ(hids->Notification(), nullptr);
    EXPECT_TRUE(machine.Notifications().empty());
    CloseAll();
}

// One row for each entry point taken out of the DLL, with what can still be read from the HID
// without it.
struct MissingEntry {
    const char* entryPoint;
    bool found;
    uint16_t vendorId;
    uint16_t inputLength;
    bool handleOpen; // left open until CloseHandles
    int parsedLeft;
};

class HidMissingEntryTest : public HidTest, public ::testing::WithParamInterface<MissingEntry> {};

TEST_P(HidMissingEntryTest, WrapperFailsAndTheRestStillWorks) {
    const MissingEntry& c = GetParam();
    vexo::sim::AddHidDll(machine);
    // Has to come before MakeHidList, because the list looks up its entry points when it is made.
    machine.Modules().RemoveEntryPoint("HID.DLL", c.entryPoint);
    MakeHidList();
    usb->Refresh();
    hids->Refresh();
    CloseAll();
    clWinHid* h = FirstHid();
    ASSERT_EQ(h != nullptr, c.found);
    // Set before the early return so that TearDown compares with the right count in every row.
    parsedLeft = c.parsedLeft;
    if (h == nullptr)
        return;
    EXPECT_EQ(h->VendorId(), c.vendorId);
    EXPECT_EQ(h->InputReportLength(), c.inputLength);
    EXPECT_EQ(hid.opens - hid.closes, c.handleOpen ? 1 : 0);
    // Closes the handle in the one row that leaves it open, and must not close a second time in
    // the others.
    h->CloseHandles();
    EXPECT_EQ(hid.opens, hid.closes);
}

// Each step fails alone. Without the attributes the vendor ID is 0 but the input length is still
// 9; without the capabilities it is the other way round. Without the class GUID no HID is found at
// all, and without the freeing call everything is read but one parsed block stays behind.
INSTANTIATE_TEST_SUITE_P(
    EntryPoints, HidMissingEntryTest,
    ::testing::Values(MissingEntry{"HidD_GetHidGuid", false, 0, 0, false, 0},
                      MissingEntry{"HidD_GetAttributes", true, 0, 9, false, 0},
                      MissingEntry{"HidD_GetPreparsedData", true, 0x152D, 0, true, 0},
                      MissingEntry{"HidP_GetCaps", true, 0x152D, 0, false, 0},
                      MissingEntry{"HidD_FreePreparsedData", true, 0x152D, 9, false, 1}));

TEST_F(HidTest, FailedCapabilitiesStillFreeTheParsedDataAndClose) {
    // The call exists but reports failure, so the lengths stay 0 while the vendor ID read earlier
    // is kept. TearDown expects no parsed data left, which proves it was freed on this path.
    hid.capsStatus = LONG(0xC0110001);
    vexo::sim::AddHidDll(machine);
    MakeHidList();
    hids->Refresh();
    ASSERT_NE(FirstHid(), nullptr);
    EXPECT_EQ(FirstHid()->VendorId(), 0x152D);
    EXPECT_EQ(FirstHid()->InputReportLength(), 0);
    EXPECT_EQ(FirstHid()->OutputReportLength(), 0);
    EXPECT_EQ(hid.opens, hid.closes);
}

TEST_F(HidTest, BindingLoadsOnceAndUnbindingClearsEveryEntryPoint) {
    vexo::sim::AddHidDll(machine);
    ASSERT_TRUE(BindHidDll());
    // The second call succeeds without loading again, so a single unbind is enough to bring the
    // load count to 0.
    ASSERT_TRUE(BindHidDll());
    EXPECT_EQ(machine.Modules().LoadCount("HID.DLL"), 1);
    GUID hidClass{};
    EXPECT_TRUE(HidGetHidGuid(&hidClass));
    EXPECT_TRUE(IsEqualGUID(hidClass, vexo::sim::kSimHidClass));
    UnbindHidDll();
    EXPECT_EQ(machine.Modules().LoadCount("HID.DLL"), 0);
    const HidDllEntryPoints& dll = HidDll();
    EXPECT_EQ(dll.module, nullptr);
    EXPECT_EQ(dll.HidP_GetCaps, nullptr);
    EXPECT_EQ(dll.HidD_GetNumInputBuffers, nullptr);
    HidAttributes attributes;
    HidCaps caps;
    void* parsed = nullptr;
    // With the entry points cleared each wrapper must return false instead of calling through a
    // null pointer.
    EXPECT_FALSE(HidGetHidGuid(&hidClass));
    EXPECT_FALSE(HidGetAttributes(reinterpret_cast<HANDLE>(0x1000), &attributes));
    EXPECT_FALSE(HidGetPreparsedData(reinterpret_cast<HANDLE>(0x1000), &parsed));
    EXPECT_FALSE(HidFreePreparsedData(parsed));
    EXPECT_FALSE(HidGetCaps(parsed, &caps));
}

TEST_F(HidTest, ListRegistersAndUnregistersItsClass) {
    vexo::sim::AddHidDll(machine);
    MakeHidList();
    hids->RegisterNotification(reinterpret_cast<HWND>(0x1234));
    EXPECT_NE(hids->Notification(), nullptr);
    EXPECT_EQ(machine.Notifications().size(), 1u);
    usb->RegisterUsbNotifications(reinterpret_cast<HWND>(0x1234));
    // The USB list adds three registrations to the one for the HID class.
    EXPECT_EQ(machine.Notifications().size(), 4u);
    // Deleting the lists must unregister their notifications and unload the DLL. The hids pointer
    // is dead from here on.
    tree.DeleteChildren();
    EXPECT_TRUE(machine.Notifications().empty());
    EXPECT_EQ(machine.Modules().LoadCount("HID.DLL"), 0);
}

} // namespace
