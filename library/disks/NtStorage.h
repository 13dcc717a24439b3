// Storage queries of the NT family on a device handle: the device number, the
// storage property records (the device descriptor with its bus type and
// texts), sector transfers at a byte offset and sector verification.
#pragma once

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstdint>

static_assert(IOCTL_STORAGE_GET_DEVICE_NUMBER == 0x2D1080, "device number control code");
static_assert(IOCTL_STORAGE_QUERY_PROPERTY == 0x2D1400, "property query control code");
static_assert(IOCTL_DISK_GET_DRIVE_GEOMETRY == 0x70000, "geometry control code");
static_assert(IOCTL_DISK_VERIFY == 0x70014, "verify control code");

static_assert(sizeof(STORAGE_DEVICE_NUMBER) == 12, "device number record");
static_assert(offsetof(STORAGE_DEVICE_NUMBER, DeviceNumber) == 4, "device number record");
static_assert(offsetof(STORAGE_PROPERTY_QUERY, AdditionalParameters) == 8, "property query");
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, Size) == 4, "device descriptor");
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, RemovableMedia) == 10, "device descriptor");
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, VendorIdOffset) == 12, "device descriptor");
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductIdOffset) == 16, "device descriptor");
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, ProductRevisionOffset) == 20,
              "device descriptor");
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == 28, "device descriptor");
static_assert(sizeof(DISK_GEOMETRY) == 24, "disk geometry");
static_assert(offsetof(DISK_GEOMETRY, TracksPerCylinder) == 12, "disk geometry");
static_assert(offsetof(DISK_GEOMETRY, BytesPerSector) == 20, "disk geometry");
static_assert(sizeof(VERIFY_INFORMATION) == 16, "verify request as passed");
static_assert(offsetof(VERIFY_INFORMATION, Length) == 8, "verify request");

// Largest sector count one transfer or verification moves: its byte count
// must fit 32 bits.
constexpr uint32_t MaxTransferSectors = 0xFFFFFFFFu / 512;

// False for an invalid handle or a null record; the record is preset to
// number 0xFFFFFFFF and takes the device's answer.
bool QueryDeviceNumber(HANDLE handle, STORAGE_DEVICE_NUMBER* record);
// The property record in a new heap block (one zero byte follows the record,
// so a text inside it always ends within the block), or null. The record's
// Size never exceeds the bytes the device returned. Freed with FreeBlock.
uint8_t* QueryStorageProperty(HANDLE handle, uint32_t propertyId, uint32_t queryType);
uint8_t* QueryDeviceDescriptor(HANDLE handle);

// The library's bus code (BusType) for a device descriptor; 0 for null.
int32_t MapBusType(const uint8_t* descriptor);
uint8_t IsRemovableMedia(const uint8_t* descriptor);
// Texts inside the descriptor; null when absent or outside its Size.
const char* DescriptorVendorId(const uint8_t* descriptor);
const char* DescriptorProductId(const uint8_t* descriptor);
const char* DescriptorRevision(const uint8_t* descriptor);
// Vendor and product joined by a blank in the shared scratch block, or the
// one that exists; null when neither does.
const char* DescriptorVendorProduct(const uint8_t* descriptor);

// Reads or writes exactly length bytes at the byte offset; anything less is a
// failure.
bool ReadAtOffset(HANDLE handle, uint64_t offset, void* buffer, uint32_t length);
bool WriteAtOffset(HANDLE handle, uint64_t offset, const void* buffer, uint32_t length);
// Verifies count sectors from lba; counts whose byte length does not fit 32
// bits are refused.
bool VerifyIoctl(HANDLE handle, uint64_t lba, uint32_t count);
