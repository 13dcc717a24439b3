/*
 * Finds disks on Windows 9x through a VxD and moves sectors to and from them with device control
 * calls. The list class reads the VxD's array of record addresses, creates a disk for each address
 * it lacks and marks disks whose address has gone. A new disk gets its record pointer first, then
 * its fields from that record, then its geometry, because the geometry request needs the disk
 * number the record supplies. Sector transfers name the disk by record address on ATA and by
 * number otherwise. Requests share one process-wide handle, opened on first use and closed when a
 * list is destroyed.
 */
#include "library/disks/W98Disk.h"

#include <cstring>
#include <new>

#include "library/disks/W98Scsi.h"
#include "library/objects/ConfigManager.h"
#include "library/objects/DevicePaths.h"
#include "library/util/TextHelpers.h"
#include "library/util/WinShortcutUtil.h"
#include "platform/seam/DeviceSeam.h"

namespace {

HANDLE vxdHandle = INVALID_HANDLE_VALUE;

constexpr const char* VxdName = "VEXODISK.VXD";
constexpr const char* VxdUnloadName = "\\\\.\\VEXODISK";
// Room for 8 disks.
constexpr uint32_t FirstListSize = 1 + 4 * 8;
constexpr uint32_t SectorSize = 512;
constexpr int32_t TextBlockSize = 2048;

// Bytes of a list with this many disks: 8 disks take 33, and the largest count a byte can hold,
// 255, takes 1021.
uint32_t ListSize(uint32_t count) {
    return 1 + 4 * count;
}

// Other makers' bridge drivers, whose disks get no transport.
bool ForeignBridge(const uint8_t* vendorSpecific) {
    // The field is 8 raw bytes without a terminator, so the names are compared by fixed length;
    // the 6-letter one matches whatever the last two bytes hold.
    return std::memcmp(vendorSpecific, "ITEPDR", 6) == 0 ||
           std::memcmp(vendorSpecific, "genestor", 8) == 0;
}

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Appends n characters of text (blanks as '_') to the pattern; a missing
// text adds nothing.
char* AppendHardwareText(char* end, const char* text) {
    if (text == nullptr)
        return end;
    // The record's texts are padded with blanks, so the length without the trailing ones decides
    // how much is copied.
    const int32_t n = TrimmedLength(text);
    CopyBlanksAsUnderscores(end, text, n);
    end += n;
    *end = 0;
    return end;
}

// Copies the terminator too and returns its position, so the next append overwrites it and the
// pattern is a valid string after each step.
char* AppendLiteral(char* end, const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(end, text, n + 1);
    return end + n;
}

} // namespace

// The VxD

HANDLE OpenVxd() {
    // A failed open leaves the invalid value in place, so the next caller tries again.
    if (vxdHandle == INVALID_HANDLE_VALUE)
        vxdHandle = OpenDevicePath(VxdName);
    return vxdHandle;
}

void UnloadVxd() {
    if (vxdHandle == INVALID_HANDLE_VALUE)
        return;
    vexo::Devices().CloseHandle(vxdHandle);
    vxdHandle = INVALID_HANDLE_VALUE;
    // On Windows 9x, deleting the device name without its extension unloads a dynamically loaded
    // VxD. The handle is closed first so that it no longer holds the driver.
    vexo::Devices().DeleteFileA(VxdUnloadName);
}

// Starts with room for 8 disks and lets the count byte of each reply set the size of the next try.
// If the first reply counts 10 disks, 41 bytes are wanted but only 33 were offered, so the block
// is freed and a 41-byte one is read. The caller owns the returned block.
uint8_t* ReadVxdDiskList() {
    HANDLE handle = OpenVxd();
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    uint32_t size = FirstListSize;
    // The count and the length must agree; a VxD whose list keeps changing
    // under the reads is given up on after a few tries.
    for (int attempt = 0; attempt < vxd::ListReadAttempts; ++attempt) {
        auto* block = static_cast<uint8_t*>(AllocZeroed(static_cast<int32_t>(size)));
        if (block == nullptr)
            return nullptr;
        DWORD returned = 0;
        if (!vexo::Devices().DeviceIoControl(handle, vxd::ListDisks, nullptr, 0, block, size,
                                             &returned, nullptr)) {
            FreeBlock(block);
            return nullptr;
        }
        const uint32_t wanted = ListSize(block[0]);
        // Both tests matter: the first rejects a reply cut short or changed midway, the second
        // keeps callers from walking past the block when they trust the count byte.
        if (returned == wanted && wanted <= size)
            return block;
        FreeBlock(block);
        size = wanted;
    }
    return nullptr;
}

uint32_t VxdListAddress(const uint8_t* list, uint32_t index) {
    uint32_t address;
    // Addresses start after the count byte and so are unaligned: index 2 lies at offset 9. The
    // index is not checked here and must be below the count.
    std::memcpy(&address, list + 1 + 4 * index, sizeof address);
    return address;
}

// clW98Disk

clW98Disk::clW98Disk() : record(nullptr) {}

clW98Disk::~clW98Disk() = default;

// Fills the disk's fields by reading the VxD's memory directly, so the record pointer must still
// be one the VxD reports. A bus value other than 0 or 1 leaves the bus type as it was, and a SCSI
// disk without a transport still counts as loaded.
bool clW98Disk::LoadRecord() {
    if (record == nullptr)
        return false;
    number = record[vxd::field::Number];
    uint32_t node;
    std::memcpy(&node, record + vxd::field::Devnode, sizeof node);
    devinst = node;
    std::memcpy(&bytesPerSector, record + vxd::field::BytesPerSector, sizeof bytesPerSector);
    removable = (record[vxd::field::Flags] & vxd::field::FlagRemovable) != 0 ? 1 : 0;
    switch (record[vxd::field::Bus]) {
    case 0:
        busType = BusType::Ata;
        break;
    case 1:
        busType = BusType::Scsi;
        // Dropped before the bridge check, so that loading a record again never leaves a transport
        // with the old adapter, target and LUN.
        DeleteScsiTransport();
        if (!ForeignBridge(record + vxd::field::VendorSpecific)) {
            if (auto* transport = new (std::nothrow) clW98Scsi) {
                transport->SetOwner(this);
                transport->SetPathId(record[vxd::field::HostAdapter]);
                transport->SetTargetId(record[vxd::field::TargetId]);
                transport->SetLun(record[vxd::field::Lun]);
                SetScsiTransport(transport);
            }
        }
        break;
    default:
        break;
    }
    return true;
}

// Needs the number that LoadRecord sets; -1 means there is none. The fields change only after a
// complete reply, so a failure keeps the earlier geometry.
bool clW98Disk::ReadGeometry() {
    if (number == -1)
        return false;
    HANDLE handle = OpenVxd();
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    uint8_t diskNumber = static_cast<uint8_t>(number & 0xFF);
    vxd::GeometryReply reply = {};
    DWORD returned = 0;
    if (!vexo::Devices().DeviceIoControl(handle, vxd::Geometry, &diskNumber, sizeof diskNumber,
                                         &reply, sizeof reply, &returned, nullptr))
        return false;
    if (returned < sizeof reply)
        return false;
    // Only the low 48 bits are the count; the upper 16 are masked off so that they cannot inflate
    // the capacity.
    sectorCount = reply.sectors & 0x0000FFFFFFFFFFFFull;
    cylinders = reply.cylinders;
    tracksPerCylinder = reply.heads;
    sectorsPerTrack = reply.sectorsPerTrack;
    // Replaces the cylinder count the VxD reported. The call comes last, when the sector count,
    // heads and sectors per track are already stored.
    cylinders = CylindersFromCapacity();
    return true;
}

// Compares addresses only and never reads the record, so it can be asked about a disk whose record
// the VxD has already dropped.
bool clW98Disk::InVxdList(uint32_t count, const uint8_t* list) const {
    if (list == nullptr)
        return false;
    const uint32_t address = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
    for (uint32_t i = 0; i < count; ++i)
        if (VxdListAddress(list, i) == address)
            return true;
    return false;
}

// Copies a fixed-width field out of the record and terminates it, keeping its padding blanks. The
// length must stay below TextBlockSize to leave room for the terminator. The result is overwritten
// by the next use of the scratch block, so callers must not keep the pointer.
const char* clW98Disk::RecordText(size_t offset, size_t length) {
    if (record == nullptr)
        return nullptr;
    char* text = ScratchBuffer(TextBlockSize);
    if (text == nullptr)
        return nullptr;
    std::memcpy(text, record + offset, length);
    text[length] = 0;
    return text;
}

const char* clW98Disk::VendorId() {
    return RecordText(vxd::field::Vendor, 8);
}

const char* clW98Disk::ProductId() {
    return RecordText(vxd::field::Product, 16);
}

const char* clW98Disk::ProductRevision() {
    return RecordText(vxd::field::Revision, 4);
}

const char* clW98Disk::VendorProduct() {
    // The product field follows the vendor field directly (138 + 8 = 146), so one copy of 8 + 16
    // bytes yields both.
    return RecordText(vxd::field::Vendor, 24);
}

// Vendor "ACME", product "Data Disk" and revision "1.0" give
// "DISK&VEN_ACME&PROD_Data_Disk&REV_1.0". The longest result is 48 characters, far below
// HardwareIdSize. Without a record the three texts are left out and only the fixed parts remain.
void clW98Disk::BuildHardwareId(char* pattern) {
    std::memset(pattern, 0, HardwareIdSize);
    // Each text lives in the scratch block only until the next one is asked
    // for, so each is copied before the next.
    char* end = AppendLiteral(pattern, "DISK&VEN_");
    end = AppendHardwareText(end, VendorId());
    end = AppendLiteral(end, "&PROD_");
    end = AppendHardwareText(end, ProductId());
    end = AppendLiteral(end, "&REV_");
    AppendHardwareText(end, ProductRevision());
}

// A prefix test: with the pattern "DISK&VEN_ACME", the id "USBSTOR\Disk&Ven_Acme&Prod_X" matches
// from the character after the backslash. An id that ends before the pattern does not match.
bool clW98Disk::MatchesHardwareId(const char* deviceId, const char* pattern) {
    if (deviceId == nullptr || pattern == nullptr)
        return false;
    const char* rest = std::strchr(deviceId, '\\');
    if (rest == nullptr)
        return false;
    ++rest;
    for (; *pattern != 0; ++pattern, ++rest) {
        if (*rest == 0 || LowerAscii(*rest) != LowerAscii(*pattern))
            return false;
    }
    return true;
}

// A disk already tied to a USB device is refused, so it cannot be claimed twice. With a known
// devnode the device tree answers; otherwise the device's direct children are searched for the
// hardware id.
bool clW98Disk::IsBelowDevice(clDevice* device) {
    if (usbDevice != nullptr || device == nullptr || device->Devinst() == 0)
        return false;
    if (devinst != 0)
        return IsDescendant(device->Devinst(), devinst);
    char pattern[HardwareIdSize];
    BuildHardwareId(pattern);
    for (DEVINST child = FirstChildOf(device->Devinst()); child != 0;
         child = NextSiblingOf(child)) {
        char* id = DeviceIdOf(child);
        const bool match = MatchesHardwareId(id, pattern);
        FreeBlock(id);
        if (match) {
            // Remembering the devnode lets later calls use the descendant test instead of
            // searching again.
            devinst = child;
            return true;
        }
    }
    return false;
}

// Names an ATA disk to the VxD by its record address and any other disk by its number.
// WriteSectors makes the same choice.
bool clW98Disk::ReadSectors(uint64_t lba, void* buffer, uint32_t count) {
    if (!IsWin9xFamily(OsCode()))
        return false;
    if (busType == BusType::Ata)
        return VxdReadByRecord(lba, buffer, count);
    return VxdReadByNumber(lba, buffer, count);
}

bool clW98Disk::WriteSectors(uint64_t lba, const void* buffer, uint32_t count) {
    if (!IsWin9xFamily(OsCode()))
        return false;
    if (busType == BusType::Ata)
        return VxdWriteByRecord(lba, buffer, count);
    return VxdWriteByNumber(lba, buffer, count);
}

bool clW98Disk::VxdRead(DWORD code, const void* header, DWORD headerSize, void* buffer,
                        uint32_t count) {
    // An empty read succeeds before the buffer or the VxD is looked at.
    if (count == 0)
        return true;
    if (buffer == nullptr)
        return false;
    HANDLE handle = OpenVxd();
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // Callers cap the count at 65535 sectors, so the length is at most 33,553,920 bytes and fits a
    // DWORD.
    const DWORD length = count * SectorSize;
    DWORD returned = 0;
    if (!vexo::Devices().DeviceIoControl(handle, code, const_cast<void*>(header), headerSize,
                                         buffer, length, &returned, nullptr))
        return false;
    // A short read counts as failure, although the buffer may already hold part of the data.
    return returned == length;
}

bool clW98Disk::VxdReadByRecord(uint64_t lba, void* buffer, uint32_t count) {
    // The header's count has 16 bits: without the limit, 65536 sectors would be sent as 0.
    if (record == nullptr || count > vxd::MaxTransferSectors)
        return false;
    vxd::RecordTransfer header = {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)), lba,
                                  static_cast<uint16_t>(count)};
    return VxdRead(vxd::ReadByRecord, &header, sizeof header, buffer, count);
}

bool clW98Disk::VxdReadByNumber(uint64_t lba, void* buffer, uint32_t count) {
    if (number < 0 || count > vxd::MaxTransferSectors)
        return false;
    vxd::NumberTransfer header = {static_cast<uint8_t>(number), lba, static_cast<uint16_t>(count)};
    return VxdRead(vxd::ReadByNumber, &header, sizeof header, buffer, count);
}

// The VxD takes header and data as one input block, so the data is copied behind a header in
// pieces of at most 64 sectors. A count of 150 goes out as 64, 64 and 22, each with its own start
// sector. A failure stops the loop, and pieces sent before it stay written.
bool clW98Disk::VxdWrite(DWORD code, bool byRecord, uint64_t lba, const void* buffer,
                         uint32_t count) {
    if (byRecord ? record == nullptr : number < 0)
        return false;
    HANDLE handle = OpenVxd();
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    if (count == 0)
        return true;
    if (buffer == nullptr)
        return false;
    const uint32_t headerSize =
        byRecord ? sizeof(vxd::RecordTransfer) : sizeof(vxd::NumberTransfer);
    uint32_t chunk = count < vxd::WriteChunkSectors ? count : vxd::WriteChunkSectors;
    uint8_t* block = nullptr;
    // When memory is short, the piece shrinks by a sector at a time until a block can be had; the
    // write then just takes more calls.
    for (; chunk > 0; --chunk) {
        block = static_cast<uint8_t*>(
            AllocZeroed(static_cast<int32_t>(headerSize + chunk * SectorSize)));
        if (block != nullptr)
            break;
    }
    if (block == nullptr)
        return false;

    const auto* data = static_cast<const uint8_t*>(buffer);
    bool ok = true;
    for (uint32_t done = 0; ok && done < count;) {
        const uint32_t left = count - done;
        const uint32_t n = left < chunk ? left : chunk;
        if (byRecord) {
            vxd::RecordTransfer header = {
                static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record)), lba + done,
                static_cast<uint16_t>(n)};
            std::memcpy(block, &header, sizeof header);
        } else {
            vxd::NumberTransfer header = {static_cast<uint8_t>(number), lba + done,
                                          static_cast<uint16_t>(n)};
            std::memcpy(block, &header, sizeof header);
        }
        std::memcpy(block + headerSize, data + static_cast<size_t>(done) * SectorSize,
                    static_cast<size_t>(n) * SectorSize);
        DWORD returned = 0;
        ok = vexo::Devices().DeviceIoControl(handle, code, block, headerSize + n * SectorSize,
                                             nullptr, 0, &returned, nullptr) != FALSE;
        done += n;
    }
    FreeBlock(block);
    return ok;
}

bool clW98Disk::VxdWriteByRecord(uint64_t lba, const void* buffer, uint32_t count) {
    return VxdWrite(vxd::WriteByRecord, true, lba, buffer, count);
}

bool clW98Disk::VxdWriteByNumber(uint64_t lba, const void* buffer, uint32_t count) {
    return VxdWrite(vxd::WriteByNumber, false, lba, buffer, count);
}

// clW98DiskList

clW98DiskList::clW98DiskList() = default;

clW98DiskList::~clW98DiskList() {
    // The disks still hold pointers into the VxD's memory, which must not be read from here on.
    UnloadVxd();
    clW98Scsi::UnbindAspi();
}

clVexoObject* clW98DiskList::CreateChild() {
    return new (std::nothrow) clW98Disk;
}

void clW98DiskList::OnListChanged() {
    clW98Scsi::UnbindAspi();
}

// Removed disks are skipped, so if the VxD reuses an address for a new disk, Enumerate adds a
// fresh entry instead of finding the old one.
clW98Disk* clW98DiskList::FindByRecord(uint32_t address) {
    for (clDevice* device = First(); device != nullptr; device = device->Next()) {
        auto* disk = dynamic_cast<clW98Disk*>(device);
        if (disk != nullptr && !disk->IsRemoved() &&
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(disk->Record())) == address)
            return disk;
    }
    return nullptr;
}

void clW98DiskList::Enumerate() {
    uint8_t* list = ReadVxdDiskList();
    if (list == nullptr)
        return;
    const uint32_t count = list[0];
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t address = VxdListAddress(list, i);
        if (FindByRecord(address) != nullptr)
            continue;
        auto* disk = dynamic_cast<clW98Disk*>(AddNew());
        // Without a new disk object the rest is left for a later enumeration; disks already added
        // stay.
        if (disk == nullptr)
            break;
        disk->SetRecord(reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(address)));
        disk->LoadRecord();
        // A failure here is ignored: the disk stays listed without geometry from the VxD.
        disk->ReadGeometry();
    }
    FreeBlock(list);
}

void clW98DiskList::CheckAllPresent() {
    uint8_t* list = ReadVxdDiskList();
    // An unreadable list proves nothing about the disks, so none is marked removed.
    if (list == nullptr)
        return;
    for (clDevice* device = First(); device != nullptr; device = device->Next()) {
        auto* disk = dynamic_cast<clW98Disk*>(device);
        if (disk == nullptr || disk->IsRemoved() || disk->InVxdList(list[0], list))
            continue;
        disk->SetRemoved(1);
        changed = 1;
    }
    FreeBlock(list);
}

// Unlike CheckAllPresent, reports the disk as gone when the list cannot be read, but without
// marking it. A device that is not a clW98Disk is judged by its removed flag alone.
bool clW98DiskList::IsGone(clDevice* device) {
    if (device == nullptr || device->IsRemoved())
        return true;
    uint8_t* list = ReadVxdDiskList();
    if (list == nullptr)
        return true;
    auto* disk = dynamic_cast<clW98Disk*>(device);
    if (disk != nullptr && !disk->InVxdList(list[0], list)) {
        disk->SetRemoved(1);
        changed = 1;
    }
    FreeBlock(list);
    return device->IsRemoved() != 0;
}
