/*
 * Sends storage control codes and offset transfers to a device handle and checks what comes back.
 * A property query starts with a guessed block size, repeats with a size named by the device when
 * that was too small, and hands the caller a block to free. The descriptor readers rely on the
 * Size of that record lying within the bytes received, and compare their field offsets with it
 * before they read. Failures come back as false or null, and an unusable bus type as
 * BusType::None.
 */
#include "library/disks/NtStorage.h"

#include <cstdio>
#include <cstring>

#include "library/disks/Disk.h"
#include "library/util/TextHelpers.h"
#include "platform/seam/DeviceSeam.h"

namespace {

// Version and Size come first in every property record.
constexpr uint32_t HeaderSize = 8;
// No storage property record comes near this; a larger Size is not believed.
constexpr uint32_t MaxPropertySize = 0x10000;
// StartingOffset of the verify request is a signed 64-bit value, and lba * 512 has to stay
// positive in it.
constexpr uint64_t MaxOffsetLba = 0x7FFFFFFFFFFFFFFFull / 512;

// Copies instead of casting, so the offset needs no alignment. The caller makes sure that four
// bytes exist there.
uint32_t U32At(const uint8_t* block, size_t offset) {
    uint32_t value;
    std::memcpy(&value, block + offset, sizeof value);
    return value;
}

uint32_t SizeField(const uint8_t* block) {
    return U32At(block, offsetof(STORAGE_DEVICE_DESCRIPTOR, Size));
}

// Only a first guess: a wrong one costs another query. Each value must be at least HeaderSize, or
// SendQuery refuses it and nothing is sent.
uint32_t FirstQuerySize(uint32_t propertyId) {
    switch (propertyId) {
    case StorageDeviceProperty:
        return 40;
    case StorageAdapterProperty:
        return 32;
    default:
        return 16;
    }
}

// A null block means that nothing was sent, because the size was refused or memory ran out. A
// block with ok false means that the device call failed; returned may then still name a size.
// Whoever receives the reply frees the block.
struct QueryReply {
    uint8_t* block = nullptr; // size bytes and one zero byte more
    uint32_t size = 0;
    DWORD returned = 0;
    bool ok = false;
};

// One property query into a fresh zero-filled block whose Size field is set.
QueryReply SendQuery(HANDLE handle, const STORAGE_PROPERTY_QUERY& query, uint32_t size) {
    QueryReply reply;
    // Retry sizes come from the device, so they are bounded here before they reach the allocation;
    // the upper bound also keeps size + 1 within int32_t.
    if (size < HeaderSize || size > MaxPropertySize)
        return reply;
    reply.block = static_cast<uint8_t*>(AllocZeroed(static_cast<int32_t>(size + 1)));
    if (reply.block == nullptr)
        return reply;
    reply.size = size;
    // If the device succeeds without writing Size, this value remains, and Complete accepts the
    // record only when the full block was returned.
    std::memcpy(reply.block + offsetof(STORAGE_DEVICE_DESCRIPTOR, Size), &size, sizeof size);
    STORAGE_PROPERTY_QUERY input = query;
    // The device is told size, not size + 1, so the extra byte stays zero and ends a text that
    // runs to the end of the record.
    reply.ok =
        vexo::Devices().DeviceIoControl(handle, IOCTL_STORAGE_QUERY_PROPERTY, &input, sizeof input,
                                        reply.block, size, &reply.returned, nullptr) != FALSE;
    return reply;
}

// The record holds its whole Size within the bytes returned; nothing beyond
// the block counts, whatever the count claims.
bool Complete(const QueryReply& reply) {
    // With a 40-byte block and a claimed count of 60, returned becomes 40; a Size of 52 is then
    // incomplete and leads to a second read.
    const uint32_t returned = reply.returned < reply.size ? reply.returned : reply.size;
    return returned >= HeaderSize && SizeField(reply.block) <= returned;
}

const char* DescriptorText(const uint8_t* descriptor, size_t offsetField) {
    // A short record (Size from 9 bytes up) does not reach every offset field.
    if (descriptor == nullptr || SizeField(descriptor) < offsetField + sizeof(uint32_t))
        return nullptr;
    const uint32_t offset = U32At(descriptor, offsetField);
    // Offset 0 stands for an absent text. With a Size of 52, an offset of 51 is accepted and 52 is
    // not.
    if (offset == 0 || offset >= SizeField(descriptor))
        return nullptr;
    return reinterpret_cast<const char*>(descriptor + offset);
}

// Repeated here so that VerifyIoctl holds its limits whatever its caller has checked.
bool OffsetValid(uint64_t lba, uint32_t count) {
    return count > 0 && count <= MaxTransferSectors && lba <= MaxOffsetLba;
}

// Splits the offset into two halves: lba 8388609 is byte 0x100000200, giving Offset 0x200 and
// OffsetHigh 1.
OVERLAPPED OffsetRecord(uint64_t offset) {
    OVERLAPPED overlapped = {};
    overlapped.Offset = static_cast<DWORD>(offset);
    overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return overlapped;
}

} // namespace

bool QueryDeviceNumber(HANDLE handle, STORAGE_DEVICE_NUMBER* record) {
    if (handle == INVALID_HANDLE_VALUE || record == nullptr)
        return false;
    record->DeviceType = 0;
    record->DeviceNumber = 0xFFFFFFFF;
    record->PartitionNumber = 0;
    DWORD returned = 0;
    if (!vexo::Devices().DeviceIoControl(handle, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                         record, sizeof *record, &returned, nullptr))
        return false;
    // After a short reply the record may be partly filled, so callers use it only on true.
    return returned >= sizeof *record;
}

uint8_t* QueryStorageProperty(HANDLE handle, uint32_t propertyId, uint32_t queryType) {
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = static_cast<STORAGE_PROPERTY_ID>(propertyId);
    query.QueryType = static_cast<STORAGE_QUERY_TYPE>(queryType);

    QueryReply reply = SendQuery(handle, query, FirstQuerySize(propertyId));
    if (reply.block == nullptr)
        return nullptr;
    if (!reply.ok) {
        FreeBlock(reply.block);
        // A failed call can still report a byte count, which serves as the size for the next try;
        // zero gives nothing to go on.
        if (reply.returned == 0)
            return nullptr;
        reply = SendQuery(handle, query, reply.returned);
        if (reply.block == nullptr)
            return nullptr;
        if (!reply.ok) {
            FreeBlock(reply.block);
            return nullptr;
        }
    }
    if (Complete(reply))
        return reply.block;

    // The record is longer than the block: read it again at its full size.
    const uint32_t fullSize = SizeField(reply.block);
    // The size had to be taken out of the block before this. Each block is freed before the next
    // query, so only one exists at a time.
    FreeBlock(reply.block);
    reply = SendQuery(handle, query, fullSize);
    if (reply.block == nullptr)
        return nullptr;
    // The last try. A record that is still incomplete is given up, which limits the whole exchange
    // to three queries.
    if (reply.ok && Complete(reply))
        return reply.block;
    FreeBlock(reply.block);
    return nullptr;
}

uint8_t* QueryDeviceDescriptor(HANDLE handle) {
    return QueryStorageProperty(handle, StorageDeviceProperty, PropertyStandardQuery);
}

int32_t MapBusType(const uint8_t* descriptor) {
    constexpr size_t field = offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType);
    // The field lies at offset 28 and is four bytes long, so a Size below 32 does not cover it.
    if (descriptor == nullptr || SizeField(descriptor) < field + 4)
        return BusType::None;
    switch (U32At(descriptor, field)) {
    case BusTypeScsi:
        return BusType::Scsi;
    case BusTypeAtapi:
    case BusTypeAta:
        return BusType::Ata;
    case BusType1394:
        return BusType::Ieee1394;
    case BusTypeUsb:
        return BusType::Usb;
    case BusTypeRAID:
        return BusType::Raid;
    default:
        return BusType::None;
    }
}

uint8_t IsRemovableMedia(const uint8_t* descriptor) {
    constexpr size_t field = offsetof(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia);
    // One byte at offset 10: a Size of 10 ends just before it, 11 includes it. The device's byte
    // is returned as it is, so test it against zero, not for 1.
    if (descriptor == nullptr || SizeField(descriptor) <= field)
        return 0;
    return descriptor[field];
}

const char* DescriptorVendorId(const uint8_t* descriptor) {
    return DescriptorText(descriptor, offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset));
}

const char* DescriptorProductId(const uint8_t* descriptor) {
    return DescriptorText(descriptor, offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset));
}

const char* DescriptorRevision(const uint8_t* descriptor) {
    return DescriptorText(descriptor, offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset));
}

const char* DescriptorVendorProduct(const uint8_t* descriptor) {
    const char* vendor = DescriptorVendorId(descriptor);
    const char* product = DescriptorProductId(descriptor);
    // With both texts missing this returns product, which is then null as well.
    if (vendor == nullptr)
        return product;
    if (product == nullptr)
        return vendor;
    constexpr int32_t size = 2048;
    char* joined = ScratchBuffer(size);
    // Without scratch memory the vendor alone is better than nothing.
    if (joined == nullptr)
        return vendor;
    // Truncates to 2047 characters and a final zero.
    std::snprintf(joined, size, "%s %s", vendor, product);
    return joined;
}

bool ReadAtOffset(HANDLE handle, uint64_t offset, void* buffer, uint32_t length) {
    if (handle == INVALID_HANDLE_VALUE || buffer == nullptr || length == 0)
        return false;
    // The position travels with the request, so no separate seek is needed.
    OVERLAPPED overlapped = OffsetRecord(offset);
    DWORD moved = 0;
    // An exception from the device layer becomes an ordinary failure, which lets ReadSectors
    // reopen the disk and try again.
    try {
        if (!vexo::Devices().ReadFile(handle, buffer, length, &moved, &overlapped))
            return false;
    } catch (...) {
        return false;
    }
    // A short read is a failure, though the buffer may already hold some of the data.
    return moved == length;
}

bool WriteAtOffset(HANDLE handle, uint64_t offset, const void* buffer, uint32_t length) {
    if (handle == INVALID_HANDLE_VALUE || buffer == nullptr || length == 0)
        return false;
    OVERLAPPED overlapped = OffsetRecord(offset);
    DWORD moved = 0;
    try {
        if (!vexo::Devices().WriteFile(handle, buffer, length, &moved, &overlapped))
            return false;
    } catch (...) {
        return false;
    }
    // On false, part of the data may already be on the disk.
    return moved == length;
}

bool VerifyIoctl(HANDLE handle, uint64_t lba, uint32_t count) {
    if (handle == INVALID_HANDLE_VALUE || !OffsetValid(lba, count))
        return false;
    VERIFY_INFORMATION request = {};
    request.StartingOffset.QuadPart = static_cast<LONGLONG>(lba * 512);
    request.Length = count * 512;
    DWORD returned = 0;
    // The request returns no data, so the outcome of the call is the whole answer.
    return vexo::Devices().DeviceIoControl(handle, IOCTL_DISK_VERIFY, &request, sizeof request,
                                           nullptr, 0, &returned, nullptr) != FALSE;
}
