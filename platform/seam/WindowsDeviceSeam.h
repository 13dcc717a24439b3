// The device seam that calls Windows.
#pragma once

#include "platform/seam/DeviceSeam.h"

namespace vexo {

// Implements every pure method of DeviceSeam and has no data of its own, so one object can serve
// all callers. The event calls and DeleteFileA are not overridden here: their bodies in the base
// class already call Windows.
class WindowsDeviceSeam : public DeviceSeam {
public:
    // Failure is INVALID_HANDLE_VALUE, not null, so a null test does not catch it.
    HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                       DWORD disposition, DWORD flags, HANDLE templ) override;
    HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                       DWORD disposition, DWORD flags, HANDLE templ) override;
    // For an overlapped request, FALSE with ERROR_IO_PENDING means that it has started; the
    // buffers and the OVERLAPPED must then stay valid until it completes.
    BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                         DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped) override;
    BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                  LPOVERLAPPED overlapped) override;
    BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                   LPOVERLAPPED overlapped) override;
    DWORD SetFilePointer(HANDLE file, LONG low, PLONG high, DWORD method) override;
    BOOL CloseHandle(HANDLE handle) override;
    DWORD GetLastError() override;
    void SetLastError(DWORD error) override;

    // Also fails with INVALID_HANDLE_VALUE. A set that was obtained is released with
    // SetupDiDestroyDeviceInfoList.
    HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                  DWORD flags) override;
    BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override;
    // Callers count index up from 0 until the call returns FALSE; ERROR_NO_MORE_ITEMS marks the
    // normal end.
    BOOL SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) override;
    BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device, const GUID* classGuid,
                                     DWORD index, PSP_DEVICE_INTERFACE_DATA data) override;
    BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                          PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail, DWORD size,
                                          PDWORD required, PSP_DEVINFO_DATA device) override;
    BOOL SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device, DWORD property,
                                           PDWORD type, PBYTE buffer, DWORD size,
                                           PDWORD required) override;

    HMODULE LoadLibraryA(LPCSTR name) override;
    // The module must come from this same seam, because a simulated one may hand out handles that
    // Windows does not know.
    FARPROC GetProcAddress(HMODULE module, LPCSTR name) override;
    BOOL FreeLibrary(HMODULE module) override;

    HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) override;
    BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) override;

    // The registry calls return their error code directly, ERROR_SUCCESS on success, instead of
    // setting the last error.
    LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access,
                       PHKEY result) override;
    // size is the buffer's size going in and the data's size coming out, so it must be set again
    // before each call.
    LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                          LPDWORD size) override;
    LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                       LPSTR className, LPDWORD classSize, PFILETIME lastWrite) override;
    LONG RegCloseKey(HKEY key) override;

    BOOL GetVersionExA(LPOSVERSIONINFOA info) override;

    DWORD GetTickCount() override;
    void Sleep(DWORD milliseconds) override;
    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override;
};

} // namespace vexo
