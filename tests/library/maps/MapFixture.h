// A disk map on the simulated machine, with the window's timer driven by
// hand, an owner that records every report, and broadcasts sent to the map's
// window as Windows would send them.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "library/disks/Disk.h"
#include "library/disks/NtDisk.h"
#include "library/maps/WinMap.h"
#include "library/usb/Hid.h"
#include "library/usb/UsbTree.h"
#include "platform/vcl/ManualTimers.h"
#include "sim/SimMachine.h"
#include "sim/disks/SimNtDisk.h"
#include "sim/usb/SimHid.h"
#include "sim/usb/SimUsb.h"

// The map's owner: records each report as "+name" or "-name" and counts the
// calls that came while it was not asking for them.
struct MapOwner {
    struct Report {
        char sign;
        clDevice* device;
        std::string name;
    };
    std::vector<Report> reports;
    bool asking = false;
    int unasked = 0;
    // Reports made while another report was still running.
    int nested = 0;
    bool reporting = false;
    // Runs inside each add callback, after the report is recorded.
    std::function<void(clDevice*)> duringAdd;
    // Runs inside each remove callback.
    std::function<void(clDevice*)> duringRemove;

    static std::string Name(clDevice* device) {
        switch (device->Type()) {
        case DeviceType::Disk:
            return std::string("disk ") + (device->Path() ? device->Path() : "?");
        case DeviceType::Hid:
            return "hid " + std::to_string(static_cast<clHid*>(device)->VendorId());
        case DeviceType::UsbHostController:
            return "hci";
        case DeviceType::UsbHub:
            return "hub";
        case DeviceType::UsbDevice: {
            // The product id from the path: the descriptor is gone with the device.
            const char* path = device->Path() ? device->Path() : "";
            const char* pid = strstr(path, "PID_");
            return std::string("usb ") + (pid ? std::string(pid + 4, strnlen(pid + 4, 4)) : "?");
        }
        default:
            return "other";
        }
    }
    void Added(clDevice* device) {
        if (!asking)
            ++unasked;
        if (reporting)
            ++nested;
        reporting = true;
        reports.push_back({'+', device, Name(device)});
        if (duringAdd)
            duringAdd(device);
        device->CloseHandles();
        reporting = false;
    }
    void Removed(clDevice* device) {
        if (!asking)
            ++unasked;
        if (reporting)
            ++nested;
        reporting = true;
        reports.push_back({'-', device, Name(device)});
        if (duringRemove)
            duringRemove(device);
        device->CloseHandles();
        reporting = false;
    }
    // The reports as texts, only those whose name starts with the prefix;
    // cleared afterwards.
    std::vector<std::string> Take(const std::string& prefix = "") {
        std::vector<std::string> texts;
        for (const Report& report : reports)
            if (report.name.compare(0, prefix.size(), prefix) == 0)
                texts.push_back(report.sign + report.name);
        reports.clear();
        return texts;
    }
};

using Texts = std::vector<std::string>;

class MapFixture : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Install();
        vexo::sim::AddHidDll(machine);
        previousTimers = vcl::InstallTimers(&timers);
    }
    void TearDown() override {
        map.reset();
        vcl::InstallTimers(previousTimers);
        EXPECT_EQ(owner.unasked, 0) << "a report came outside ProcessChanges";
        EXPECT_EQ(owner.nested, 0) << "a report came inside another";
        vexo::sim::ReleaseParsedData();
    }

    // Makes the map, binds the owner and starts it; the start is asked for.
    bool Start() {
        map = std::make_unique<TclWinDiskMap>();
        map->OnAdd = TDeviceCallback(&owner, &MapOwner::Added);
        map->OnRemove = TDeviceCallback(&owner, &MapOwner::Removed);
        owner.asking = true;
        const bool started = map->StartMap();
        owner.asking = false;
        return started;
    }
    void Process() {
        owner.asking = true;
        map->ProcessChanges();
        owner.asking = false;
    }

    // Hardware.
    vexo::sim::SimUsbDeviceInfo& PlugBridge(int port, uint16_t productId = 0x2338) {
        return bus.PlugDevice(controller->rootHub, port, 0x152D, productId);
    }
    // An NT disk "USBSTOR#<name>" below the devnode.
    DEVINST PlugDisk(DEVINST parent, vexo::sim::SimNtDisk& disk, const std::string& name) {
        disk.storageBusType = BusTypeUsb;
        return machine.Plug(parent, "USBSTOR\\" + name, kDiskInterfaceClass,
                            "\\\\?\\USBSTOR#" + name, &disk);
    }

    // The map's lists.
    clDeviceList* Disks() { return ListOfType(map->Tree(), DeviceType::Disk); }
    clDeviceList* Hids() { return ListOfType(map->Tree(), DeviceType::Hid); }
    clDeviceList* Controllers() { return ListOfType(map->Tree(), DeviceType::UsbHostController); }
    // The present disk of the path ("USBSTOR#DISK1"), or null.
    clDisk* DiskAt(const std::string& path) {
        for (clDevice* d = Disks()->First(); d != nullptr; d = d->Next())
            if (!d->IsRemoved() && SameDeviceText(d->Path(), path.c_str()))
                return dynamic_cast<clDisk*>(d);
        return nullptr;
    }
    size_t Count(clDeviceList* list) {
        size_t n = 0;
        for (clDevice* d = list->First(); d != nullptr; d = d->Next())
            ++n;
        return n;
    }
    clUsbPort* RootPort(uint32_t number) {
        auto* hci = dynamic_cast<clUsbHci*>(Controllers()->First());
        return hci != nullptr && hci->RootHub() != nullptr ? hci->RootHub()->PortAt(number)
                                                           : nullptr;
    }

    // Broadcasts to the map's window.
    LRESULT Broadcast(WPARAM event, const void* record) {
        return SendMessageA(map->MessageWindow()->WindowHandle(), WM_DEVICECHANGE, event,
                            reinterpret_cast<LPARAM>(record));
    }
    LRESULT InterfaceEvent(WPARAM event, const GUID& interfaceClass, const std::string& name) {
        const size_t offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
        std::vector<char> bytes(offset + name.size() + 1, '\0');
        auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(bytes.data());
        record->dbcc_size = DWORD(bytes.size());
        record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        record->dbcc_classguid = interfaceClass;
        memcpy(record->dbcc_name, name.c_str(), name.size() + 1);
        return Broadcast(event, bytes.data());
    }
    // A disk's event by its path ("USBSTOR#DISK1"), in the lower case
    // Windows may use.
    LRESULT DiskEvent(WPARAM event, std::string path) {
        for (char& c : path)
            c = char(tolower((unsigned char)c));
        return InterfaceEvent(event, kDiskInterfaceClass, "\\\\?\\" + path);
    }
    LRESULT DevnodeEvent(WPARAM event, DEVINST devnode) {
        DEV_BROADCAST_DEVNODE record = {};
        record.dbcd_size = sizeof(record);
        record.dbcd_devicetype = DBT_DEVTYP_DEVNODE;
        record.dbcd_devnode = devnode;
        return Broadcast(event, &record);
    }
    LRESULT Power(WPARAM event) {
        return SendMessageA(map->MessageWindow()->WindowHandle(), WM_POWERBROADCAST, event, 0);
    }
    // One line per object of the USB tree: sign, kind, marks.
    std::vector<std::string> Picture() {
        std::vector<std::string> lines;
        for (clDevice* d = Controllers()->First(); d != nullptr; d = d->Next()) {
            lines.push_back(std::string(d->IsRemoved() ? "-" : "+") + "hci");
            if (auto* hci = dynamic_cast<clUsbHci*>(d); hci && hci->RootHub())
                HubPicture(hci->RootHub(), "  ", lines);
        }
        return lines;
    }
    static void HubPicture(clUsbHub* hub, const std::string& indent,
                           std::vector<std::string>& lines) {
        lines.push_back(indent + (hub->IsRemoved() ? "-" : "+") + "hub");
        for (clUsbPort* port = hub->FirstPort(); port != nullptr; port = port->NextPort()) {
            lines.push_back(indent + "  port " + std::to_string(port->PortNumber()) +
                            (port->Changed() ? "*" : ""));
            for (clDevice* child = port->First(); child != nullptr; child = child->Next()) {
                if (auto* below = dynamic_cast<clUsbHub*>(child))
                    HubPicture(below, indent + "    ", lines);
                else
                    lines.push_back(indent + "    " + (child->IsRemoved() ? "-" : "+") +
                                    MapOwner::Name(child));
            }
        }
    }

    // Lets whole 100 ms ticks of the window's timer pass.
    void Ticks(int count) { timers.Advance(unsigned(count) * 100); }

    vexo::sim::SimMachine machine;
    vexo::sim::SimUsbBus bus{machine};
    vexo::sim::SimUsbBus::Controller* controller = nullptr;
    vcl::TManualTimers timers;
    vcl::TimerService* previousTimers = nullptr;
    MapOwner owner;
    std::unique_ptr<TclWinDiskMap> map;
};
