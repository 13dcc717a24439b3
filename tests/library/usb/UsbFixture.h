// A simulated machine with USB hardware and the host-controller list in a
// device tree, plus a readable picture of the tree the list built.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/objects/ConfigManager.h"
#include "library/objects/DeviceTree.h"
#include "library/usb/WinUsbHub.h"
#include "library/usb/WinUsbPort.h"
#include "sim/SimMachine.h"
#include "sim/usb/SimUsb.h"

// Runs the USB device list against simulated hardware and turns the tree it builds into lines a
// test can compare. SetUp installs the machine, binds the configuration manager and only then
// creates the list and hands it to the tree; a test plugs devices into the bus, refreshes the list
// and reads the picture. The walkers take the same path, from controller to root hub to ports to
// children, and descend again where a child is a hub. Clearing the changed marks between two
// refreshes leaves only the marks of the second one to be seen.
class UsbFixture : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Install();
        // A failure here ends SetUp with usb still null; GoogleTest then skips the test body but
        // still runs TearDown.
        ASSERT_TRUE(BindConfigManager());
        usb = new clWinUsbHciList;
        tree.AddList(usb);
    }
    void TearDown() override { UnbindConfigManager(); }

    // Closes what the tree keeps open, as the map does after a visit.
    void CloseAll() {
        for (clDevice* d = usb->clDeviceList::First(); d != nullptr; d = d->Next())
            CloseBelow(d);
    }
    static void CloseBelow(clDevice* device) {
        device->CloseHandles();
        // For a controller the walk goes on with its root hub, which may be null.
        auto* hub = dynamic_cast<clUsbHub*>(device);
        if (auto* controller = dynamic_cast<clUsbHci*>(device))
            hub = controller->RootHub();
        if (hub == nullptr)
            return;
        // Needed for the root hub, which the first call did not name; for any other hub this is a
        // second call on the same object, so CloseHandles has to bear repeating.
        hub->CloseHandles();
        for (clUsbPort* port = hub->FirstPort(); port != nullptr; port = port->NextPort())
            for (clDevice* child = port->First(); child != nullptr; child = child->Next())
                if (child->Type() == DeviceType::UsbHub)
                    CloseBelow(child);
    }

    // The index is a place in the list counted from 0, not the controller's number; one past the
    // end gives null, because a dynamic_cast of null is null.
    clWinUsbHci* Controller(int index) {
        clDevice* d = usb->clDeviceList::First();
        while (d != nullptr && index-- > 0)
            d = d->Next();
        return dynamic_cast<clWinUsbHci*>(d);
    }
    clUsbPort* RootPort(int controller, uint32_t number) {
        clWinUsbHci* hci = Controller(controller);
        return hci && hci->RootHub() ? hci->RootHub()->PortAt(number) : nullptr;
    }
    void ClearMarks() {
        usb->SetChanged(0);
        for (clDevice* d = usb->clDeviceList::First(); d != nullptr; d = d->Next())
            if (auto* hci = dynamic_cast<clUsbHci*>(d); hci && hci->RootHub())
                ClearPorts(hci->RootHub());
    }
    static void ClearPorts(clUsbHub* hub) {
        for (clUsbPort* port = hub->FirstPort(); port != nullptr; port = port->NextPort()) {
            port->SetChanged(0);
            for (clDevice* child = port->First(); child != nullptr; child = child->Next())
                if (auto* below = dynamic_cast<clUsbHub*>(child))
                    ClearPorts(below);
        }
    }

    // One line per object: "+" present or "-" removed, kind, identifiers,
    // location; ports as "port n*" when their changed mark is set.
    std::vector<std::string> Picture() {
        std::vector<std::string> lines;
        for (clDevice* d = usb->clDeviceList::First(); d != nullptr; d = d->Next()) {
            auto* hci = dynamic_cast<clWinUsbHci*>(d);
            lines.push_back(std::string(d->IsRemoved() ? "-" : "+") + "hci " +
                            std::to_string(d->Number()));
            if (hci->RootHub() != nullptr)
                HubPicture(hci->RootHub(), "  ", lines);
        }
        return lines;
    }
    static std::string Hex(uint16_t v) {
        char text[8];
        snprintf(text, sizeof(text), "%04X", v);
        return text;
    }
    static void HubPicture(clUsbHub* hub, const std::string& indent,
                           std::vector<std::string>& lines) {
        const char* location = hub->LocationName();
        lines.push_back(indent + (hub->IsRemoved() ? "-" : "+") + "hub @" +
                        (location ? location : "?"));
        for (clUsbPort* port = hub->FirstPort(); port != nullptr; port = port->NextPort()) {
            lines.push_back(indent + "  port " + std::to_string(port->PortNumber()) +
                            (port->Changed() ? "*" : ""));
            for (clDevice* child = port->First(); child != nullptr; child = child->Next()) {
                if (auto* below = dynamic_cast<clUsbHub*>(child)) {
                    HubPicture(below, indent + "    ", lines);
                    continue;
                }
                auto* device = dynamic_cast<clUsbDevice*>(child);
                // The location is the port's, so a removed device still prints where it was even
                // when its identifiers read 0000:0000.
                const char* where = port->PortLocation();
                lines.push_back(indent + "    " + (child->IsRemoved() ? "-" : "+") + "dev " +
                                Hex(device->UsbVendorId()) + ":" + Hex(device->UsbProductId()) +
                                " @" + (where ? where : "?") + (child->Path() ? "" : " nopath"));
            }
        }
    }

    // Declared first because the bus is built from it; members are destroyed in reverse order, so
    // the tree goes before the bus and the machine.
    vexo::sim::SimMachine machine;
    vexo::sim::SimUsbBus bus{machine};
    clDeviceTree tree;
    clWinUsbHciList* usb = nullptr;
};
