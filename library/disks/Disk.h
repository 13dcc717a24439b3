// One shape for every disk: block access (clStorage), what the monitor needs
// of a disk with its command channels and sector operations (clDisk), what a
// Windows disk learns from the system and its link to the USB device above it
// (clWinDisk), and the list type of disks (clDiskList).
#pragma once

#include <cstdint>

#include "library/objects/Device.h"

class clScsi;
class clAta;

// The library's bus codes of a disk. Not the Windows storage bus type, whose
// numbers differ (USB is 7 there).
namespace BusType {
constexpr int32_t None = 0;
constexpr int32_t Scsi = 1;
constexpr int32_t Ata = 2;
constexpr int32_t Usb = 3;
constexpr int32_t Raid = 4;
constexpr int32_t Ieee1394 = 5;
} // namespace BusType

class clStorage : public clDevice {
public:
    clStorage();
    ~clStorage() override;

    virtual uint32_t BytesPerSector();
    virtual uint64_t SectorCount();
    virtual bool ReadBlocks(uint64_t lba, void* buffer, uint32_t count);
    virtual bool WriteBlocks(uint64_t lba, const void* buffer, uint32_t count);
};

class clDisk : public clStorage {
public:
    // Largest run ZeroSectors writes at once.
    static constexpr uint32_t ZeroChunkSectors = 64;

    clDisk();
    // Deletes the SCSI transport, then the ATA command object.
    ~clDisk() override;

    uint32_t BytesPerSector() override;
    uint64_t SectorCount() override;
    bool ReadBlocks(uint64_t lba, void* buffer, uint32_t count) override;
    bool WriteBlocks(uint64_t lba, const void* buffer, uint32_t count) override;

    virtual void RefreshMedia();
    virtual clDevice* UsbDevice();
    virtual clScsi* ScsiTransport();
    virtual clAta* AtaHelper();
    virtual bool VerifySectors(uint64_t lba, uint32_t count);
    virtual bool ReadSectors(uint64_t lba, void* buffer, uint32_t count);
    virtual bool WriteSectors(uint64_t lba, const void* buffer, uint32_t count);
    // Writes count zero sectors from lba in runs of at most 64 sectors.
    virtual bool ZeroSectors(uint64_t lba, uint32_t count);

    // Polls the ATA helper's SMART table, if there is one, then closes handles.
    void OnIdle() override;
    bool DetachFromParent(clDevice* parent) override;
    bool ReleaseForParent(clDevice* parent) override;
    void ForgetDevice(clDevice* device) override;

    void DeleteScsiTransport();
    void DeleteAtaHelper();
    // The ATA helper must answer IDENTIFY DEVICE, or it is deleted.
    bool InitAtaHelper();
    uint32_t CylindersFromCapacity() const;

    // The disk takes ownership; a previous object is deleted.
    void SetScsiTransport(clScsi* transport);
    void SetAtaHelper(clAta* helper);

    int32_t Bus() const { return busType; }
    uint8_t Removable() const { return removable; }
    uint32_t Cylinders() const { return cylinders; }
    uint32_t TracksPerCylinder() const { return tracksPerCylinder; }
    uint32_t SectorsPerTrack() const { return sectorsPerTrack; }
    uint16_t GeometryBytesPerSector() const { return bytesPerSector; }

protected:
    // Linked when the device is a USB device (type 6) and the same object.
    bool IsLinkedUsbDevice(const clDevice* device) const;

    clDevice* usbDevice;
    clScsi* scsiTransport;
    clAta* ataHelper;
    uint64_t sectorCount;
    int32_t busType;
    uint8_t removable;
    uint32_t cylinders;
    uint32_t tracksPerCylinder;
    uint32_t sectorsPerTrack;
    uint16_t bytesPerSector;
};

class clWinDisk : public clDisk {
public:
    clWinDisk();
    ~clWinDisk() override;

    // Whether this disk's devnode lies below the USB device's devnode.
    virtual bool IsBelowDevice(clDevice* usbDevice);
    virtual const char* VendorId();
    virtual const char* ProductId();
    virtual const char* ProductRevision();
    virtual const char* VendorProduct();

    const char* Description() override;
    const char* DriverKey() override;
    // Links the disk to the USB device above it, takes bus type USB and has
    // the disk reported again.
    bool AttachToParent(clDevice* parent) override;
};

class clDiskList : public clDeviceList {
public:
    clDiskList();
    ~clDiskList() override;
    const char* Name() const override;
};
