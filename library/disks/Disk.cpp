/*
 * Supplies the default behaviour of disks: block calls pass to the sector calls, which fail until
 * a derived class overrides them. A disk owns its SCSI transport and ATA helper but merely points
 * at its USB device, so that link has to be dropped before the USB device goes away. For a Windows
 * disk, attaching sets the link when its devnode lies below the USB device's; detaching clears it
 * and marks the disk removed. The idle tick drives SMART polling through the ATA helper.
 */
#include "library/disks/Disk.h"

#include <cstdint>

#include "library/disks/Ata.h"
#include "library/disks/Scsi.h"
#include "library/objects/ConfigManager.h"
#include "library/util/TextHelpers.h"

// clStorage

clStorage::clStorage() = default;

clStorage::~clStorage() = default;

uint32_t clStorage::BytesPerSector() {
    return 0;
}

uint64_t clStorage::SectorCount() {
    return 0;
}

bool clStorage::ReadBlocks(uint64_t, void*, uint32_t) {
    return false;
}

bool clStorage::WriteBlocks(uint64_t, const void*, uint32_t) {
    return false;
}

// clDisk

clDisk::clDisk()
    : usbDevice(nullptr), scsiTransport(nullptr), ataHelper(nullptr), sectorCount(0),
      busType(BusType::None), removable(0), cylinders(0), tracksPerCylinder(0), sectorsPerTrack(0),
      bytesPerSector(0) {
    type = DeviceType::Disk;
}

clDisk::~clDisk() {
    DeleteScsiTransport();
    DeleteAtaHelper();
}

uint32_t clDisk::BytesPerSector() {
    return 512;
}

uint64_t clDisk::SectorCount() {
    return sectorCount;
}

bool clDisk::ReadBlocks(uint64_t lba, void* buffer, uint32_t count) {
    return ReadSectors(lba, buffer, count);
}

bool clDisk::WriteBlocks(uint64_t lba, const void* buffer, uint32_t count) {
    return WriteSectors(lba, buffer, count);
}

void clDisk::RefreshMedia() {}

clDevice* clDisk::UsbDevice() {
    return usbDevice;
}

clScsi* clDisk::ScsiTransport() {
    return scsiTransport;
}

clAta* clDisk::AtaHelper() {
    return ataHelper;
}

bool clDisk::VerifySectors(uint64_t, uint32_t) {
    return false;
}

bool clDisk::ReadSectors(uint64_t, void*, uint32_t) {
    return false;
}

bool clDisk::WriteSectors(uint64_t, const void*, uint32_t) {
    return false;
}

// Goes through the virtual WriteBlocks, so a class that overrides WriteSectors gets zeroing as
// well. With count 100 and 512-byte sectors, one 32768-byte buffer serves a run of 64 and a run of
// 36. A failed run ends the call, and the runs before it stay written.
bool clDisk::ZeroSectors(uint64_t lba, uint32_t count) {
    if (count == 0)
        return true;
    const uint64_t sectorSize = BytesPerSector();
    if (sectorSize == 0)
        return false;
    uint32_t chunk = count < ZeroChunkSectors ? count : ZeroChunkSectors;
    void* buffer = nullptr;
    // Under memory pressure the run shrinks by one sector per try; the call gives up only when not
    // even one sector can be allocated.
    for (; chunk > 0; --chunk) {
        // A buffer size that does not fit the allocator is refused, not cut short.
        const uint64_t size = chunk * sectorSize;
        if (size > INT32_MAX)
            continue;
        buffer = AllocZeroed(static_cast<int32_t>(size));
        if (buffer != nullptr)
            break;
    }
    if (buffer == nullptr)
        return false;
    uint32_t left = count;
    while (left > 0) {
        const uint32_t run = left < chunk ? left : chunk;
        if (!WriteBlocks(lba, buffer, run)) {
            FreeBlock(buffer);
            return false;
        }
        lba += run;
        left -= run;
    }
    FreeBlock(buffer);
    return true;
}

// Reads the device's type, so the pointer must still refer to a live object.
bool clDisk::IsLinkedUsbDevice(const clDevice* device) const {
    return device != nullptr && device->Type() == DeviceType::UsbDevice && device == usbDevice;
}

void clDisk::OnIdle() {
    if (ataHelper == nullptr || ataHelper->SmartTable() == nullptr)
        return;
    ataHelper->SmartTable()->Poll();
    // Closes the handles whether or not the poll refreshed the table.
    CloseHandles();
}

bool clDisk::DetachFromParent(clDevice* parent) {
    if (!IsLinkedUsbDevice(parent))
        return false;
    usbDevice = nullptr;
    SetRemoved(1);
    return true;
}

// Unlike a detach, this keeps the link and the disk stays in use; only its handles are closed.
bool clDisk::ReleaseForParent(clDevice* parent) {
    if (!IsLinkedUsbDevice(parent))
        return false;
    CloseHandles();
    return true;
}

// Compares pointers without touching the device, so it also works while that device is being
// destroyed.
void clDisk::ForgetDevice(clDevice* device) {
    if (device != nullptr && device == usbDevice)
        usbDevice = nullptr;
}

void clDisk::DeleteScsiTransport() {
    delete scsiTransport;
    scsiTransport = nullptr;
}

void clDisk::DeleteAtaHelper() {
    delete ataHelper;
    ataHelper = nullptr;
}

// Without the equality test, setting the current transport again would delete it and then store
// the dangling pointer.
void clDisk::SetScsiTransport(clScsi* transport) {
    if (transport == scsiTransport)
        return;
    DeleteScsiTransport();
    scsiTransport = transport;
}

void clDisk::SetAtaHelper(clAta* helper) {
    if (helper == ataHelper)
        return;
    DeleteAtaHelper();
    ataHelper = helper;
}

bool clDisk::InitAtaHelper() {
    if (ataHelper == nullptr)
        return false;
    // The owner comes first because the NT helpers reach the drive through their owner's control
    // handle.
    ataHelper->SetOwner(this);
    if (ataHelper->IdentifyDevice())
        return true;
    DeleteAtaHelper();
    return false;
}

// Whole cylinders only: 16,065,000 sectors at 63 per track and 255 tracks give 1000. Unknown
// geometry (zero) yields 0 instead of a division by zero.
uint32_t clDisk::CylindersFromCapacity() const {
    if (sectorsPerTrack == 0 || tracksPerCylinder == 0)
        return 0;
    return static_cast<uint32_t>(sectorCount / sectorsPerTrack / tracksPerCylinder);
}

// clWinDisk

clWinDisk::clWinDisk() = default;

clWinDisk::~clWinDisk() = default;

// A disk that already has a USB device answers false, which also keeps AttachToParent from
// replacing an existing link.
bool clWinDisk::IsBelowDevice(clDevice* device) {
    if (usbDevice != nullptr || devinst == 0 || device == nullptr)
        return false;
    return IsDescendant(device->Devinst(), devinst);
}

const char* clWinDisk::VendorId() {
    return nullptr;
}

const char* clWinDisk::ProductId() {
    return nullptr;
}

const char* clWinDisk::ProductRevision() {
    return nullptr;
}

const char* clWinDisk::VendorProduct() {
    return nullptr;
}

// A stored description wins, then the devnode's friendly name, then VendorProduct, which is null
// unless a derived class supplies it.
const char* clWinDisk::Description() {
    if (description != nullptr)
        return description;
    if (devinst != 0) {
        if (char* name = FriendlyNameOf(devinst)) {
            SetDescription(name);
            return description;
        }
    }
    return VendorProduct();
}

const char* clWinDisk::DriverKey() {
    if (driverKey == nullptr && devinst != 0)
        SetDriverKey(DriverKeyOf(devinst));
    return driverKey;
}

bool clWinDisk::AttachToParent(clDevice* parent) {
    if (parent == nullptr || parent->Type() != DeviceType::UsbDevice || !IsBelowDevice(parent))
        return false;
    usbDevice = parent;
    busType = BusType::Usb;
    reported = 0;
    return true;
}

// clDiskList

clDiskList::clDiskList() {
    listType = DeviceType::Disk;
}

clDiskList::~clDiskList() = default;

const char* clDiskList::Name() const {
    return "Disk List";
}
