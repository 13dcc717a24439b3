// Disks of the NT family: each present interface of the disk interface class,
// opened by its path or, once that is refused, through the VexoDevi driver.
// A disk reads its number, capacity, bus type, texts and geometry once and
// holds no handle between operations. Its SCSI transport sends on the disk's
// control handle.
#pragma once

#include <windows.h>
#include <dbt.h>

#include <cstdint>

#include "library/disks/Disk.h"
#include "library/disks/Scsi.h"

// {53F56307-B6BF-11D0-94F2-00A0C91EFB8B}
extern const GUID kDiskInterfaceClass;

class clNtDisk : public clWinDisk {
public:
    clNtDisk();
    // Closes the handles and frees the descriptor; the base deletes the
    // transport and the ATA helper.
    ~clNtDisk() override;

    // Opens on demand: by path until that fails once, then through the driver.
    bool Open();
    // Open, then the handle for control codes (invalid when the disk cannot
    // be opened).
    HANDLE ControlHandle();
    void ReadNumber();
    // Capacity from READ CAPACITY(10) of the transport: last block + 1.
    void ReadSectorCount();
    // Removable flag, bus type, texts and the ATA helper for SCSI and ATA buses.
    void ReadBusType();
    bool ReadGeometry();

    void CloseHandles() override;
    void ReadInfo() override;
    void RefreshNumber() override;
    void CheckPresence() override;
    void RefreshMedia() override;
    bool ReadSectors(uint64_t lba, void* buffer, uint32_t count) override;
    bool WriteSectors(uint64_t lba, const void* buffer, uint32_t count) override;
    bool VerifySectors(uint64_t lba, uint32_t count) override;
    const char* VendorId() override;
    const char* ProductId() override;
    const char* ProductRevision() override;
    const char* VendorProduct() override;

    bool UsesDriver() const { return useDriver != 0; }
    HANDLE FileHandle() const { return fileHandle; }
    const uint8_t* StorageDescriptor() const { return storageDescriptor; }

private:
    uint8_t useDriver;
    HANDLE fileHandle;
    HANDLE controlHandle;
    uint8_t* storageDescriptor;
};

class clNtDiskScsi : public clNtScsi {
public:
    // The owner disk's control handle; invalid without an owner disk.
    HANDLE DeviceHandle() override;
};

class clNtDiskList : public clDiskList {
public:
    clNtDiskList();
    // Unregisters the notification; the base deletes the disks.
    ~clNtDiskList() override;

    clVexoObject* CreateChild() override;
    void Enumerate() override;
    void ListReserved() override;
    // Device-interface notifications of the disk class on the window.
    void RegisterNotification(HWND window);

    HDEVNOTIFY NotificationHandle() const { return notification; }

private:
    HDEVNOTIFY notification;
};
