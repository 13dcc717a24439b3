#include "sim/enclosure/SimEnclosure.h"

#include <ntddstor.h>

namespace vexo::sim {

namespace {

// {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
const GUID kDiskClass = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

std::string VolumePath(char letter) {
    return std::string("\\\\.\\") + letter + ":";
}

} // namespace

SimEnclosure::SimEnclosure(SimMachine& machine, const EnclosureSetup& setup)
    : machine_(machine), setup_(setup), bus_(machine), driver_(machine),
      disk_(std::make_unique<SimChipDisk>(setup.model)) {
    SimUsbBus::Controller& controller = bus_.AddHostController(0, setup_.controllerPorts);
    SimUsbDeviceInfo& bridge =
        bus_.PlugDevice(controller.rootHub, setup_.port, Chip().usbVendorId, Chip().usbProductId);
    bridge.manufacturer = "Vexo";
    bridge.product = "USB Enclosure";
    usbPath_ = bridge.path;
    usbDevnode_ = bridge.devnode;

    disk_->deviceNumber = setup_.diskNumber;
    disk_->storageBusType = BusTypeUsb;
    disk_->vendor = "VEXO";
    disk_->product = "ENCLOSURE DISK";
    disk_->SetInquiryTexts("VEXO", "ENCLOSURE DISK", "0107");
    const std::string name = "DISK&VEN_VEXO&PROD_ENCLOSURE#" + std::to_string(setup_.diskNumber);
    diskPath_ = "\\\\?\\USBSTOR#" + name + "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    diskDevnode_ =
        machine_.Plug(usbDevnode_, "USBSTOR\\" + name, kDiskClass, diskPath_, disk_.get());
    machine_.SetProperty(diskDevnode_, CM_DRP_FRIENDLYNAME, "VEXO ENCLOSURE DISK USB Device");

    if (setup_.driveLetter != 0) {
        // The volume lies on the chip disk: same number, same bus.
        volume_ = std::make_unique<SimNtDisk>();
        volume_->deviceNumber = setup_.diskNumber;
        volume_->storageBusType = BusTypeUsb;
        volume_->vendor = disk_->vendor;
        volume_->product = disk_->product;
        machine_.AddDevice(VolumePath(setup_.driveLetter), volume_.get(), diskDevnode_);
    }
}

SimEnclosure::~SimEnclosure() {
    if (volume_)
        machine_.Handles().RemoveDevice(VolumePath(setup_.driveLetter));
    if (fixedDisk_)
        for (char letter = 'B'; letter <= 'Z'; ++letter)
            if (machine_.Handles().DeviceAt(VolumePath(letter)) == fixedDisk_.get())
                machine_.Handles().RemoveDevice(VolumePath(letter));
    machine_.Handles().RemoveDevice(diskPath_);
}

bool SimEnclosure::Press(int pin) {
    if (pin < 1 || size_t(pin) > Chip().pins.size())
        return false;
    Chip().Press(size_t(pin - 1));
    return true;
}

bool SimEnclosure::Release(int pin) {
    if (pin < 1 || size_t(pin) > Chip().pins.size())
        return false;
    Chip().Release(size_t(pin - 1));
    return true;
}

void SimEnclosure::AddFixedVolumes(DWORD logicalDrives) {
    if (!fixedDisk_) {
        fixedDisk_ = std::make_unique<SimNtDisk>();
        fixedDisk_->deviceNumber = 0;
        fixedDisk_->storageBusType = BusTypeAta;
    }
    for (int i = 1; i < 26; ++i) {
        const char letter = char('A' + i);
        if (!(logicalDrives & (DWORD(1) << i)) || letter == setup_.driveLetter)
            continue;
        machine_.AddDevice(VolumePath(letter), fixedDisk_.get());
    }
}

} // namespace vexo::sim
