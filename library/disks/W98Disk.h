// Disks of Windows 95, 98 and Me, found and read through the library's disk
// VxD (VEXODISK.VXD). The VxD keeps one record per disk in its own memory;
// the list holds the record addresses it reports, a disk reads its record in
// place and takes the address as its identity. A disk the VxD reports on a
// SCSI bus gets an ASPI transport; sectors move through the VxD.
#pragma once

#include <windows.h>

#include <cstdint>

#include "library/disks/Disk.h"

static_assert(sizeof(void*) == 4, "the VxD hands out 32-bit record addresses");

// Control codes of the disk VxD.
namespace vxd {
constexpr DWORD ListDisks = 0x222000;
constexpr DWORD Geometry = 0x222004;
constexpr DWORD ReadByRecord = 0x22200C;
constexpr DWORD WriteByRecord = 0x222010;
constexpr DWORD ReadByNumber = 0x222014;
constexpr DWORD WriteByNumber = 0x222018;

// Request headers, packed as the VxD reads them.
#pragma pack(push, 1)
struct RecordTransfer {
    uint32_t record;
    uint64_t lba;
    uint16_t count;
};
struct NumberTransfer {
    uint8_t number;
    uint64_t lba;
    uint16_t count;
};
struct GeometryReply {
    uint64_t sectors; // bits 0-47 hold the count
    uint32_t cylinders;
    uint32_t heads;
    uint32_t sectorsPerTrack;
};
#pragma pack(pop)
static_assert(sizeof(RecordTransfer) == 14, "transfer by record header");
static_assert(sizeof(NumberTransfer) == 11, "transfer by number header");
static_assert(sizeof(GeometryReply) == 20, "geometry reply");

// Fields of a disk record (byte offsets).
namespace field {
constexpr size_t Number = 21;
constexpr size_t Flags = 32;
constexpr uint8_t FlagRemovable = 0x04;
constexpr size_t Devnode = 112;
constexpr size_t Bus = 116;
constexpr size_t TargetId = 124;
constexpr size_t Lun = 125;
constexpr size_t HostAdapter = 126;
constexpr size_t Vendor = 138;         // 8 bytes, blank-padded
constexpr size_t Product = 146;        // 16 bytes
constexpr size_t Revision = 162;       // 4 bytes
constexpr size_t VendorSpecific = 166; // 8 bytes
constexpr size_t BytesPerSector = 219; // 2 bytes, unaligned
constexpr size_t Size = 221;           // bytes the library reads
} // namespace field

// Largest sector count of one transfer (the header's 16-bit field).
constexpr uint32_t MaxTransferSectors = 0xFFFF;
// Sectors per write call.
constexpr uint32_t WriteChunkSectors = 64;
// Reads of the disk list whose count and length keep disagreeing.
constexpr int ListReadAttempts = 4;
} // namespace vxd

// The process-wide VxD handle, opened on demand (which loads the VxD); the
// invalid handle value when it cannot be opened.
HANDLE OpenVxd();
// Closes the handle and unloads the VxD; nothing when it is not open.
void UnloadVxd();
// The VxD's disk list (a count byte, then that many 4-byte record addresses)
// in a heap block freed with FreeBlock; null when it cannot be read whole.
uint8_t* ReadVxdDiskList();
// The i-th record address of a disk list.
uint32_t VxdListAddress(const uint8_t* list, uint32_t index);

class clW98Disk : public clWinDisk {
public:
    static constexpr int32_t HardwareIdSize = 1024;

    clW98Disk();
    ~clW98Disk() override;

    bool ReadSectors(uint64_t lba, void* buffer, uint32_t count) override;
    bool WriteSectors(uint64_t lba, const void* buffer, uint32_t count) override;
    // Below the USB device by devnode, or by hardware id when the VxD gave none.
    bool IsBelowDevice(clDevice* usbDevice) override;
    // The record's texts, terminated in the shared scratch block.
    const char* VendorId() override;
    const char* ProductId() override;
    const char* ProductRevision() override;
    const char* VendorProduct() override;

    // Number, devnode, sector size, removable flag, bus and transport from the
    // record; false without one.
    bool LoadRecord();
    // Sector count and geometry from the VxD.
    bool ReadGeometry();
    bool InVxdList(uint32_t count, const uint8_t* list) const;

    bool VxdReadByRecord(uint64_t lba, void* buffer, uint32_t count);
    bool VxdReadByNumber(uint64_t lba, void* buffer, uint32_t count);
    bool VxdWriteByRecord(uint64_t lba, const void* buffer, uint32_t count);
    bool VxdWriteByNumber(uint64_t lba, const void* buffer, uint32_t count);

    // "DISK&VEN_<vendor>&PROD_<product>&REV_<revision>", trailing blanks cut
    // and other blanks as '_', into a block of HardwareIdSize bytes.
    void BuildHardwareId(char* pattern);
    // The part of the device id after its first backslash begins with the
    // pattern, ignoring case.
    static bool MatchesHardwareId(const char* deviceId, const char* pattern);

    const uint8_t* Record() const { return record; }
    void SetRecord(const uint8_t* address) { record = address; }

private:
    const char* RecordText(size_t offset, size_t length);
    bool VxdRead(DWORD code, const void* header, DWORD headerSize, void* buffer, uint32_t count);
    bool VxdWrite(DWORD code, bool byRecord, uint64_t lba, const void* buffer, uint32_t count);

    const uint8_t* record;
};

class clW98DiskList : public clDiskList {
public:
    clW98DiskList();
    // Unloads the VxD and releases ASPI; the base deletes the disks.
    ~clW98DiskList() override;

    clVexoObject* CreateChild() override;
    // Releases ASPI, so that the next command finds the adapters anew.
    void OnListChanged() override;
    // Marks removed the disks the VxD no longer reports; the list is then
    // changed, so that their removal is reported.
    void CheckAllPresent() override;
    // Adds the disks the VxD reports and the list lacks.
    void Enumerate() override;
    bool IsGone(clDevice* device) override;

    clW98Disk* FindByRecord(uint32_t address);
};
