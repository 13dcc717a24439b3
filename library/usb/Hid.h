// HID devices: HID.DLL bound by name, the HID device that links itself to the
// USB device above it, and the list that enumerates the HID interface class.
#pragma once

#include <windows.h>
#include <dbt.h>

#include <cstdint>

#include "library/objects/Device.h"

class clUsbDevice;

// Records exchanged with HID.DLL.
struct HidAttributes {
    uint32_t Size;
    uint16_t VendorID;
    uint16_t ProductID;
    uint16_t VersionNumber;
    uint16_t Padding;
};
static_assert(sizeof(HidAttributes) == 12, "HIDD_ATTRIBUTES");

struct HidCaps {
    uint16_t Usage;
    uint16_t UsagePage;
    uint16_t InputReportByteLength;
    uint16_t OutputReportByteLength;
    uint16_t FeatureReportByteLength;
    uint16_t Reserved[17];
    uint16_t Counts[10];
};
static_assert(sizeof(HidCaps) == 64, "HIDP_CAPS");

constexpr LONG kHidpStatusSuccess = 0x110000;

// The module and its entry points; each entry point is null when missing.
struct HidDllEntryPoints {
    HMODULE module;
    FARPROC HidD_GetHidGuid;
    FARPROC HidD_FlushQueue;
    FARPROC HidD_GetAttributes;
    FARPROC HidD_GetFeature;
    FARPROC HidD_SetFeature;
    FARPROC HidD_GetInputReport;
    FARPROC HidD_SetOutputReport;
    FARPROC HidD_GetNumInputBuffers;
    FARPROC HidD_GetPreparsedData;
    FARPROC HidD_FreePreparsedData;
    FARPROC HidP_GetCaps;
};

// Loads "HID.DLL" once (true when already loaded); a missing entry point
// stays null. UnbindHidDll frees the module and clears every entry point.
bool BindHidDll();
void UnbindHidDll();
const HidDllEntryPoints& HidDll();

// Wrappers: false when the entry point is not bound.
bool HidGetHidGuid(GUID* hidClass);
bool HidGetAttributes(HANDLE handle, HidAttributes* attributes);
bool HidGetPreparsedData(HANDLE handle, void** parsedData);
bool HidFreePreparsedData(void* parsedData);
// True only for HIDP_STATUS_SUCCESS.
bool HidGetCaps(void* parsedData, HidCaps* caps);

class clHid : public clDevice {
public:
    clHid();

    // Unlinks from the linked USB device and marks the HID removed.
    bool DetachFromParent(clDevice* parent) override;
    void ForgetDevice(clDevice* device) override;

    uint16_t VendorId() const { return vendorId; }
    uint16_t ProductId() const { return productId; }
    clUsbDevice* UsbDevice() const { return usbDevice; }

protected:
    bool IsLinkedUsbDevice(const clDevice* device) const;

    uint16_t vendorId;
    uint16_t productId;
    clUsbDevice* usbDevice;
};

class clWinHid : public clHid {
public:
    clWinHid();
    ~clWinHid() override;

    const char* Description() override;
    const char* DriverKey() override;
    void CloseHandles() override;
    // Identifiers and report lengths from HID.DLL.
    void ReadInfo() override;
    void CheckPresence() override;
    // Links to a USB device whose devnode lies above the HID's.
    bool AttachToParent(clDevice* parent) override;
    bool ReleaseForParent(clDevice* parent) override;

    // The handle, opened for overlapped I/O on first use.
    HANDLE OpenHid();
    uint16_t InputReportLength() const { return inputReportLength; }
    uint16_t OutputReportLength() const { return outputReportLength; }

private:
    HANDLE handle;
    uint16_t inputReportLength;
    uint16_t outputReportLength;
};

class clHidList : public clDeviceList {
public:
    clHidList();
    const char* Name() const override;
};

class clWinHidList : public clHidList {
public:
    // Binds HID.DLL and reads the HID class.
    clWinHidList();
    // Unregisters the notification and releases HID.DLL.
    ~clWinHidList() override;

    clVexoObject* CreateChild() override;
    void ListReserved() override;
    void Enumerate() override;

    void RegisterNotification(HWND window);
    bool HasHidClass() const { return hasHidClass; }
    HDEVNOTIFY Notification() const { return notification; }

private:
    HDEVNOTIFY notification;
    GUID hidClass;
    bool hasHidClass;
};
