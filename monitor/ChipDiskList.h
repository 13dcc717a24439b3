// The chip disks of the monitor: one for every attached disk behind a
// supported bridge chip. The list decides for each disk the device-change map
// reports whether it gets a chip disk and of which class, and it carries the
// press state the controller's poll works on. It lies outside the device tree.
#pragma once

#include <cstdint>

#include "library/disks/FunctionDisk.h"

class clChipDisk;

class clChipDiskList : public clFunctionDiskList {
public:
    clChipDiskList();
    ~clChipDiskList() override;

    // Clears the press when the chip disk is the pressed one, then unlinks
    // and deletes it.
    void Remove(clDevice* device) override;
    // Makes, appends and configures the chip disk of a supported disk; null
    // for any other device and for a device that already has one. The
    // device's handles are closed in every case.
    clFunctionDisk* AddDevice(clDevice* device) override;

    virtual clChipDisk* CreateScsiChipDisk(clDevice* disk);
    virtual clChipDisk* CreateAtaChipDisk(clDevice* disk);
    virtual void LoadChipDiskIni(clChipDisk* chip);
    // LoadChipDiskIni, then the chip disk's ApplyButtonMap.
    virtual void ConfigureChipDisk(clChipDisk* chip);
    // By the disk's bus type: ATA or USB; null for any other.
    virtual clChipDisk* CreateChipDisk(clDevice* disk);

    // Reads the chip disks in order and takes the first one showing a button
    // as the pressed disk; closes the handles of those showing none. The
    // reading, or 0.
    uint16_t FindPressed();
    // Ends the press; every chip disk gets AfterButtonRead, then closes its handles.
    void ResetPress();

    clChipDisk* PressedDisk() const { return pressedDisk; }
    uint16_t PressedBits() const { return pressedBits; }
    void SetPressedDisk(clChipDisk* chip) { pressedDisk = chip; }
    void SetPressedBits(uint16_t bits) { pressedBits = bits; }

private:
    clChipDisk* pressedDisk;
    uint16_t pressedBits;
};

// The selection rules of the Norvane bridge family.
class clNorvaneChipDiskList : public clChipDiskList {
public:
    static constexpr uint16_t UsbVendorNorvane = 0x152D;

    clNorvaneChipDiskList();
    ~clNorvaneChipDiskList() override;

    clChipDisk* CreateScsiChipDisk(clDevice* disk) override;
    clChipDisk* CreateAtaChipDisk(clDevice* disk) override;
    // The chip's INI file beside the program.
    void LoadChipDiskIni(clChipDisk* chip) override;

    // By the USB identifiers of a USB device; false for any other device.
    bool IsQk20336Usb(clDevice* usbDevice);
    bool IsQk20338Usb(clDevice* usbDevice);
};
