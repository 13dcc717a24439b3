// Enclosures on a simulated NT machine, as the monitor and the backup program
// meet them. SimEnclosures holds what the machine has once: the VexoDevi
// driver and a USB host controller with its root hub, one port per enclosure.
// Each SimEnclosure is the bridge's USB device on its port, the chip disk on
// the disk interface class below that device with its device number, and the
// enclosure's volume at a drive letter, which the driver opens and which
// answers with the disk's number and the USB storage bus type.
//
// An enclosure can be plugged in and out: its devnodes, interfaces and paths
// appear and go, and every window registered for the USB device or disk
// interface class hears of it as on Windows. The other drive letters of the
// machine can be given volumes of a fixed disk, so that every drive the
// backup program asks about through the driver answers.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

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
    bool attached = true; // plugged in when made
};

// The volume of an enclosure. While `present` is set and answers false, opens
// fail as for a drive letter that does not exist.
class SimEnclosureVolume : public SimNtDisk {
public:
    explicit SimEnclosureVolume(SimMachine& machine) : machine_(machine) {}
    std::function<bool()> present;
    bool Open(DWORD access, DWORD share) override;

private:
    SimMachine& machine_;
};

class SimEnclosure {
public:
    // Builds the enclosure on a port of the hub; plugged in when the setup says so.
    SimEnclosure(SimUsbBus& bus, SimUsbHub& hub, int port, const EnclosureSetup& setup);
    ~SimEnclosure();
    SimEnclosure(const SimEnclosure&) = delete;
    SimEnclosure& operator=(const SimEnclosure&) = delete;

    SimChipDisk& Disk() { return *disk_; }
    SimBridgeChip& Chip() { return disk_->chip; }
    SimEnclosureVolume* Volume() { return volume_.get(); }
    const EnclosureSetup& Setup() const { return setup_; }
    // Paths and devnodes of the parts while plugged in, as the interface
    // classes list them; a new plug gives new devnodes and paths.
    const std::string& UsbPath() const { return usbPath_; }
    const std::string& DiskPath() const { return diskPath_; }
    DEVINST UsbDevnode() const { return usbDevnode_; }
    DEVINST DiskDevnode() const { return diskDevnode_; }

    // Plugging in: the USB device, then the disk below it, each announced to
    // the windows registered for its class; the volume opens again. A removal
    // still to be announced is announced first.
    // Unplugging comes in the order of a surprise removal on Windows. Pull:
    // the enclosure stops answering at once; the volume no longer opens, the
    // USB device and the disk leave the port and the device tree, so that
    // every handle opened on them fails and the chip is read no more (its
    // buttons let go unseen). AnnounceRemoval, a moment later: the removals
    // of the disk and the USB device reach the registered windows, disk
    // first. Each does nothing when there is nothing left for it to do.
    void Attach();
    void Pull();
    void AnnounceRemoval();
    bool Attached() const { return attached_; }
    bool RemovalPending() const { return removalPending_; }

    // Buttons by pin, counted from 1; false for a pin the chip does not have.
    bool Press(int pin);
    bool Click(int pin); // pressed until the chip's next read of its buttons
    bool Release(int pin);

private:
    SimMachine& Machine() { return bus_.Machine(); }
    std::string VolumePath() const;

    SimUsbBus& bus_;
    SimUsbHub& hub_;
    int port_;
    EnclosureSetup setup_;
    std::unique_ptr<SimChipDisk> disk_;
    std::unique_ptr<SimEnclosureVolume> volume_;
    std::string usbPath_, diskPath_;
    DEVINST usbDevnode_ = 0, diskDevnode_ = 0;
    bool attached_ = false;
    bool removalPending_ = false;
    GUID usbClass_ = {}; // the USB device's interface class, for its removal
};

class SimEnclosures {
public:
    // The driver, a host controller with a port for each setup, and the
    // enclosures on ports 1, 2 ... in the order given. The machine must
    // outlive this object.
    SimEnclosures(SimMachine& machine, const std::vector<EnclosureSetup>& setups);
    ~SimEnclosures();
    SimEnclosures(const SimEnclosures&) = delete;
    SimEnclosures& operator=(const SimEnclosures&) = delete;

    size_t Count() const { return enclosures_.size(); }
    // Enclosures counted from 0.
    SimEnclosure& At(size_t index) { return *enclosures_.at(index); }
    SimVexoDevi& Driver() { return driver_; }

    // Gives every drive of the mask, other than the enclosures' own and A:, a
    // volume on a fixed ATA disk numbered 0.
    void AddFixedVolumes(DWORD logicalDrives);

private:
    SimMachine& machine_;
    SimVexoDevi driver_;
    SimUsbBus bus_;
    std::vector<std::unique_ptr<SimEnclosure>> enclosures_;
    std::unique_ptr<SimNtDisk> fixedDisk_;
};

} // namespace vexo::sim
