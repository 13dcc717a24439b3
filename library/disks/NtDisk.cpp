/*
 * Opens a disk on demand, reads its identity and capacity, and moves sectors through it. Open
 * fills two handles: fileHandle carries reads and writes, controlHandle carries control codes; on
 * the direct path they are one and the same. ReadInfo runs the whole sequence, in which the
 * transport must exist before the sector count is read and the bus type must be known before the
 * ATA helper is initialised. CloseHandles resets both handles, so whatever runs next opens the
 * disk afresh. The list creates the disk objects and owns one device notification.
 */
#include "library/disks/NtDisk.h"

#include <new>

#include "library/disks/NtAta.h"
#include "library/disks/NtStorage.h"
#include "library/maps/WinMessage.h"
#include "library/objects/DevicePaths.h"
#include "library/objects/VexoDevi.h"
#include "library/util/TextHelpers.h"
#include "platform/seam/DeviceSeam.h"

const GUID kDiskInterfaceClass = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

namespace {

// Keeps the byte offset lba * 512 within a signed 64-bit value: the largest lba, 2^54 - 1, gives
// 2^63 - 512.
constexpr uint64_t MaxSectorLba = 0x7FFFFFFFFFFFFFFFull / 512;

// Must pass before any multiplication by 512. The largest count, 8388607, makes 4294966784 bytes,
// which still fits the 32-bit length.
bool TransferValid(uint64_t lba, uint32_t count) {
    return count > 0 && count <= MaxTransferSectors && lba <= MaxSectorLba;
}

} // namespace

// clNtDisk

clNtDisk::clNtDisk()
    : useDriver(0), fileHandle(INVALID_HANDLE_VALUE), controlHandle(INVALID_HANDLE_VALUE),
      storageDescriptor(nullptr) {}

clNtDisk::~clNtDisk() {
    CloseHandles();
    FreeBlock(storageDescriptor);
}

bool clNtDisk::Open() {
    // fileHandle alone marks the disk as open, so repeated calls cost nothing.
    if (fileHandle != INVALID_HANDLE_VALUE)
        return true;
    if (path == nullptr)
        return false;
    if (useDriver == 0) {
        HANDLE handle = OpenDevicePath(path);
        if (handle != INVALID_HANDLE_VALUE) {
            fileHandle = handle;
            controlHandle = handle;
            return true;
        }
        // From now on this disk is reached through the driver only.
        useDriver = 1;
    }
    HANDLE driver = OpenThroughDriver(path);
    if (driver == INVALID_HANDLE_VALUE)
        return false;
    // Here the two handles come from different calls, so CloseHandles has to compare them before
    // closing.
    fileHandle = driver;
    controlHandle = DriverDiskHandle(driver);
    return true;
}

HANDLE clNtDisk::ControlHandle() {
    // The result can be ignored: a failed Open leaves controlHandle invalid, and callers test for
    // that.
    Open();
    return controlHandle;
}

void clNtDisk::CloseHandles() {
    // On the direct path both fields hold the same handle; the comparison keeps it from being
    // closed twice.
    if (controlHandle != INVALID_HANDLE_VALUE && controlHandle != fileHandle)
        CloseHandleIfValid(controlHandle);
    CloseHandleIfValid(fileHandle);
    controlHandle = INVALID_HANDLE_VALUE;
    fileHandle = INVALID_HANDLE_VALUE;
}

void clNtDisk::ReadNumber() {
    // Closing first forces a new open, so the number comes from the device now behind the path. If
    // the query fails, number keeps its old value.
    CloseHandles();
    Open();
    STORAGE_DEVICE_NUMBER record;
    if (QueryDeviceNumber(controlHandle, &record))
        number = static_cast<int32_t>(record.DeviceNumber);
    CloseHandles();
}

void clNtDisk::ReadSectorCount() {
    // Cleared first, so a missing transport or a failed command leaves 0 and not an outdated
    // count.
    sectorCount = 0;
    if (scsiTransport == nullptr)
        return;
    // The 32-bit value is widened before one is added: 0xFFFFFFFF becomes 0x100000000 instead of
    // wrapping to 0.
    uint32_t lastLba = 0;
    uint32_t blockLength = 0;
    // READ CAPACITY names the last block; the count is one more.
    if (scsiTransport->ReadCapacityData(&lastLba, &blockLength))
        sectorCount = static_cast<uint64_t>(lastLba) + 1;
}

void clNtDisk::ReadBusType() {
    uint8_t* descriptor = QueryDeviceDescriptor(ControlHandle());
    if (descriptor == nullptr)
        return;
    removable = IsRemovableMedia(descriptor);
    busType = MapBusType(descriptor);
    // Stays null for the other bus types and when memory runs out; the helper already set is then
    // left alone.
    clAta* helper = nullptr;
    if (busType == BusType::Scsi)
        helper = new (std::nothrow) clNtScsiAta;
    else if (busType == BusType::Ata)
        helper = new (std::nothrow) clNtIdeAta;
    if (helper != nullptr) {
        helper->SetOwner(this);
        SetAtaHelper(helper);
    }
    // The old block goes only once its replacement is in hand. Text pointers handed out earlier by
    // VendorId and its siblings point into it and end here.
    FreeBlock(storageDescriptor);
    storageDescriptor = descriptor;
}

bool clNtDisk::ReadGeometry() {
    HANDLE handle = ControlHandle();
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    DISK_GEOMETRY geometry = {};
    DWORD returned = 0;
    if (!vexo::Devices().DeviceIoControl(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0,
                                         &geometry, sizeof geometry, &returned, nullptr))
        return false;
    // The fields below are written only after a full reply, so a failure leaves the earlier
    // geometry complete.
    if (returned < sizeof geometry)
        return false;
    cylinders = static_cast<uint32_t>(geometry.Cylinders.QuadPart);
    tracksPerCylinder = geometry.TracksPerCylinder;
    sectorsPerTrack = geometry.SectorsPerTrack;
    bytesPerSector = static_cast<uint16_t>(geometry.BytesPerSector);
    return true;
}

void clNtDisk::ReadInfo() {
    Open();
    if (auto* transport = new (std::nothrow) clNtDiskScsi) {
        // The owner comes first: ReadAddress gets its handle through DeviceHandle, which finds the
        // disk by Owner and without it yields an invalid handle.
        transport->SetOwner(this);
        transport->ReadAddress();
        SetScsiTransport(transport);
    }
    ReadNumber();
    // ReadNumber has left the disk closed; the SCSI command reopens it through DeviceHandle and
    // ControlHandle.
    ReadSectorCount();
    ReadBusType();
    InitAtaHelper();
    ReadGeometry();
    CloseHandles();
}

void clNtDisk::RefreshNumber() {
    ReadNumber();
}

void clNtDisk::CheckPresence() {
    // Only a removal is recorded; a path that opens does not clear the mark here.
    if (!CanOpen(path))
        SetRemoved(1);
}

void clNtDisk::RefreshMedia() {
    if (removable == 0)
        return;
    Open();
    ReadSectorCount();
    ReadGeometry();
    CloseHandles();
}

bool clNtDisk::ReadSectors(uint64_t lba, void* buffer, uint32_t count) {
    if (!TransferValid(lba, count))
        return false;
    Open();
    // One failure leads to a reopen and a single second try, whose result is final. After a
    // success the handles stay open, so a run of reads opens the disk once.
    if (ReadAtOffset(fileHandle, lba * 512, buffer, count * 512))
        return true;
    CloseHandles();
    Open();
    return ReadAtOffset(fileHandle, lba * 512, buffer, count * 512);
}

bool clNtDisk::WriteSectors(uint64_t lba, const void* buffer, uint32_t count) {
    if (!TransferValid(lba, count))
        return false;
    Open();
    if (WriteAtOffset(fileHandle, lba * 512, buffer, count * 512))
        return true;
    // The second try sends the whole range again from the same offset, so it overwrites whatever
    // part the first one had written.
    CloseHandles();
    Open();
    return WriteAtOffset(fileHandle, lba * 512, buffer, count * 512);
}

bool clNtDisk::VerifySectors(uint64_t lba, uint32_t count) {
    if (!TransferValid(lba, count))
        return false;
    Open();
    // Verification is a control code and therefore goes to controlHandle, not fileHandle.
    if (VerifyIoctl(controlHandle, lba, count))
        return true;
    CloseHandles();
    Open();
    return VerifyIoctl(controlHandle, lba, count);
}

const char* clNtDisk::VendorId() {
    return DescriptorVendorId(storageDescriptor);
}

const char* clNtDisk::ProductId() {
    return DescriptorProductId(storageDescriptor);
}

const char* clNtDisk::ProductRevision() {
    return DescriptorRevision(storageDescriptor);
}

const char* clNtDisk::VendorProduct() {
    return DescriptorVendorProduct(storageDescriptor);
}

// clNtDiskScsi

HANDLE clNtDiskScsi::DeviceHandle() {
    // An owner of another type casts to null, so the transport's commands fail instead of reaching
    // a wrong object.
    auto* disk = dynamic_cast<clNtDisk*>(Owner());
    return disk != nullptr ? disk->ControlHandle() : INVALID_HANDLE_VALUE;
}

// clNtDiskList

clNtDiskList::clNtDiskList() : notification(nullptr) {}

clNtDiskList::~clNtDiskList() {
    if (notification != nullptr)
        UnregisterNotification(notification);
    notification = nullptr;
}

clVexoObject* clNtDiskList::CreateChild() {
    return new (std::nothrow) clNtDisk;
}

void clNtDiskList::Enumerate() {
    EnumerateInterfaceClass(this, &kDiskInterfaceClass);
}

void clNtDiskList::ListReserved() {}

void clNtDiskList::RegisterNotification(HWND window) {
    // A second registration replaces the first instead of leaking it.
    if (notification != nullptr)
        UnregisterNotification(notification);
    notification = RegisterInterfaceNotification(window, kDiskInterfaceClass);
}
