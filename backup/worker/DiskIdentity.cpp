#include "backup/worker/DiskIdentity.h"

#include <winioctl.h>

#include <cstddef>
#include <cstring>

#include "library/objects/VexoDevi.h"
#include "library/util/RegistryUtil.h"
#include "library/util/TextHelpers.h"
#include "platform/seam/DeviceSeam.h"

namespace {

static_assert(IOCTL_STORAGE_GET_DEVICE_NUMBER == 0x2D1080, "device number control code");
static_assert(FILE_DEVICE_DISK == 7, "disk device type");
static_assert(IOCTL_STORAGE_QUERY_PROPERTY == 0x2D1400, "property control code");
static_assert(sizeof(STORAGE_DEVICE_NUMBER) == 12 &&
                  offsetof(STORAGE_DEVICE_NUMBER, DeviceType) == 0 &&
                  offsetof(STORAGE_DEVICE_NUMBER, DeviceNumber) == 4,
              "device number layout");
static_assert(sizeof(STORAGE_PROPERTY_QUERY) == 12, "property query layout");
static_assert(offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) == 28, "descriptor layout");

const DWORD kNumberInputBytes = 12;
const DWORD kNumberOutputBytes = 512;
const DWORD kDescriptorBytes = 40;

// The driver handle once the driver has opened the drive letter's volume, or
// INVALID_HANDLE_VALUE.
HANDLE OpenLetterThroughDriver(const CString& letter) {
    char* ansi = WideToAnsi(letter + L":");
    HANDLE driver = ansi != nullptr ? OpenVolumeThroughDriver(ansi) : INVALID_HANDLE_VALUE;
    FreeBlock(ansi);
    return driver;
}

// The volume's handle through the driver, with the driver's own handle, or
// false after the query's message. Both handles are the caller's to close.
bool OpenVolume(const CString& letter, HANDLE* disk, HANDLE* driver) {
    *disk = INVALID_HANDLE_VALUE;
    *driver = OpenLetterThroughDriver(letter);
    if (*driver == INVALID_HANDLE_VALUE) {
        AfxMessageBox(L" W2kDeviceSysOpenDevice error!", MB_OK);
        return false;
    }
    *disk = DriverDiskHandle(*driver);
    if (*disk == INVALID_HANDLE_VALUE) {
        AfxMessageBox(L"W2kDeviceSysGetDeviceHandle error!", MB_OK);
        CloseDriverHandles(INVALID_HANDLE_VALUE, *driver);
        *driver = INVALID_HANDLE_VALUE;
        return false;
    }
    return true;
}

// The device type and number Windows gives for the drive letter's volume;
// false when the query failed.
bool AskDeviceNumber(const CString& letter, DWORD* type, int32_t* number) {
    HANDLE disk, driver;
    if (!OpenVolume(letter, &disk, &driver))
        return false;
    BYTE input[kNumberInputBytes] = {};
    BYTE output[kNumberOutputBytes] = {};
    DWORD returned = 0;
    BOOL ok =
        vexo::Devices().DeviceIoControl(disk, IOCTL_STORAGE_GET_DEVICE_NUMBER, input, sizeof(input),
                                        output, sizeof(output), &returned, nullptr);
    CloseDriverHandles(disk, driver);
    // The fields are read only when the reply holds them.
    if (!ok || returned < offsetof(STORAGE_DEVICE_NUMBER, DeviceNumber) + sizeof(DWORD))
        return false;
    std::memcpy(type, output + offsetof(STORAGE_DEVICE_NUMBER, DeviceType), sizeof(*type));
    std::memcpy(number, output + offsetof(STORAGE_DEVICE_NUMBER, DeviceNumber), sizeof(*number));
    return true;
}

} // namespace

HANDLE OpenVolumeThroughDriver(const char* text) {
    return OpenThroughDriver(text, DriverEntry::Wide);
}

bool DriverRefusesVolume(const CString& letter) {
    HANDLE driver = OpenLetterThroughDriver(letter);
    if (driver != INVALID_HANDLE_VALUE) {
        CloseDriverHandles(INVALID_HANDLE_VALUE, driver);
        return false;
    }
    // A driver that is not there refuses nothing: that failure is its own.
    driver = OpenDriver(DriverEntry::Wide);
    if (driver == INVALID_HANDLE_VALUE)
        return false;
    CloseDriverHandles(INVALID_HANDLE_VALUE, driver);
    return true;
}

int32_t QueryDiskNumber(const CString& letter) {
    DWORD type = 0;
    int32_t number = kDiskQueryFailed;
    // Only a disk has a disk number; an optical drive is numbered among its own kind.
    if (!AskDeviceNumber(letter, &type, &number) || type != FILE_DEVICE_DISK)
        return kDiskQueryFailed;
    return number;
}

StorageBusType QueryBusType(const CString& letter) {
    const auto failed = StorageBusType(kDiskQueryFailed);
    HANDLE disk, driver;
    if (!OpenVolume(letter, &disk, &driver))
        return failed;
    STORAGE_PROPERTY_QUERY query = {};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    BYTE output[kDescriptorBytes] = {};
    const DWORD size = kDescriptorBytes;
    std::memcpy(output + offsetof(STORAGE_DEVICE_DESCRIPTOR, Size), &size, sizeof(size));
    DWORD returned = 0;
    BOOL ok =
        vexo::Devices().DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query),
                                        output, sizeof(output), &returned, nullptr);
    CloseDriverHandles(disk, driver);
    const DWORD busEnd = offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType) + sizeof(DWORD);
    if (!ok || returned < busEnd) {
        AfxMessageBox(letter + L":" + L"  DeviceIoControl error!", MB_OK);
        return failed;
    }
    uint32_t bus;
    std::memcpy(&bus, output + offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType), sizeof(bus));
    return StorageBusType(bus);
}

int IsOnReportedDisk(const CString& letter, int32_t diskNumber) {
    DWORD type = 0;
    int32_t number = kDiskQueryFailed;
    if (!AskDeviceNumber(letter, &type, &number))
        return diskNumber == kDiskQueryFailed ? 1 : 0;
    // A volume of another device type is never on the disk, whatever its number.
    return type == FILE_DEVICE_DISK && number == diskNumber ? 1 : 0;
}
