/*
 * Loads HID.DLL into one table of entry points and uses it to read the identifiers and report
 * lengths of HID devices. Constructing a clWinHidList binds the table and fetches the HID class
 * GUID, without which enumeration and notification do nothing. A clWinHid opens its handle on
 * demand and keeps it until CloseHandles. Its link to the USB device above is a plain pointer
 * without ownership, set by AttachToParent and cleared by DetachFromParent or ForgetDevice.
 */
#include "library/usb/Hid.h"

#include <cstring>
#include <new>

#include "library/maps/WinMessage.h"
#include "library/objects/ConfigManager.h"
#include "library/objects/DevicePaths.h"
#include "library/usb/UsbTree.h"
#include "platform/seam/DeviceSeam.h"

namespace {

// Starts out zeroed, so the wrappers below return false until BindHidDll has run.
HidDllEntryPoints hidDll = {};

using GetHidGuidFn = void(WINAPI*)(GUID*);
using GetAttributesFn = BOOLEAN(WINAPI*)(HANDLE, HidAttributes*);
using GetPreparsedDataFn = BOOLEAN(WINAPI*)(HANDLE, void**);
using FreePreparsedDataFn = BOOLEAN(WINAPI*)(void*);
using GetCapsFn = LONG(WINAPI*)(void*, HidCaps*);

// The step through void* keeps compilers from warning about a cast between unlike function types.
template <typename F> F As(FARPROC entry) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(entry));
}

constexpr size_t kOpenNameSize = 1024;

} // namespace

bool BindHidDll() {
    if (hidDll.module != nullptr)
        return true;
    vexo::DeviceSeam& devices = vexo::Devices();
    HMODULE module = devices.LoadLibraryA("HID.DLL");
    if (module == nullptr)
        return false;
    // A non-null module marks the table as bound. Single entry points may still be null, which is
    // why each wrapper tests its own.
    hidDll.module = module;
    hidDll.HidD_GetHidGuid = devices.GetProcAddress(module, "HidD_GetHidGuid");
    hidDll.HidD_FlushQueue = devices.GetProcAddress(module, "HidD_FlushQueue");
    hidDll.HidD_GetAttributes = devices.GetProcAddress(module, "HidD_GetAttributes");
    hidDll.HidD_GetFeature = devices.GetProcAddress(module, "HidD_GetFeature");
    hidDll.HidD_SetFeature = devices.GetProcAddress(module, "HidD_SetFeature");
    hidDll.HidD_GetInputReport = devices.GetProcAddress(module, "HidD_GetInputReport");
    hidDll.HidD_SetOutputReport = devices.GetProcAddress(module, "HidD_SetOutputReport");
    hidDll.HidD_GetNumInputBuffers = devices.GetProcAddress(module, "HidD_GetNumInputBuffers");
    hidDll.HidD_GetPreparsedData = devices.GetProcAddress(module, "HidD_GetPreparsedData");
    hidDll.HidD_FreePreparsedData = devices.GetProcAddress(module, "HidD_FreePreparsedData");
    hidDll.HidP_GetCaps = devices.GetProcAddress(module, "HidP_GetCaps");
    return true;
}

void UnbindHidDll() {
    if (hidDll.module == nullptr)
        return;
    vexo::Devices().FreeLibrary(hidDll.module);
    // Clearing the whole table leaves no pointer into the unloaded module and lets a later
    // BindHidDll load it again.
    hidDll = HidDllEntryPoints{};
}

const HidDllEntryPoints& HidDll() {
    return hidDll;
}

bool HidGetHidGuid(GUID* hidClass) {
    if (hidDll.HidD_GetHidGuid == nullptr || hidClass == nullptr)
        return false;
    As<GetHidGuidFn>(hidDll.HidD_GetHidGuid)(hidClass);
    return true;
}

bool HidGetAttributes(HANDLE handle, HidAttributes* attributes) {
    if (attributes == nullptr || hidDll.HidD_GetAttributes == nullptr ||
        handle == INVALID_HANDLE_VALUE)
        return false;
    std::memset(attributes, 0, sizeof(*attributes));
    // HID.DLL expects the caller to fill in the record size before the call.
    attributes->Size = sizeof(*attributes);
    return As<GetAttributesFn>(hidDll.HidD_GetAttributes)(handle, attributes) != FALSE;
}

bool HidGetPreparsedData(HANDLE handle, void** parsedData) {
    if (hidDll.HidD_GetPreparsedData == nullptr)
        return false;
    return As<GetPreparsedDataFn>(hidDll.HidD_GetPreparsedData)(handle, parsedData) != FALSE;
}

bool HidFreePreparsedData(void* parsedData) {
    if (hidDll.HidD_FreePreparsedData == nullptr)
        return false;
    return As<FreePreparsedDataFn>(hidDll.HidD_FreePreparsedData)(parsedData) != FALSE;
}

bool HidGetCaps(void* parsedData, HidCaps* caps) {
    if (hidDll.HidP_GetCaps == nullptr)
        return false;
    // HidP_GetCaps returns a status code, not a BOOLEAN; its error codes are nonzero too, so a
    // plain truth test would take them for success.
    return As<GetCapsFn>(hidDll.HidP_GetCaps)(parsedData, caps) == kHidpStatusSuccess;
}

// clHid

clHid::clHid() : vendorId(0), productId(0), usbDevice(nullptr) {
    type = DeviceType::Hid;
}

// The null test matters for an unlinked HID: its usbDevice is null and would otherwise equal a
// null argument.
bool clHid::IsLinkedUsbDevice(const clDevice* device) const {
    return device != nullptr && device->Type() == DeviceType::UsbDevice &&
           device == static_cast<const clDevice*>(usbDevice);
}

bool clHid::DetachFromParent(clDevice* parent) {
    if (!IsLinkedUsbDevice(parent))
        return false;
    usbDevice = nullptr;
    SetRemoved(1);
    return true;
}

// Drops the link but, unlike DetachFromParent, does not mark the HID removed.
void clHid::ForgetDevice(clDevice* device) {
    if (device != nullptr && device == static_cast<clDevice*>(usbDevice))
        usbDevice = nullptr;
}

// clWinHid

clWinHid::clWinHid() : handle(INVALID_HANDLE_VALUE), inputReportLength(0), outputReportLength(0) {}

clWinHid::~clWinHid() {
    clWinHid::CloseHandles();
}

HANDLE clWinHid::OpenHid() {
    if (handle != INVALID_HANDLE_VALUE)
        return handle;
    if (path == nullptr)
        return INVALID_HANDLE_VALUE;
    const size_t length = strnlen(path, kOpenNameSize);
    // Four characters of prefix and the NUL make 5, so the longest path accepted is 1019
    // characters (1019 + 5 = 1024). A path with no NUL in the first 1024 bytes is refused as well.
    if (length + 5 > kOpenNameSize)
        return INVALID_HANDLE_VALUE;
    char name[kOpenNameSize];
    std::memcpy(name, "\\\\.\\", 4);
    std::memcpy(name + 4, path, length + 1);
    // A failed open leaves INVALID_HANDLE_VALUE in the member, so the next call tries again.
    handle = vexo::Devices().CreateFileA(name, GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_OVERLAPPED, nullptr);
    return handle;
}

void clWinHid::CloseHandles() {
    CloseHandleIfValid(handle);
    // The reset makes a second call harmless and lets OpenHid open the device anew.
    handle = INVALID_HANDLE_VALUE;
}

void clWinHid::ReadInfo() {
    HANDLE hid = OpenHid();
    if (hid == INVALID_HANDLE_VALUE)
        return;
    HidAttributes attributes;
    if (HidGetAttributes(hid, &attributes)) {
        vendorId = attributes.VendorID;
        productId = attributes.ProductID;
    }
    HidCaps caps;
    std::memset(&caps, 0, sizeof(caps));
    void* parsed = nullptr;
    if (!HidGetPreparsedData(hid, &parsed))
        return; // the owner closes the handle
    if (HidGetCaps(parsed, &caps)) {
        inputReportLength = caps.InputReportByteLength;
        outputReportLength = caps.OutputReportByteLength;
    }
    // HID.DLL allocated the parsed data, so it is released whether or not the capabilities could
    // be read; a return placed before this line would leak it.
    HidFreePreparsedData(parsed);
    CloseHandles();
}

void clWinHid::CheckPresence() {
    // Works one way only: a device that can be opened again does not lose its removed mark here.
    if (!CanOpen(path))
        SetRemoved(1);
}

bool clWinHid::AttachToParent(clDevice* parent) {
    // A HID holds one link at a time, so a second parent is refused until DetachFromParent or
    // ForgetDevice has cleared the first.
    if (parent == nullptr || parent->Type() != DeviceType::UsbDevice || usbDevice != nullptr ||
        !IsDescendant(parent->Devinst(), devinst))
        return false;
    auto* device = dynamic_cast<clUsbDevice*>(parent);
    if (device == nullptr)
        return false;
    usbDevice = device;
    reported = 0;
    return true;
}

// Gives up the open handle only; the link and the removed mark stay as they are, in contrast to
// DetachFromParent.
bool clWinHid::ReleaseForParent(clDevice* parent) {
    if (!IsLinkedUsbDevice(parent))
        return false;
    CloseHandles();
    return true;
}

const char* clWinHid::Description() {
    // Looked up on first request; without a devnode the text stays null.
    if (description == nullptr && devinst != 0)
        SetDescription(DeviceDescriptionOf(devinst));
    return description;
}

const char* clWinHid::DriverKey() {
    if (driverKey == nullptr && devinst != 0)
        SetDriverKey(DriverKeyOf(devinst));
    return driverKey;
}

// clHidList

clHidList::clHidList() {
    listType = DeviceType::Hid;
}

const char* clHidList::Name() const {
    return "HID List";
}

// clWinHidList

clWinHidList::clWinHidList() : notification(nullptr), hidClass(), hasHidClass(false) {
    // Binding has to come first, since HidGetHidGuid fails while its entry point is null.
    BindHidDll();
    hasHidClass = HidGetHidGuid(&hidClass);
}

clWinHidList::~clWinHidList() {
    UnregisterNotification(notification);
    notification = nullptr;
    UnbindHidDll();
}

clVexoObject* clWinHidList::CreateChild() {
    // A failed allocation gives null instead of throwing, which AddNewChild passes on as nothing
    // created.
    return new (std::nothrow) clWinHid;
}

void clWinHidList::ListReserved() {}

void clWinHidList::Enumerate() {
    if (hasHidClass)
        EnumerateInterfaceClass(this, &hidClass);
}

void clWinHidList::RegisterNotification(HWND window) {
    // The null test keeps a repeated call from registering twice and losing the first notification
    // handle.
    if (hasHidClass && notification == nullptr)
        notification = RegisterInterfaceNotification(window, hidClass);
}
