/*
 * Answers control requests from records kept in memory, one entry per disk, and uses each record's
 * address as a key that callers send back. A caller opens the device, takes record addresses from
 * the disk list, and then moves sectors by address or by disk number through Transfer. Removed
 * disks stay in the entry list with a flag cleared, so their records survive while lookups by
 * request pass over them. Refusals share one path that zeroes the returned count and sets the
 * machine's last error. List requests and transfers are logged before most checks, so a test can
 * also see what was refused.
 */
#include "sim/disks/SimVexoDisk.h"

#include <algorithm>
#include <cstring>

#include "sim/SimMachine.h"

namespace vexo::sim {

namespace {

constexpr DWORD SectorSize = 512;
// 4 bytes of address, 8 of LBA and 2 of count, packed without gaps.
constexpr DWORD RecordHeader = 14; // record address, LBA, count
// 1 byte of disk number, 8 of LBA and 2 of count, so the LBA starts at the odd offset 1.
constexpr DWORD NumberHeader = 11; // disk number, LBA, count

// Copies bytes instead of casting the pointer, because packed fields may be unaligned. T must be
// trivially copyable, and the caller checks the length.
template <typename T> T Get(const uint8_t* bytes, size_t offset) {
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

template <typename T> void Put(uint8_t* bytes, size_t offset, T value) {
    std::memcpy(bytes + offset, &value, sizeof value);
}

// A text blank-padded to its width, without terminator.
void PutText(uint8_t* bytes, size_t offset, size_t width, const std::string& text) {
    // Text longer than the width is cut; "SIMVEND" in a field of 8 gets one blank at the end.
    for (size_t i = 0; i < width; ++i)
        bytes[offset + i] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

// The list reply has four bytes per address, so only the low 32 bits are kept. FindByRecord
// shortens addresses the same way, so a listed value finds its entry again.
uint32_t AddressOf(const uint8_t* record) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(record));
}

} // namespace

SimVexoDisk::SimVexoDisk(SimMachine& machine) : machine_(machine) {
    machine_.AddDevice(kPath, this);
    // Deleting the unload name counts only while loaded, so a second delete in a row leaves the
    // unload count alone.
    machine_.OnDelete(kUnloadPath, [this]() {
        if (loaded) {
            loaded = false;
            ++unloads;
        }
    });
}

SimVexoDisk::~SimVexoDisk() {
    // The handler captured this object, so it is withdrawn before the object goes.
    machine_.OnDelete(kUnloadPath, nullptr);
    machine_.Handles().RemoveDevice(kPath);
}

const uint8_t* SimVexoDisk::AddDisk(const Disk& disk) {
    Entry entry;
    // The record has its own heap block: when entries_ grows, only the pointer moves and addresses
    // already handed out stay valid.
    entry.record = std::make_unique<std::array<uint8_t, kRecordSize>>();
    entry.record->fill(0);
    entry.disk = disk;
    uint8_t* r = entry.record->data();
    r[21] = disk.number;
    r[32] = disk.removable ? 0x04 : 0x00;
    Put<uint32_t>(r, 112, disk.devnode);
    r[116] = disk.bus;
    r[124] = disk.targetId;
    r[125] = disk.lun;
    r[126] = disk.hostAdapter;
    r[130] = 0x00; // INQUIRY data: direct-access device
    // The four texts lie back to back: 138 + 8 = 146, 146 + 16 = 162, 162 + 4 = 166, ending at
    // 174. Changing a width would overlap or leave a gap.
    PutText(r, 138, 8, disk.vendor);
    PutText(r, 146, 16, disk.product);
    PutText(r, 162, 4, disk.revision);
    PutText(r, 166, 8, disk.vendorSpecific);
    Put<uint16_t>(r, 219, disk.bytesPerSector);
    entries_.push_back(std::move(entry));
    return r;
}

// Clears the flag only; erasing the entry would free a record that callers may still be reading.
// An unknown address changes nothing.
void SimVexoDisk::RemoveDisk(const uint8_t* record) {
    for (Entry& entry : entries_)
        if (entry.record->data() == record)
            entry.reported = false;
}

// Gives writable access to a record, also after its removal, or null for an address that is not
// one of ours.
uint8_t* SimVexoDisk::Record(const uint8_t* record) {
    for (Entry& entry : entries_)
        if (entry.record->data() == record)
            return entry.record->data();
    return nullptr;
}

std::vector<const uint8_t*> SimVexoDisk::Reported() const {
    std::vector<const uint8_t*> result;
    for (const Entry& entry : entries_)
        if (entry.reported)
            result.push_back(entry.record->data());
    return result;
}

std::vector<uint8_t> SimVexoDisk::Sector(const uint8_t* record, uint64_t lba) const {
    for (const Entry& entry : entries_) {
        if (entry.record->data() != record)
            continue;
        auto it = entry.sectors.find(lba);
        if (it != entry.sectors.end())
            return it->second;
    }
    // An unknown record also ends here, so it looks the same as a sector never written.
    return std::vector<uint8_t>(SectorSize, 0);
}

// Skips removed disks, so a transfer with an old record address fails although the record itself
// can still be read.
SimVexoDisk::Entry* SimVexoDisk::FindByRecord(uint32_t address) {
    for (Entry& entry : entries_)
        if (entry.reported && AddressOf(entry.record->data()) == address)
            return &entry;
    return nullptr;
}

// If two reported disks share a number, the one added first answers.
SimVexoDisk::Entry* SimVexoDisk::FindByNumber(uint8_t number) {
    for (Entry& entry : entries_)
        if (entry.reported && entry.disk.number == number)
            return &entry;
    return nullptr;
}

bool SimVexoDisk::Open(DWORD, DWORD) {
    if (faults.refuseOpen) {
        machine_.SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    // Opening again while loaded adds no load; a refused open leaves the state as it was.
    if (!loaded) {
        loaded = true;
        ++loads;
    }
    return true;
}

BOOL SimVexoDisk::Fail(DWORD error, DWORD* returned) {
    if (returned != nullptr)
        *returned = 0;
    machine_.SetLastError(error);
    return FALSE;
}

BOOL SimVexoDisk::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                          DWORD* returned) {
    *returned = 0;
    // Deleting the unload name makes later requests fail here until the next Open.
    if (!loaded)
        return Fail(ERROR_NOT_READY, returned);
    switch (code) {
    case kList: {
        listRequests.push_back(outSize);
        if (faults.failList || out == nullptr || outSize == 0)
            return Fail(ERROR_INVALID_PARAMETER, returned);
        std::vector<const uint8_t*> reported = Reported();
        // The count byte can differ from the list: 3 disks with extraCount 2 give a count of 5,
        // followed by only 12 bytes of addresses.
        std::vector<uint8_t> reply(1, static_cast<uint8_t>(reported.size() + faults.extraCount));
        for (const uint8_t* record : reported) {
            uint32_t address = AddressOf(record);
            const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&address);
            reply.insert(reply.end(), bytes, bytes + 4);
        }
        // As much of the list as fits.
        DWORD n = std::min<DWORD>(outSize, static_cast<DWORD>(reply.size()));
        // The cut may fall inside an address: 3 disks make 13 bytes, and a buffer of 8 gets the
        // count, one address and 3 bytes of the next.
        std::memcpy(out, reply.data(), n);
        *returned = n;
        return TRUE;
    }
    case kGeometry: {
        if (in == nullptr || inSize < 1 || out == nullptr || outSize < 20)
            return Fail(ERROR_INVALID_PARAMETER, returned);
        Entry* entry = FindByNumber(*static_cast<const uint8_t*>(in));
        if (faults.failGeometry || entry == nullptr)
            return Fail(ERROR_NOT_READY, returned);
        uint8_t reply[20] = {};
        Put<uint64_t>(reply, 0, entry->disk.sectors | (uint64_t(faults.geometryHighBits) << 48));
        Put<uint32_t>(reply, 8, entry->disk.cylinders);
        Put<uint32_t>(reply, 12, entry->disk.heads);
        Put<uint32_t>(reply, 16, entry->disk.sectorsPerTrack);
        // A shorter reply length leaves the rest of the caller's buffer untouched; a longer one is
        // capped at 20.
        DWORD n = std::min<DWORD>(faults.geometryReplyLength, sizeof reply);
        std::memcpy(out, reply, n);
        *returned = n;
        return TRUE;
    }
    case kReadByRecord:
    case kWriteByRecord:
    case kReadByNumber:
    case kWriteByNumber:
        return Transfer(code, static_cast<const uint8_t*>(in), inSize, out, outSize, returned);
    default:
        return Fail(ERROR_INVALID_FUNCTION, returned);
    }
}

BOOL SimVexoDisk::Transfer(DWORD code, const uint8_t* in, DWORD inSize, void* out, DWORD outSize,
                           DWORD* returned) {
    const bool byRecord = code == kReadByRecord || code == kWriteByRecord;
    const bool write = code == kWriteByRecord || code == kWriteByNumber;
    const DWORD header = byRecord ? RecordHeader : NumberHeader;
    if (in == nullptr || inSize < header)
        return Fail(ERROR_INVALID_PARAMETER, returned);
    // The struct keyword is needed because the method of the same name hides the type here.
    struct Transfer t;
    t.code = code;
    t.key = byRecord ? Get<uint32_t>(in, 0) : in[0];
    t.lba = Get<uint64_t>(in, byRecord ? 4 : 1);
    t.count = Get<uint16_t>(in, byRecord ? 12 : 9);
    // Logged once the header is readable, before the length and range checks. Requests shorter
    // than their header leave no trace.
    transfers.push_back(t);

    const DWORD length = DWORD(t.count) * SectorSize;
    // A write carries its data behind the header, so its size must match exactly: 2 sectors by
    // record take 14 + 1024 = 1038 bytes. A read sends the header alone and may offer a larger
    // buffer than it needs.
    if (write ? inSize != header + length
              : (inSize != header || out == nullptr || outSize < length))
        return Fail(ERROR_INVALID_PARAMETER, returned);
    Entry* entry = byRecord ? FindByRecord(t.key) : FindByNumber(static_cast<uint8_t>(t.key));
    // Subtracting after the first test avoids overflow in lba + count. With 1000000 sectors, LBA
    // 999999 and count 2 fail because 2 > 1.
    if (faults.failTransfers || entry == nullptr || t.lba > entry->disk.sectors ||
        t.count > entry->disk.sectors - t.lba)
        return Fail(ERROR_SECTOR_NOT_FOUND, returned);
    // A read fills the whole buffer even when readShortBy lowers the returned count. Writes return
    // 0, as they produce no output bytes.
    for (uint16_t i = 0; i < t.count; ++i) {
        if (write) {
            const uint8_t* data = in + header + size_t(i) * SectorSize;
            entry->sectors[t.lba + i] = std::vector<uint8_t>(data, data + SectorSize);
        } else {
            auto it = entry->sectors.find(t.lba + i);
            uint8_t* data = static_cast<uint8_t*>(out) + size_t(i) * SectorSize;
            if (it != entry->sectors.end())
                std::memcpy(data, it->second.data(), SectorSize);
            else
                std::memset(data, 0, SectorSize);
        }
    }
    *returned = write ? 0 : (length > faults.readShortBy ? length - faults.readShortBy : 0);
    return TRUE;
}

} // namespace vexo::sim
