/*
 * Holds the device seam in use and forwards its calls to Windows. A caller asks Devices() for the
 * seam and gets the installed one or, when none is installed, a single shared Windows object. Its
 * methods pass arguments and results through unchanged and do nothing after the Windows call, so
 * the thread's last error is still there for the caller to read through the same seam. CreateFileW
 * differs: it looks its function up at run time and reports an error itself when there is none.
 */
#include "platform/seam/WindowsDeviceSeam.h"

namespace vexo {

namespace {
// Null means that the Windows seam is in use. The pointer does not own its object: nothing here
// deletes it, so whoever installs a seam keeps it alive until another one replaces it.
DeviceSeam* installed = nullptr;
} // namespace

DeviceSeam& WindowsDevices() {
    // Built on the first call, so it is ready even for code that runs during static initialization
    // in another source file.
    static WindowsDeviceSeam windows;
    return windows;
}

// The choice is made on each call. A reference kept across InstallDevices still leads to the
// earlier seam.
DeviceSeam& Devices() {
    return installed ? *installed : WindowsDevices();
}

DeviceSeam* InstallDevices(DeviceSeam* seam) {
    // Taken before the pointer changes. The result is not null even when nothing was installed: it
    // is then the Windows seam, and installing that again works the same as passing null.
    DeviceSeam* previous = &Devices();
    installed = seam;
    return previous;
}

// The leading :: matters in these methods: without it the name would find the member itself, and
// the call would recurse without end.
HANDLE WindowsDeviceSeam::CreateFileA(LPCSTR name, DWORD access, DWORD share,
                                      LPSECURITY_ATTRIBUTES sa, DWORD disposition, DWORD flags,
                                      HANDLE templ) {
    return ::CreateFileA(name, access, share, sa, disposition, flags, templ);
}

HANDLE WindowsDeviceSeam::CreateFileW(LPCWSTR name, DWORD access, DWORD share,
                                      LPSECURITY_ATTRIBUTES sa, DWORD disposition, DWORD flags,
                                      HANDLE templ) {
    // Bound by name: the monitor shares this seam and imports no W form, which
    // Windows 98 and Me only stub.
    using CreateFileWEntry =
        HANDLE(WINAPI*)(LPCWSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE);
    // Looked up on the first call only and kept for the life of the process. kernel32.dll is
    // loaded in every Windows process, so GetModuleHandleA is enough and there is no reference to
    // release.
    static const auto entry = reinterpret_cast<CreateFileWEntry>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleA("kernel32.dll"), "CreateFileW")));
    // Fails the way the real function does, with INVALID_HANDLE_VALUE and a last error, so callers
    // need no separate check for a system without the entry.
    if (entry == nullptr) {
        ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return INVALID_HANDLE_VALUE;
    }
    return entry(name, access, share, sa, disposition, flags, templ);
}

BOOL WindowsDeviceSeam::DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize,
                                        LPVOID out, DWORD outSize, LPDWORD returned,
                                        LPOVERLAPPED overlapped) {
    return ::DeviceIoControl(device, code, in, inSize, out, outSize, returned, overlapped);
}

BOOL WindowsDeviceSeam::ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                                 LPOVERLAPPED overlapped) {
    return ::ReadFile(file, buffer, size, read, overlapped);
}

BOOL WindowsDeviceSeam::WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                                  LPOVERLAPPED overlapped) {
    return ::WriteFile(file, buffer, size, written, overlapped);
}

// With a high part given, a result of 0xFFFFFFFF can be a valid low half of the position; only the
// last error tells it from a failure.
DWORD WindowsDeviceSeam::SetFilePointer(HANDLE file, LONG low, PLONG high, DWORD method) {
    return ::SetFilePointer(file, low, high, method);
}

BOOL WindowsDeviceSeam::CloseHandle(HANDLE handle) {
    return ::CloseHandle(handle);
}

// Valid only straight after the failed call, since another Windows call on this thread may
// overwrite the value.
DWORD WindowsDeviceSeam::GetLastError() {
    return ::GetLastError();
}

void WindowsDeviceSeam::SetLastError(DWORD error) {
    ::SetLastError(error);
}

HDEVINFO WindowsDeviceSeam::SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator,
                                                 HWND parent, DWORD flags) {
    return ::SetupDiGetClassDevsA(classGuid, enumerator, parent, flags);
}

BOOL WindowsDeviceSeam::SetupDiDestroyDeviceInfoList(HDEVINFO set) {
    return ::SetupDiDestroyDeviceInfoList(set);
}

BOOL WindowsDeviceSeam::SetupDiEnumDeviceInfo(HDEVINFO set, DWORD index, PSP_DEVINFO_DATA data) {
    return ::SetupDiEnumDeviceInfo(set, index, data);
}

BOOL WindowsDeviceSeam::SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA device,
                                                    const GUID* classGuid, DWORD index,
                                                    PSP_DEVICE_INTERFACE_DATA data) {
    return ::SetupDiEnumDeviceInterfaces(set, device, classGuid, index, data);
}

// The size is usually asked for first: a call with no buffer fails with ERROR_INSUFFICIENT_BUFFER
// but fills required, and a second call passes a buffer of that size.
BOOL WindowsDeviceSeam::SetupDiGetDeviceInterfaceDetailA(HDEVINFO set,
                                                         PSP_DEVICE_INTERFACE_DATA data,
                                                         PSP_DEVICE_INTERFACE_DETAIL_DATA_A detail,
                                                         DWORD size, PDWORD required,
                                                         PSP_DEVINFO_DATA device) {
    return ::SetupDiGetDeviceInterfaceDetailA(set, data, detail, size, required, device);
}

BOOL WindowsDeviceSeam::SetupDiGetDeviceRegistryPropertyA(HDEVINFO set, PSP_DEVINFO_DATA device,
                                                          DWORD property, PDWORD type, PBYTE buffer,
                                                          DWORD size, PDWORD required) {
    return ::SetupDiGetDeviceRegistryPropertyA(set, device, property, type, buffer, size, required);
}

HMODULE WindowsDeviceSeam::LoadLibraryA(LPCSTR name) {
    return ::LoadLibraryA(name);
}

FARPROC WindowsDeviceSeam::GetProcAddress(HMODULE module, LPCSTR name) {
    return ::GetProcAddress(module, name);
}

BOOL WindowsDeviceSeam::FreeLibrary(HMODULE module) {
    return ::FreeLibrary(module);
}

HDEVNOTIFY WindowsDeviceSeam::RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter,
                                                          DWORD flags) {
    return ::RegisterDeviceNotificationA(recipient, filter, flags);
}

BOOL WindowsDeviceSeam::UnregisterDeviceNotification(HDEVNOTIFY handle) {
    return ::UnregisterDeviceNotification(handle);
}

LONG WindowsDeviceSeam::RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access,
                                      PHKEY result) {
    return ::RegOpenKeyExA(key, subKey, options, access, result);
}

LONG WindowsDeviceSeam::RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type,
                                         LPBYTE data, LPDWORD size) {
    return ::RegQueryValueExA(key, name, reserved, type, data, size);
}

LONG WindowsDeviceSeam::RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize,
                                      LPDWORD reserved, LPSTR className, LPDWORD classSize,
                                      PFILETIME lastWrite) {
    return ::RegEnumKeyExA(key, index, name, nameSize, reserved, className, classSize, lastWrite);
}

LONG WindowsDeviceSeam::RegCloseKey(HKEY key) {
    return ::RegCloseKey(key);
}

BOOL WindowsDeviceSeam::GetVersionExA(LPOSVERSIONINFOA info) {
    return ::GetVersionExA(info);
}

// The count wraps to 0 after about 49.7 days, so elapsed time is found by unsigned subtraction:
// from 0xFFFFFFF0 to 0x10 gives 0x20, which is 32 ms.
DWORD WindowsDeviceSeam::GetTickCount() {
    return ::GetTickCount();
}

void WindowsDeviceSeam::Sleep(DWORD milliseconds) {
    ::Sleep(milliseconds);
}

DWORD WindowsDeviceSeam::WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return ::WaitForSingleObject(handle, milliseconds);
}

} // namespace vexo
