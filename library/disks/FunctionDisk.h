// A disk object that adds a function to a disk of the device tree without
// being part of the tree: it wraps the underlying disk, forwards what belongs
// to the device and copies the facts it needs. Its list owns such objects.
#pragma once

#include "library/disks/Disk.h"

class clFunctionDisk : public clDisk {
public:
    clFunctionDisk();
    // Closes the underlying device's handles; the underlying device lives on.
    ~clFunctionDisk() override;

    const char* Path() override;
    const char* Description() override;
    void CloseHandles() override;
    // Copies number, bus type, devinst, removable flag and sector count from
    // the underlying disk.
    void ReadInfo() override;
    clDevice* UsbDevice() override;
    // The function disk's own objects first, else the underlying disk's.
    clScsi* ScsiTransport() override;
    clAta* AtaHelper() override;
    // No sector transfer goes through a function disk.
    bool ReadSectors(uint64_t lba, void* buffer, uint32_t count) override;
    bool WriteSectors(uint64_t lba, const void* buffer, uint32_t count) override;
    // Drops the link to a device that is about to be deleted.
    void ForgetDevice(clDevice* device) override;

    clDevice* UnderlyingDevice() const { return underlying; }
    void SetUnderlyingDevice(clDevice* device) { underlying = device; }

private:
    clDisk* UnderlyingDisk() const;

    clDevice* underlying;
};

class clFunctionDiskList : public clDiskList {
public:
    clFunctionDiskList();
    ~clFunctionDiskList() override;

    // Makes the function disk for a device of the device tree; none here.
    virtual clFunctionDisk* AddDevice(clDevice* device);
    // The first function disk wrapping the device, removed or not.
    clFunctionDisk* FindByDevice(const clDevice* device) const;
};
