/*
 * Turns the device interfaces that Windows reports into devices of a list. EnumerateInterfaceClass
 * drives the work: it takes a set from GetClassDevices, walks it by index with EnumInterface, lets
 * ReadInterfacePath fetch, test and normalise each path, and hands new paths to the list. Paths
 * are kept without their four-character prefix, and OpenDevicePath puts "\\.\" back before
 * opening. System calls go through vexo::Devices(), and CanOpen and the enumeration helpers depend
 * on the last error, so it must be read before another call can change it.
 */
#include "library/objects/DevicePaths.h"

#include <cstddef>
#include <cstring>

#include "library/objects/Device.h"
#include "library/util/TextHelpers.h"
#include "platform/seam/DeviceSeam.h"

namespace {

// Room for prefix, path and terminator together; kDevicePrefix takes 5 bytes with its NUL, which
// leaves 1019 for the path.
constexpr size_t kOpenNameSize = 1024;
constexpr char kDevicePrefix[] = "\\\\.\\";

// The error of a failed call; never 0, so that a failure cannot read as success.
DWORD FailureCode() {
    DWORD error = vexo::Devices().GetLastError();
    return error != 0 ? error : ERROR_GEN_FAILURE;
}

// The && chain stops at the first mismatch, and the last test keeps a bare prefix from being
// stripped to an empty text.
bool HasPathPrefix(const char* text) {
    return text[0] == '\\' && text[1] == '\\' && (text[2] == '?' || text[2] == '.') &&
           text[3] == '\\' && text[4] != 0;
}

} // namespace

const char* StripPathPrefix(const char* text) {
    if (text == nullptr)
        return nullptr;
    // Each test stops at the terminator, so a short text is never read past.
    for (int i = 0; i < 4; ++i)
        if (text[i] == 0)
            return text;
    // "\\?\hid#x" gives "hid#x", while "\\.\" alone comes back whole. The result points into the
    // given text, so it lives no longer than that text.
    return HasPathPrefix(text) ? text + 4 : text;
}

// The const overload does the work; the cast only restores the write access the caller's pointer
// already had.
char* StripPathPrefix(char* text) {
    return const_cast<char*>(StripPathPrefix(static_cast<const char*>(text)));
}

HANDLE OpenDevicePath(const char* path) {
    if (path == nullptr)
        return INVALID_HANDLE_VALUE;
    // strnlen looks at no more than 1024 bytes, so an overlong text is not scanned to its end just
    // to be refused.
    size_t length = strnlen(path, kOpenNameSize);
    if (length > kOpenNameSize - sizeof(kDevicePrefix)) {
        // Set, so that no earlier error (access denied) is taken for this one.
        vexo::Devices().SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return INVALID_HANDLE_VALUE;
    }
    char name[kOpenNameSize];
    std::memcpy(name, kDevicePrefix, sizeof(kDevicePrefix) - 1);
    // The extra byte copies the terminator, since the buffer starts uninitialised. With 1019
    // characters, 4 + 1019 + 1 fills all 1024 bytes.
    std::memcpy(name + sizeof(kDevicePrefix) - 1, path, length + 1);
    vexo::DeviceSeam& devices = vexo::Devices();
    HANDLE handle =
        devices.CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_EXISTING, 0, nullptr);
    // A device that refuses write access may still open for reading. When this try fails too, its
    // error is the one CanOpen reads.
    if (handle == INVALID_HANDLE_VALUE)
        handle = devices.CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                     nullptr);
    return handle;
}

void CloseHandleIfValid(HANDLE handle) {
    if (handle != INVALID_HANDLE_VALUE)
        vexo::Devices().CloseHandle(handle);
}

bool CanOpen(const char* path) {
    if (path == nullptr)
        return false;
    HANDLE handle = OpenDevicePath(path);
    if (handle != INVALID_HANDLE_VALUE) {
        vexo::Devices().CloseHandle(handle);
        return true;
    }
    // A refused open still proves that the device is there. The error comes from the last open
    // attempt or from the length test in OpenDevicePath; any other code counts as not openable.
    return vexo::Devices().GetLastError() == ERROR_ACCESS_DENIED;
}

HDEVINFO GetClassDevices(const GUID* interfaceClass, DWORD flags) {
    return vexo::Devices().SetupDiGetClassDevsA(interfaceClass, nullptr, nullptr, flags);
}

void FreeClassDevices(HDEVINFO set) {
    if (set != INVALID_HANDLE_VALUE)
        vexo::Devices().SetupDiDestroyDeviceInfoList(set);
}

DWORD EnumDeviceInfo(HDEVINFO set, DWORD index, SP_DEVINFO_DATA* record) {
    std::memset(record, 0, sizeof(*record));
    // SetupAPI rejects a record whose cbSize does not hold the structure size, so it is set after
    // the clearing and before the call.
    record->cbSize = sizeof(SP_DEVINFO_DATA);
    if (vexo::Devices().SetupDiEnumDeviceInfo(set, index, record))
        return 0;
    return FailureCode();
}

DWORD EnumInterface(HDEVINFO set, const GUID* interfaceClass, DWORD index,
                    SP_DEVICE_INTERFACE_DATA* record) {
    record->cbSize = sizeof(SP_DEVICE_INTERFACE_DATA);
    if (vexo::Devices().SetupDiEnumDeviceInterfaces(set, nullptr, interfaceClass, index, record))
        return 0;
    // Running past the last interface also ends here as a nonzero code, which is what stops an
    // index loop.
    return FailureCode();
}

SP_DEVICE_INTERFACE_DETAIL_DATA_A*
ReadInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* record, SP_DEVINFO_DATA* device) {
    // 4 bytes of cbSize plus 1 of DevicePath, as setupapi.h packs it for 32-bit builds; with the
    // 64-bit packing the size is 8 and the build stops here.
    static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) == 5, "fixed part of the detail");
    vexo::DeviceSeam& devices = vexo::Devices();
    DWORD required = 0;
    // This first call has no buffer and is expected to fail with ERROR_INSUFFICIENT_BUFFER,
    // leaving the needed size in required. Any other outcome gives no size to work with.
    if (devices.SetupDiGetDeviceInterfaceDetailA(set, record, nullptr, 0, &required, nullptr) ||
        devices.GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return nullptr;
    // One byte more than asked for stays zero: the path ends within the block
    // even when the reply lacks its terminator.
    if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A) || required > 0x7FFFFFFE)
        return nullptr;
    // The bound above keeps required + 1 at 0x7FFFFFFF or less, so it still fits a signed 32-bit
    // size.
    auto* detail = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(AllocZeroed(required + 1));
    if (detail == nullptr)
        return nullptr;
    // SetupAPI wants the size of the fixed part here, not that of the whole block.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (device != nullptr) {
        std::memset(device, 0, sizeof(*device));
        device->cbSize = sizeof(SP_DEVINFO_DATA);
    }
    if (!devices.SetupDiGetDeviceInterfaceDetailA(set, record, detail, required, nullptr, device)) {
        FreeBlock(detail);
        return nullptr;
    }
    return detail;
}

char* ReadInterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* record, bool mustOpen,
                        uint32_t* devinst) {
    SP_DEVINFO_DATA device;
    SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail = ReadInterfaceDetail(set, record, &device);
    if (detail == nullptr)
        return nullptr;
    // The stripped path points into the detail block, so the block is freed only after the copy is
    // made.
    const char* path = StripPathPrefix(detail->DevicePath);
    char* copy = nullptr;
    if (!mustOpen || CanOpen(path)) {
        copy = DuplicateText(path);
        if (copy != nullptr)
            for (char* c = copy; *c; ++c)
                if (*c >= 'a' && *c <= 'z')
                    *c = char(*c - 'a' + 'A');
    }
    // The devnode is written only together with a returned path; on failure the caller's value
    // stays as it was.
    if (copy != nullptr && devinst != nullptr)
        *devinst = device.DevInst;
    FreeBlock(detail);
    return copy;
}

void EnumerateInterfaceClass(clDeviceList* list, const GUID* interfaceClass) {
    if (list == nullptr)
        return;
    HDEVINFO set = GetClassDevices(interfaceClass, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE)
        return;
    // Each interface's devnode comes from its own detail record: the devices of
    // a set need not come in the order of their interfaces.
    SP_DEVICE_INTERFACE_DATA record;
    for (DWORD index = 0; EnumInterface(set, interfaceClass, index, &record) == 0; ++index) {
        uint32_t devinst = 0;
        char* path = ReadInterfacePath(set, &record, true, &devinst);
        if (path == nullptr)
            continue;
        // Devices marked removed do not match, so a path that comes back after its device was
        // marked gets a new device.
        if (list->FindByPath(path) != nullptr) {
            FreeBlock(path);
            continue;
        }
        clDevice* device = list->AddNew();
        if (device == nullptr) {
            FreeBlock(path);
            continue;
        }
        device->SetDevinst(devinst);
        // Until this call the loop owns the path and frees it on each early exit; from here on the
        // device does.
        device->SetPath(path);
        device->ReadInfo();
    }
    FreeClassDevices(set);
}
