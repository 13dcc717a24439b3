/*
 * Adds the storage side to the simulated disk: device number, descriptor, geometry, verify, and
 * sector reads and writes over a sparse map. Control answers four codes itself and passes the rest
 * to SimDisk::Control, which does its own logging, so a code is logged once either way. The four
 * codes handled here do not look at faults.failControl; they have their own switches in storage.
 * Verify, ReadAt and WriteAt share the InRange test, and the two transfers also share one
 * countdown of injected failures.
 */
#include "sim/disks/SimNtDisk.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/seam/DeviceSeam.h"

namespace vexo::sim {

namespace {

// The sector map and the range checks use this size whatever bytesPerSector the geometry reports.
constexpr DWORD SectorSize = 512;
constexpr DWORD DescriptorFixedPart = 40; // texts follow the fixed fields

void PutU32(std::vector<uint8_t>& block, size_t offset, uint32_t value) {
    std::memcpy(block.data() + offset, &value, sizeof value);
}

} // namespace

SimNtDisk::SimNtDisk() = default;

std::vector<uint8_t> SimNtDisk::Descriptor() const {
    std::vector<uint8_t> block(DescriptorFixedPart, 0);
    // An empty text leaves its offset field at 0, which means the text is absent. Otherwise the
    // offset is the block's size before appending: a vendor "ABC" sits at 40 with its terminator,
    // and the product follows at 44.
    auto addText = [&](size_t field, const std::string& text) {
        if (text.empty())
            return;
        PutU32(block, field, static_cast<uint32_t>(block.size()));
        block.insert(block.end(), text.begin(), text.end());
        block.push_back(0);
    };
    addText(offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset), vendor);
    addText(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset), product);
    addText(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset), revision);
    PutU32(block, offsetof(STORAGE_DEVICE_DESCRIPTOR, Version), sizeof(STORAGE_DEVICE_DESCRIPTOR));
    // Has to follow the texts, since they determine the final size.
    PutU32(block, offsetof(STORAGE_DEVICE_DESCRIPTOR, Size), static_cast<uint32_t>(block.size()));
    block[offsetof(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia)] = removableMedia ? 1 : 0;
    PutU32(block, offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType), storageBusType);
    return block;
}

// A sector never written reads as zeros and takes no room in the map.
std::vector<uint8_t> SimNtDisk::Sector(uint64_t lba) const {
    auto it = sectors_.find(lba);
    return it != sectors_.end() ? it->second : std::vector<uint8_t>(SectorSize, 0);
}

// Replaces the whole sector: short data is padded with zeros, and bytes beyond 512 are dropped.
void SimNtDisk::SetSector(uint64_t lba, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> sector(SectorSize, 0);
    std::copy_n(data.begin(), std::min<size_t>(data.size(), SectorSize), sector.begin());
    sectors_[lba] = sector;
}

bool SimNtDisk::Open(DWORD, DWORD) {
    // Counts down, so a value of 2 refuses the next two opens and lets the third through. Refused
    // opens are not counted in opens.
    if (storage.refuseOpens > 0) {
        --storage.refuseOpens;
        Devices().SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    ++opens;
    return true;
}

BOOL SimNtDisk::Refuse(DWORD error, DWORD* returned) {
    if (returned != nullptr)
        *returned = 0;
    Devices().SetLastError(error);
    return FALSE;
}

BOOL SimNtDisk::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                        DWORD* returned) {
    switch (code) {
    case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
        controlCodes.push_back(code);
        if (storage.failNumber || out == nullptr || outSize < sizeof(STORAGE_DEVICE_NUMBER))
            return Refuse(ERROR_INVALID_FUNCTION, returned);
        STORAGE_DEVICE_NUMBER number = {FILE_DEVICE_DISK, deviceNumber, 0};
        DWORD n = std::min<DWORD>(storage.numberReplyLength, sizeof number);
        std::memcpy(out, &number, n);
        *returned = n;
        return TRUE;
    }
    case IOCTL_STORAGE_QUERY_PROPERTY: {
        controlCodes.push_back(code);
        // Logged before any check, so a caller's probing with different buffer sizes can be
        // followed even when a query fails.
        descriptorQueries.push_back(outSize);
        STORAGE_PROPERTY_QUERY query = {};
        if (in == nullptr || inSize < sizeof query)
            return Refuse(ERROR_INVALID_PARAMETER, returned);
        std::memcpy(&query, in, sizeof query);
        if (storage.failDescriptor || query.PropertyId != StorageDeviceProperty ||
            query.QueryType != PropertyStandardQuery)
            return Refuse(ERROR_INVALID_FUNCTION, returned);
        // The 8-byte header is enough: it returns the version and full size, from which the caller
        // can size a second query.
        if (out == nullptr || outSize < sizeof(STORAGE_DESCRIPTOR_HEADER))
            return Refuse(ERROR_INSUFFICIENT_BUFFER, returned);
        std::vector<uint8_t> block = Descriptor();
        // Alters only the Size field; the block keeps its real length, so the two can contradict
        // each other.
        if (storage.descriptorSize >= 0)
            PutU32(block, offsetof(STORAGE_DEVICE_DESCRIPTOR, Size),
                   static_cast<uint32_t>(storage.descriptorSize));
        // Does not go through Refuse, which would zero the count; here the caller is told how many
        // bytes it needs.
        if (storage.failSmallBuffer && outSize < block.size()) {
            *returned = static_cast<DWORD>(block.size());
            Devices().SetLastError(ERROR_MORE_DATA);
            return FALSE;
        }
        // Like the driver: as much of the record as fits, with its full Size.
        DWORD n = std::min<DWORD>(outSize, static_cast<DWORD>(block.size()));
        n = n > storage.descriptorShortBy ? n - storage.descriptorShortBy : 0;
        std::memcpy(out, block.data(), n);
        *returned = n;
        return TRUE;
    }
    case IOCTL_DISK_GET_DRIVE_GEOMETRY: {
        controlCodes.push_back(code);
        if (storage.failGeometry || out == nullptr || outSize < sizeof(DISK_GEOMETRY))
            return Refuse(ERROR_INVALID_FUNCTION, returned);
        DISK_GEOMETRY geometry = {};
        geometry.Cylinders.QuadPart = cylinders;
        geometry.MediaType = removableMedia ? RemovableMedia : FixedMedia;
        geometry.TracksPerCylinder = tracksPerCylinder;
        geometry.SectorsPerTrack = sectorsPerTrack;
        geometry.BytesPerSector = bytesPerSector;
        DWORD n = std::min<DWORD>(storage.geometryReplyLength, sizeof geometry);
        std::memcpy(out, &geometry, n);
        *returned = n;
        return TRUE;
    }
    case IOCTL_DISK_VERIFY: {
        controlCodes.push_back(code);
        VERIFY_INFORMATION request = {};
        if (in == nullptr || inSize < sizeof request)
            return Refuse(ERROR_INVALID_PARAMETER, returned);
        std::memcpy(&request, in, sizeof request);
        // Kept as sector number and sector count, before the range check, so failed requests
        // appear too. Offset 1048576 with length 65536 is stored as 2048 and 128.
        verifies.emplace_back(static_cast<uint64_t>(request.StartingOffset.QuadPart) / SectorSize,
                              request.Length / SectorSize);
        if (storage.failVerify ||
            !InRange(static_cast<ULONGLONG>(request.StartingOffset.QuadPart), request.Length))
            return Refuse(ERROR_CRC, returned);
        *returned = 0;
        return TRUE;
    }
    default:
        return SimDisk::Control(code, in, inSize, out, outSize, returned);
    }
}

bool SimNtDisk::InRange(ULONGLONG offset, DWORD size) const {
    // Widened before adding 1, so the highest possible lastLba does not wrap to 0. The default
    // gives 1000000 * 512 = 512000000 bytes.
    const ULONGLONG capacity = (ULONGLONG(lastLba) + 1) * SectorSize;
    // Comparing size with the space left avoids overflow in offset + size, and relies on offset <=
    // capacity being tested first. An empty transfer exactly at the end passes.
    return offset % SectorSize == 0 && size % SectorSize == 0 && offset <= capacity &&
           size <= capacity - offset;
}

bool SimNtDisk::TakeTransferFault() {
    if (storage.failTransfers <= 0)
        return false;
    --storage.failTransfers;
    return true;
}

BOOL SimNtDisk::ReadAt(ULONGLONG offset, void* buffer, DWORD size, DWORD* read) {
    *read = 0;
    // The fault is tested first, so a pending failure is used up even when the arguments would be
    // refused anyway. The count is already 0, hence the null pointer.
    if (TakeTransferFault() || buffer == nullptr || !InRange(offset, size))
        return Refuse(ERROR_CRC, nullptr);
    DWORD n = size > storage.transferShortBy ? size - storage.transferShortBy : 0;
    auto* bytes = static_cast<uint8_t*>(buffer);
    // A short transfer may end inside a sector: 1024 bytes short by 100 leaves 924, copied as 512
    // and then 412.
    for (DWORD done = 0; done < n; done += SectorSize) {
        std::vector<uint8_t> sector = Sector((offset + done) / SectorSize);
        std::memcpy(bytes + done, sector.data(), std::min<DWORD>(SectorSize, n - done));
    }
    *read = n;
    return TRUE;
}

BOOL SimNtDisk::WriteAt(ULONGLONG offset, const void* buffer, DWORD size, DWORD* written) {
    *written = 0;
    if (TakeTransferFault() || buffer == nullptr || !InRange(offset, size))
        return Refuse(ERROR_CRC, nullptr);
    DWORD n = size > storage.transferShortBy ? size - storage.transferShortBy : 0;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // Stores whole sectors only: with n at 924 the first sector is replaced, and the 412-byte tail
    // leaves the second as it was.
    for (DWORD done = 0; done + SectorSize <= n; done += SectorSize)
        SetSector((offset + done) / SectorSize,
                  std::vector<uint8_t>(bytes + done, bytes + done + SectorSize));
    *written = n;
    return TRUE;
}

} // namespace vexo::sim
