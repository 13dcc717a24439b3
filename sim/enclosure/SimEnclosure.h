// A whole enclosure on a simulated NT machine, as the monitor and the backup
// program meet it: a USB host controller with its root hub, the bridge's USB
// device on a port, the chip disk on the disk interface class below that
// device with its device number, the VexoDevi driver, and the enclosure's
// volume at a drive letter, which the driver opens and which answers with the
// disk's number and the USB storage bus type. The other drive letters of the
// machine can be given volumes of a fixed disk, so that every drive the
// backup program asks about through the driver answers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "sim/SimMachine.h"
#include "sim/SimVexoDevi.h"
#include "sim/chips/SimBridgeChip.h"
#include "sim/disks/SimNtDisk.h"
#include "sim/usb/SimUsb.h"

namespace vexo::sim {

struct EnclosureSetup {
    BridgeModel model = BridgeModel::Qk20336; // USB product id 0x2336 (0x2338 for the QK20338)
    uint32_t diskNumber = 2;
    char driveLetter = 0; // the enclosure's volume; 0 for none
    int controllerPorts = 2;
    int port = 1;
};

class SimEnclosure {
public:
    // Builds the enclosure into the machine (which must outlive it), plugged in.
    SimEnclosure(SimMachine& machine, const EnclosureSetup& setup);
    ~SimEnclosure();
    SimEnclosure(const SimEnclosure&) = delete;
    SimEnclosure& operator=(const SimEnclosure&) = delete;

    SimChipDisk& Disk() { return *disk_; }
    SimBridgeChip& Chip() { return disk_->chip; }
    SimVexoDevi& Driver() { return driver_; }
    const EnclosureSetup& Setup() const { return setup_; }
    // Paths of the parts, as the interface classes list them.
    const std::string& UsbPath() const { return usbPath_; }
    const std::string& DiskPath() const { return diskPath_; }
    DEVINST UsbDevnode() const { return usbDevnode_; }
    DEVINST DiskDevnode() const { return diskDevnode_; }

    // Buttons by pin, counted from 1; false for a pin the chip does not have.
    bool Press(int pin);
    bool Release(int pin);

    // Gives every drive of the mask, other than the enclosure's own and A:, a
    // volume on a fixed ATA disk numbered 0.
    void AddFixedVolumes(DWORD logicalDrives);

private:
    SimMachine& machine_;
    EnclosureSetup setup_;
    SimUsbBus bus_;
    SimVexoDevi driver_;
    std::unique_ptr<SimChipDisk> disk_;
    std::unique_ptr<SimNtDisk> volume_;
    std::unique_ptr<SimNtDisk> fixedDisk_;
    std::string usbPath_, diskPath_;
    DEVINST usbDevnode_ = 0, diskDevnode_ = 0;
};

} // namespace vexo::sim
