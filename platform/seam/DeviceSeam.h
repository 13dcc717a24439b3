// The one door from the device library to the machine: every device-facing
// Windows call goes through the installed DeviceSeam. The default forwards to
// Windows; the simulator in sim/ implements the same interface.
#pragma once

#include <windows.h>
#include <setupapi.h>
#include <dbt.h>

namespace vexo {

class DeviceSeam {
public:
    virtual ~DeviceSeam() = default;

    // Device paths, files on devices and control codes.
    virtual HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                               DWORD disposition, DWORD flags, HANDLE templ) = 0;
    virtual HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                               DWORD disposition, DWORD flags, HANDLE templ) = 0;
    virtual BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                                 DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped) = 0;
    virtual BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                          LPOVERLAPPED overlapped) = 0;
    virtual BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                           LPOVERLAPPED overlapped) = 0;
    virtual DWORD SetFilePointer(HANDLE file, LONG low, PLONG high, DWORD method) = 0;
    virtual BOOL CloseHandle(HANDLE handle) = 0;
    virtual DWORD GetLastError() = 0;
    virtual void SetLastError(DWORD error) = 0;

    // SetupAPI enumeration.
    virtual HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                          DWORD flags) = 0;
    virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) = 0;
    virtual BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) = 0;
    virtual BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device,
                                             const GUID* classGuid, DWORD index,
                                             PSP_DEVICE_INTERFACE_DATA data) = 0;
    virtual BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                  PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                  DWORD size, PDWORD required,
                                                  PSP_DEVINFO_DATA device) = 0;
    virtual BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device,
                                                   DWORD property, PDWORD type, PBYTE buffer,
                                                   DWORD size, PDWORD required) = 0;

    // Optional libraries bound by name (configuration manager, HID.DLL, ASPI,
    // shell folders, WOW64). A simulated module hands out its own entry points.
    virtual HMODULE LoadLibraryA(LPCSTR name) = 0;
    virtual FARPROC GetProcAddress(HMODULE module, LPCSTR name) = 0;
    virtual BOOL FreeLibrary(HMODULE module) = 0;

    // Device notifications.
    virtual HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter,
                                                   DWORD flags) = 0;
    virtual BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) = 0;

    // Registry (device class keys under HKEY_LOCAL_MACHINE).
    virtual LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access,
                               PHKEY result) = 0;
    virtual LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                  LPBYTE data, LPDWORD size) = 0;
    virtual LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize,
                               LPDWORD reserved, LPSTR className, LPDWORD classSize,
                               PFILETIME lastWrite) = 0;
    virtual LONG RegCloseKey(HKEY key) = 0;

    // Operating-system version.
    virtual BOOL GetVersionExA(LPOSVERSIONINFOA info) = 0;

    // Time: tick count and waits, so that timing rules run without sleeping.
    virtual DWORD GetTickCount() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
    virtual DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) = 0;

    // Events that another party signals (the ASPI completion event). Windows
    // events by default; a simulated machine may hand out its own.
    virtual HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState,
                                LPCSTR name) {
        return ::CreateEventA(sa, manualReset, initialState, name);
    }
    virtual BOOL ResetEvent(HANDLE event) { return ::ResetEvent(event); }

    // Deleting a device name: on Windows 9x, "\\.\NAME" unloads the dynamic
    // VxD NAME.VXD.
    virtual BOOL DeleteFileA(LPCSTR name) { return ::DeleteFileA(name); }
};

// The seam in use; the Windows one unless a test or a simulated build installed another.
DeviceSeam& Devices();

// Installs a seam (null restores the Windows one) and returns the previous one.
DeviceSeam* InstallDevices(DeviceSeam* seam);

// The Windows implementation, for a seam that forwards most calls and changes a few.
DeviceSeam& WindowsDevices();

} // namespace vexo
