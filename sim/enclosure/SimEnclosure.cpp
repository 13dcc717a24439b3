/*
 * Models USB enclosures on a simulated machine: a bridge device on a hub port, a chip disk below
 * it and, when a drive letter is set, a volume on that disk. Attach builds this chain from the
 * bridge down and stores the paths and devnodes. Pull takes it apart silently, and AnnounceRemoval
 * later sends the notices from the stored class and paths. SimEnclosures puts the enclosures on
 * one controller and can back other drive letters with one shared fixed disk.
 */
#include "sim/enclosure/SimEnclosure.h"

#include <dbt.h>
#include <ntddstor.h>

namespace vexo::sim {

namespace {

// {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
const GUID kDiskClass = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

// 'E' gives \\.\E:, the key under which a volume is both added and removed.
std::string VolumePathOf(char letter) {
    return std::string("\\\\.\\") + letter + ":";
}

} // namespace

bool SimEnclosureVolume::Open(DWORD access, DWORD share) {
    // With no `present` function set, the volume opens unconditionally.
    if (present && !present()) {
        machine_.SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    return SimNtDisk::Open(access, share);
}

SimEnclosure::SimEnclosure(SimUsbBus& bus, SimUsbHub& hub, int port, const EnclosureSetup& setup)
    : bus_(bus), hub_(hub), port_(port), setup_(setup),
      disk_(std::make_unique<SimChipDisk>(setup.model)) {
    disk_->deviceNumber = setup_.diskNumber;
    disk_->storageBusType = BusTypeUsb;
    disk_->vendor = "VEXO";
    disk_->product = "ENCLOSURE DISK";
    disk_->SetInquiryTexts("VEXO", "ENCLOSURE DISK", "0107");
    const std::string name = "DISK&VEN_VEXO&PROD_ENCLOSURE#" + std::to_string(setup_.diskNumber);
    // Set once and kept across plugs, unlike usbPath_; the GUID text must match kDiskClass.
    diskPath_ = "\\\\?\\USBSTOR#" + name + "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    if (setup_.driveLetter != 0) {
        // The volume lies on the chip disk: same number, same bus.
        volume_ = std::make_unique<SimEnclosureVolume>(bus_.Machine());
        volume_->deviceNumber = setup_.diskNumber;
        volume_->storageBusType = BusTypeUsb;
        volume_->vendor = disk_->vendor;
        volume_->product = disk_->product;
    }
    if (setup_.attached)
        Attach();
}

// The machine holds raw pointers to the disk and volume, so their paths are withdrawn before the
// members are destroyed. No removal is announced here.
SimEnclosure::~SimEnclosure() {
    if (volume_)
        Machine().Handles().RemoveDevice(VolumePath());
    Machine().Handles().RemoveDevice(diskPath_);
}

std::string SimEnclosure::VolumePath() const {
    return VolumePathOf(setup_.driveLetter);
}

void SimEnclosure::Attach() {
    if (attached_)
        return;
    // Must precede the new plug: the pending notice carries the old usbPath_, which is overwritten
    // below.
    AnnounceRemoval();
    attached_ = true;
    SimUsbDeviceInfo& bridge =
        bus_.PlugDevice(&hub_, port_, Chip().usbVendorId, Chip().usbProductId);
    bridge.manufacturer = "Vexo";
    bridge.product = "USB Enclosure";
    usbPath_ = bridge.path;
    usbDevnode_ = bridge.devnode;
    Machine().NotifyInterface(DBT_DEVICEARRIVAL, *bridge.interfaceClass, usbPath_);

    const std::string id =
        "USBSTOR\\DISK&VEN_VEXO&PROD_ENCLOSURE#" + std::to_string(setup_.diskNumber);
    diskDevnode_ = Machine().Plug(usbDevnode_, id, kDiskClass, diskPath_, disk_.get());
    Machine().SetProperty(diskDevnode_, CM_DRP_FRIENDLYNAME, "VEXO ENCLOSURE DISK USB Device");
    Machine().NotifyInterface(DBT_DEVICEARRIVAL, kDiskClass, diskPath_);

    if (volume_)
        Machine().AddDevice(VolumePath(), volume_.get(), diskDevnode_);
}

void SimEnclosure::Pull() {
    if (!attached_)
        return;
    attached_ = false;
    if (volume_)
        Machine().Handles().RemoveDevice(VolumePath());
    // Copied before Unplug, while the port still has its device; AnnounceRemoval needs it
    // afterwards.
    usbClass_ = *hub_.DeviceOn(port_)->interfaceClass;
    bus_.Unplug(&hub_, port_);
    usbDevnode_ = diskDevnode_ = 0;
    // Nothing reaches the chip any more.
    Chip().ReleaseAll();
    removalPending_ = true;
}

void SimEnclosure::AnnounceRemoval() {
    if (!removalPending_)
        return;
    // Cleared first, so a call made during the notices finds nothing pending.
    removalPending_ = false;
    Machine().NotifyInterface(DBT_DEVICEREMOVECOMPLETE, kDiskClass, diskPath_);
    Machine().NotifyInterface(DBT_DEVICEREMOVECOMPLETE, usbClass_, usbPath_);
}

bool SimEnclosure::Press(int pin) {
    // Pin 1 is index 0. Testing for values below 1 first keeps negatives out of the unsigned cast.
    if (pin < 1 || size_t(pin) > Chip().pins.size())
        return false;
    Chip().Press(size_t(pin - 1));
    return true;
}

bool SimEnclosure::Click(int pin) {
    if (pin < 1 || size_t(pin) > Chip().pins.size())
        return false;
    Chip().Click(size_t(pin - 1));
    return true;
}

bool SimEnclosure::Release(int pin) {
    if (pin < 1 || size_t(pin) > Chip().pins.size())
        return false;
    Chip().Release(size_t(pin - 1));
    return true;
}

SimEnclosures::SimEnclosures(SimMachine& machine, const std::vector<EnclosureSetup>& setups)
    : machine_(machine), driver_(machine), bus_(machine) {
    // At least two ports: one setup gives 2, three give 3.
    const int ports = setups.size() < 2 ? 2 : int(setups.size());
    SimUsbBus::Controller& controller = bus_.AddHostController(0, ports);
    for (size_t i = 0; i < setups.size(); ++i)
        enclosures_.push_back(
            std::make_unique<SimEnclosure>(bus_, *controller.rootHub, int(i + 1), setups[i]));
}

SimEnclosures::~SimEnclosures() {
    if (fixedDisk_)
        for (char letter = 'B'; letter <= 'Z'; ++letter)
            if (machine_.Handles().DeviceAt(VolumePathOf(letter)) == fixedDisk_.get())
                machine_.Handles().RemoveDevice(VolumePathOf(letter));
}

void SimEnclosures::AddFixedVolumes(DWORD logicalDrives) {
    if (!fixedDisk_) {
        fixedDisk_ = std::make_unique<SimNtDisk>();
        fixedDisk_->deviceNumber = 0;
        fixedDisk_->storageBusType = BusTypeAta;
    }
    for (int i = 1; i < 26; ++i) {
        const char letter = char('A' + i);
        bool own = false;
        for (const auto& enclosure : enclosures_)
            own = own || enclosure->Setup().driveLetter == letter;
        // Mask 0x1C means C:, D: and E:; with an enclosure set to E:, only C: and D: are added,
        // even while it is unplugged.
        if ((logicalDrives & (DWORD(1) << i)) && !own)
            machine_.AddDevice(VolumePathOf(letter), fixedDisk_.get());
    }
}

} // namespace vexo::sim
