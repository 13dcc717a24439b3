/*
 * Has the VexoDevi driver open a device and fetches the resulting handle. OpenThroughDriver sends
 * the request and returns the driver handle, DriverDiskHandle then asks that same handle for the
 * opened device, and CloseDriverHandles ends both. Handle functions report failure as the invalid
 * handle value, and the request block lives only as long as the open call.
 */
#include "library/objects/VexoDevi.h"

#include <cstring>

#include "library/util/TextHelpers.h"
#include "platform/seam/DeviceSeam.h"

namespace {

constexpr char kDosDevices[] = "\\DosDevices\\";
// sizeof counts the NUL, so 13 - 1 = 12 characters at 2 bytes each.
constexpr uint32_t kPrefixBytes = 2 * (sizeof(kDosDevices) - 1); // 24

} // namespace

uint8_t* BuildOpenRequest(const char* name, uint32_t* length) {
    if (length != nullptr)
        *length = 0;
    if (name == nullptr || name[0] == 0)
        return nullptr;
    size_t n = std::strlen(name);
    // Keeps 2n + 26 within 0x7FFFFFFF, so neither the unsigned nor the signed cast below can lose
    // bits.
    if (n > (0x7FFFFFFF - kPrefixBytes - 2) / 2)
        return nullptr;
    // For "C:" this is 2 * 2 + 24 + 2 = 30 bytes.
    uint32_t size = uint32_t(2 * n + kPrefixBytes + 2);
    auto* request = static_cast<uint8_t*>(AllocZeroed(int32_t(size)));
    if (request == nullptr)
        return nullptr;
    // Only the low bytes are written; the zeroed block already supplies the high bytes and the
    // closing NUL unit.
    for (uint32_t i = 0; i < sizeof(kDosDevices) - 1; ++i)
        request[2 * i] = uint8_t(kDosDevices[i]);
    // Each byte becomes one unit: upper-cased in the low byte, 0 in the high one.
    for (size_t i = 0; i < n; ++i) {
        // Bytes of 0x80 and above pass unchanged and are widened by value, not converted through a
        // code page.
        uint8_t c = uint8_t(name[i]);
        if (c >= 'a' && c <= 'z')
            c = uint8_t(c - 'a' + 'A');
        request[kPrefixBytes + 2 * i] = c;
    }
    if (length != nullptr)
        *length = size;
    return request;
}

HANDLE OpenDriver(DriverEntry entry) {
    vexo::DeviceSeam& devices = vexo::Devices();
    if (entry == DriverEntry::Wide)
        return devices.CreateFileW(L"\\\\.\\VEXODEVI", GENERIC_READ | GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                   nullptr);
    return devices.CreateFileA(VEXODEVI_DEVICE_NAME, GENERIC_READ | GENERIC_WRITE,
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                               nullptr);
}

HANDLE OpenThroughDriver(const char* name, DriverEntry entry) {
    vexo::DeviceSeam& devices = vexo::Devices();
    HANDLE driver = OpenDriver(entry);
    if (driver == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    uint32_t length = 0;
    uint8_t* request = BuildOpenRequest(name, &length);
    // A null or empty name is noticed only here, after the driver was opened, so the driver handle
    // must be closed on this path too.
    if (request == nullptr) {
        devices.CloseHandle(driver);
        return INVALID_HANDLE_VALUE;
    }
    DWORD returned = 0;
    BOOL ok = devices.DeviceIoControl(driver, IOCTL_VEXODEVI_OPEN, request, length, nullptr, 0,
                                      &returned, nullptr);
    // The handle was opened without overlapped mode, so the call has finished and the block can go
    // before the result is looked at.
    FreeBlock(request);
    if (!ok) {
        devices.CloseHandle(driver);
        return INVALID_HANDLE_VALUE;
    }
    return driver;
}

HANDLE DriverDiskHandle(HANDLE driver) {
    if (driver == INVALID_HANDLE_VALUE)
        return INVALID_HANDLE_VALUE;
    // The driver answers with a 32-bit handle value, also on 64-bit Windows.
    uint32_t value = 0;
    DWORD returned = 0;
    // A reply shorter than 4 bytes or a zero value counts as failure, even when the call itself
    // succeeds. The driver handle stays open in either case.
    if (!vexo::Devices().DeviceIoControl(driver, IOCTL_VEXODEVI_GET_HANDLE, nullptr, 0, &value,
                                         sizeof(value), &returned, nullptr) ||
        returned < sizeof(value) || value == 0)
        return INVALID_HANDLE_VALUE;
    return reinterpret_cast<HANDLE>(uintptr_t(value));
}

void CloseDriverHandles(HANDLE device, HANDLE driver) {
    // Null is skipped as well as the invalid handle value, so a handle that was never set can be
    // passed.
    if (device != INVALID_HANDLE_VALUE && device != nullptr)
        vexo::Devices().CloseHandle(device);
    if (driver != INVALID_HANDLE_VALUE && driver != nullptr)
        vexo::Devices().CloseHandle(driver);
}
