// Disks as the device-change map reports them, for the chip-disk list and
// the controller: a library disk with a bus type and a link to its USB device,
// in front of a simulated bridge chip reached by pass-through.
#pragma once

#include <windows.h>

#include <array>
#include <string>

#include "library/disks/Disk.h"
#include "library/usb/UsbTree.h"
#include "sim/SimMachine.h"
#include "sim/chips/SimBridgeChip.h"
#include "tests/monitor/chips/ChipBench.h"

// A USB device whose descriptor a test sets.
class BenchUsbDevice : public clUsbDevice {
public:
    explicit BenchUsbDevice(const vexo::sim::SimBridgeChip& chip)
        : descriptor(chip.DeviceDescriptor()) {}
    const uint8_t* DeviceDescriptor() override { return descriptor.data(); }
    std::array<uint8_t, 18> descriptor;
};

// A disk of the device tree as the map reports it: bus type, link to its USB
// device, and a count of the handle closes asked of it.
class BenchDisk : public clDisk {
public:
    void SetBus(int32_t bus) { busType = bus; }
    void LinkUsb(clDevice* device) { usbDevice = device; }
    void CloseHandles() override {
        ++closes;
        clDisk::CloseHandles();
    }
    int closes = 0;
};

// A USB disk behind a simulated bridge chip, reached by pass-through.
struct UsbChipDisk {
    explicit UsbChipDisk(vexo::sim::SimMachine& machine, vexo::sim::BridgeModel model,
                         const std::string& path)
        : sim(model), usb(sim.chip) {
        machine.AddDevice(path, &sim);
        HANDLE handle = machine.CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                            OPEN_EXISTING, 0, nullptr);
        disk.SetScsiTransport(new HandleScsi(handle));
        disk.SetBus(BusType::Usb);
        disk.LinkUsb(&usb);
        disk.SetNumber(3);
    }
    // Identifiers of a USB device of another make.
    void OtherIds() {
        usb.descriptor[8] = 0x34;
        usb.descriptor[9] = 0x12;
    }
    vexo::sim::SimChipDisk sim;
    BenchUsbDevice usb;
    BenchDisk disk;
};
