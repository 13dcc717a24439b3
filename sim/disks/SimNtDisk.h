// A simulated disk of the NT family: a SimDisk that also answers the storage
// control codes (device number, device descriptor, drive geometry, verify) and
// reads and writes its sectors at a byte offset. Faults: refused opens, failed
// or short replies, a descriptor whose Size lies, failed or short transfers.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/SimSeekable.h"
#include "sim/disks/SimDisk.h"

namespace vexo::sim {

class SimNtDisk : public SimDisk, public SimSeekable {
public:
    SimNtDisk();

    uint32_t deviceNumber = 0;
    // The storage descriptor: texts (empty = absent), bus type of Windows
    // (STORAGE_BUS_TYPE), removable medium.
    std::string vendor = "SIMVEND", product = "SIM DISK", revision = "0100";
    uint32_t storageBusType = BusTypeAta;
    bool removableMedia = false;
    // Geometry as the driver reports it.
    int64_t cylinders = 1023;
    uint32_t tracksPerCylinder = 255, sectorsPerTrack = 63, bytesPerSector = 512;

    struct StorageFaults {
        int refuseOpens = 0; // the next opens fail with access denied
        bool failNumber = false;
        DWORD numberReplyLength = 12;
        bool failDescriptor = false;
        int64_t descriptorSize = -1;  // Size field written (-1: the real size)
        DWORD descriptorShortBy = 0;  // bytes withheld from each descriptor reply
        bool failSmallBuffer = false; // a buffer short of the record fails, naming the size
        bool failGeometry = false;
        DWORD geometryReplyLength = 24;
        int failTransfers = 0;     // the next sector transfers fail
        DWORD transferShortBy = 0; // bytes withheld from every transfer
        bool failVerify = false;
    } storage;

    // Descriptor queries as asked (output sizes), verifies (lba, count).
    std::vector<DWORD> descriptorQueries;
    std::vector<std::pair<uint64_t, uint32_t>> verifies;
    int opens = 0;

    // The descriptor as the driver holds it, at its full size.
    std::vector<uint8_t> Descriptor() const;
    // Sector contents (512 bytes, zero when never written).
    std::vector<uint8_t> Sector(uint64_t lba) const;
    void SetSector(uint64_t lba, const std::vector<uint8_t>& data);

    bool Open(DWORD access, DWORD share) override;
    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;
    BOOL ReadAt(ULONGLONG offset, void* buffer, DWORD size, DWORD* read) override;
    BOOL WriteAt(ULONGLONG offset, const void* buffer, DWORD size, DWORD* written) override;

private:
    BOOL Refuse(DWORD error, DWORD* returned);
    // Whole sectors within the capacity; false otherwise.
    bool InRange(ULONGLONG offset, DWORD size) const;
    bool TakeTransferFault();

    std::map<uint64_t, std::vector<uint8_t>> sectors_;
};

} // namespace vexo::sim
