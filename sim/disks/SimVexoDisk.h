// The simulated disk VxD of Windows 9x at "\\.\VEXODISK.VXD". Opening it
// loads it, deleting "\\.\VEXODISK" unloads it. It keeps one record per disk
// in its own memory (addresses stay valid for the VxD's life, also after a
// disk is no longer reported) and answers the disk list, geometry, and sector
// reads and writes by record or by disk number.
#pragma once

#include <windows.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimDevice.h"

namespace vexo::sim {

class SimMachine;

class SimVexoDisk : public SimDevice {
public:
    static constexpr const char* kPath = "\\\\.\\VEXODISK.VXD";
    static constexpr const char* kUnloadPath = "\\\\.\\VEXODISK";
    static constexpr size_t kRecordSize = 256;
    static constexpr DWORD kList = 0x222000, kGeometry = 0x222004, kReadByRecord = 0x22200C,
                           kWriteByRecord = 0x222010, kReadByNumber = 0x222014,
                           kWriteByNumber = 0x222018;

    // Facts of one disk, written into its record.
    struct Disk {
        uint8_t number = 0;
        bool removable = false;
        DWORD devnode = 0;
        uint8_t bus = 0; // 0 ATA, 1 SCSI
        uint8_t targetId = 0, lun = 0, hostAdapter = 0;
        std::string vendor = "SIMVEND", product = "SIM DISK", revision = "0100";
        std::string vendorSpecific = "SIMBRDG";
        uint16_t bytesPerSector = 512;
        uint64_t sectors = 1000000;
        uint32_t cylinders = 62, heads = 255, sectorsPerTrack = 63;
    };

    // Registers the VxD's path and its unload name on the machine until this
    // object is destroyed; the machine must outlive it.
    explicit SimVexoDisk(SimMachine& machine);
    ~SimVexoDisk() override;
    SimVexoDisk(const SimVexoDisk&) = delete;
    SimVexoDisk& operator=(const SimVexoDisk&) = delete;

    // A new reported disk; the address of its record.
    const uint8_t* AddDisk(const Disk& disk);
    // The disk is no longer reported; its record stays readable.
    void RemoveDisk(const uint8_t* record);
    uint8_t* Record(const uint8_t* record);
    std::vector<const uint8_t*> Reported() const;

    bool loaded = false;
    int loads = 0, unloads = 0;

    struct Faults {
        bool refuseOpen = false;
        bool failList = false;
        int extraCount = 0; // added to the count byte of each list reply
        bool failGeometry = false;
        DWORD geometryReplyLength = 20;
        uint16_t geometryHighBits = 0; // put into bits 48-63 of the sector count
        bool failTransfers = false;
        DWORD readShortBy = 0;
    } faults;

    // What the VxD was asked: output sizes of list requests, and transfers.
    std::vector<DWORD> listRequests;
    struct Transfer {
        DWORD code;
        uint32_t key; // record address or disk number
        uint64_t lba;
        uint16_t count;
    };
    std::vector<Transfer> transfers;

    // Sector contents of a disk (by record), zero when never written.
    std::vector<uint8_t> Sector(const uint8_t* record, uint64_t lba) const;

    bool Open(DWORD access, DWORD share) override;
    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;

private:
    struct Entry {
        std::unique_ptr<std::array<uint8_t, kRecordSize>> record;
        Disk disk;
        bool reported = true;
        std::map<uint64_t, std::vector<uint8_t>> sectors;
    };
    Entry* FindByRecord(uint32_t address);
    Entry* FindByNumber(uint8_t number);
    BOOL Fail(DWORD error, DWORD* returned);
    BOOL Transfer(DWORD code, const uint8_t* in, DWORD inSize, void* out, DWORD outSize,
                  DWORD* returned);

    SimMachine& machine_;
    std::vector<Entry> entries_;
};

} // namespace vexo::sim
