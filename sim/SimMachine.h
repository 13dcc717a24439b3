// The simulated machine behind the device seam: a devnode tree, interface
// classes, device paths with their handles, libraries loaded by name (the
// configuration manager among them), registry keys, device notifications, the
// operating-system version and a tick clock that only the test moves.
//
// Use: make a machine, Install() it (the destructor puts the previous seam
// back), build the hardware with Plug/AddDevice/AddInterface, run the library.
#pragma once

#include <windows.h>
#include <setupapi.h>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/seam/DeviceSeam.h"
#include "sim/SimDevice.h"
#include "sim/SimDevnodes.h"
#include "sim/SimHandles.h"
#include "sim/SimInterfaces.h"
#include "sim/SimModules.h"
#include "sim/SimRegistry.h"

namespace vexo::sim {

class SimMachine : public DeviceSeam {
public:
    SimMachine();
    ~SimMachine() override;
    SimMachine(const SimMachine&) = delete;
    SimMachine& operator=(const SimMachine&) = delete;

    // Makes this machine the seam in use until it is destroyed.
    void Install();
    // The installed machine, or null when the seam in use is not a machine.
    static SimMachine* Installed();

    // The parts, for what the helpers below do not cover.
    SimDevnodes& Devnodes() { return devnodes_; }
    SimInterfaces& Interfaces() { return interfaces_; }
    SimHandles& Handles() { return handles_; }
    SimModules& Modules() { return modules_; }
    SimRegistry& Registry() { return registry_; }

    // Hardware.
    DEVINST Root() const { return devnodes_.Root(); }
    DEVINST AddDevnode(DEVINST parent, const std::string& deviceId);
    // Unplugs a devnode and everything below it: their interfaces leave the
    // enumeration and their paths no longer open.
    void Unplug(DEVINST devnode);
    void SetProperty(DEVINST devnode, ULONG property, const std::string& text) {
        devnodes_.SetProperty(devnode, property, text);
    }
    // A device reached by path; with a devnode, only while that devnode exists.
    // A handle opened on it fails every request once the devnode is gone, also
    // after the device came back (with a new devnode), as on Windows.
    void AddDevice(const std::string& path, SimDevice* device, DEVINST devnode = 0);
    void AddDevice(const std::string& path, std::unique_ptr<SimDevice> device, DEVINST devnode = 0);
    void AddInterface(const GUID& interfaceClass, const std::string& path, DEVINST devnode,
                      bool terminated = true) {
        interfaces_.Add(interfaceClass, path, devnode, terminated);
    }
    // Devnode, interface and a device at its path, in one step.
    DEVINST Plug(DEVINST parent, const std::string& deviceId, const GUID& interfaceClass,
                 const std::string& path, SimDevice* device);

    // Library modules whose entry points forward to the installed machine.
    static constexpr const char* kConfigManagerNt = "SETUPAPI.DLL";
    static constexpr const char* kConfigManager9x = "CFGMGR32.DLL";

    // The version that GetVersionExA reports; a failed query leaves the record.
    void SetVersion(DWORD platform, DWORD major, DWORD minor);
    void FailVersionQuery(bool fail) { failVersion_ = fail; }

    // Clock: GetTickCount reads it, Sleep and Advance move it.
    void Advance(DWORD milliseconds) { ticks_ += milliseconds; }
    void SetTicks(DWORD ticks) { ticks_ = ticks; }

    // Runs whenever the library sleeps or waits on the machine, with the
    // clock already moved: simulated parties that complete work on the clock
    // (a delayed ASPI request) do it here. Empty: none.
    using ClockHook = std::function<void(DWORD now)>;
    void SetClockHook(ClockHook hook) { clockHook_ = std::move(hook); }

    // Events made through the seam (real Windows events) and still open.
    size_t OpenEvents() const { return events_.size(); }

    // Deleting a device name reaches the handler registered for its path key
    // (a simulated VxD unloads); every delete is logged by key.
    void OnDelete(const std::string& path, std::function<void()> handler);
    const std::vector<std::string>& DeleteLog() const { return deleteLog_; }

    // Device notifications registered and not yet unregistered.
    struct Notification {
        HANDLE recipient;
        DWORD flags;
        std::vector<BYTE> filter;
    };
    const std::map<HDEVNOTIFY, Notification>& Notifications() const { return notifications_; }
    // An interface arrival or removal (DBT_DEVICEARRIVAL, DBT_DEVICEREMOVECOMPLETE ...) as
    // Windows reports it: WM_DEVICECHANGE with the interface record, sent to every window
    // registered for the interface's class. Returns the number of windows it reached.
    int NotifyInterface(DWORD event, const GUID& interfaceClass, const std::string& path);
    void FailNotifications(bool fail) { failNotifications_ = fail; }

    // Every control code sent, in order, with the key of the handle's path.
    struct ControlRecord {
        std::string path;
        DWORD code;
        std::vector<BYTE> input;
    };
    const std::vector<ControlRecord>& ControlLog() const { return controlLog_; }

    // The open handle for a request, or null with the last error set: a handle
    // that is not open (ERROR_INVALID_HANDLE), or one whose device was removed
    // since it was opened (ERROR_DEVICE_NOT_CONNECTED).
    SimHandles::Handle* LiveHandle(HANDLE handle);

    // DeviceSeam.
    HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                       DWORD disposition, DWORD flags, HANDLE templ) override;
    HANDLE CreateFileW(LPCWSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES sa,
                       DWORD disposition, DWORD flags, HANDLE templ) override;
    BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                         DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped) override;
    BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD size, LPDWORD read,
                  LPOVERLAPPED overlapped) override;
    BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD written,
                   LPOVERLAPPED overlapped) override;
    DWORD SetFilePointer(HANDLE file, LONG low, PLONG high, DWORD method) override;
    BOOL CloseHandle(HANDLE handle) override;
    DWORD GetLastError() override { return lastError_; }
    void SetLastError(DWORD error) override { lastError_ = error; }

    HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, PCSTR enumerator, HWND parent,
                                  DWORD flags) override;
    BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override;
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
    FARPROC GetProcAddress(HMODULE module, LPCSTR name) override;
    BOOL FreeLibrary(HMODULE module) override;

    HDEVNOTIFY RegisterDeviceNotificationA(HANDLE recipient, LPVOID filter, DWORD flags) override;
    BOOL UnregisterDeviceNotification(HDEVNOTIFY handle) override;

    LONG RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access,
                       PHKEY result) override;
    LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                          LPDWORD size) override;
    LONG RegEnumKeyExA(HKEY key, DWORD index, LPSTR name, LPDWORD nameSize, LPDWORD reserved,
                       LPSTR className, LPDWORD classSize, PFILETIME lastWrite) override;
    LONG RegCloseKey(HKEY key) override;

    BOOL GetVersionExA(LPOSVERSIONINFOA info) override;

    DWORD GetTickCount() override { return ticks_; }
    void Sleep(DWORD milliseconds) override;
    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override;

    HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState,
                        LPCSTR name) override;
    BOOL DeleteFileA(LPCSTR name) override;

private:
    // Sets the last error from error when result is FALSE. The error is taken by
    // reference: it is read only after the call in the first argument has run.
    BOOL Finish(BOOL result, const DWORD& error);
    template <typename Op>
    BOOL Transfer(HANDLE file, LPDWORD transferred, LPOVERLAPPED overlapped, Op op);

    SimDevnodes devnodes_;
    SimInterfaces interfaces_{devnodes_};
    SimHandles handles_;
    SimModules modules_;
    SimRegistry registry_;
    std::vector<std::unique_ptr<SimDevice>> ownedDevices_;

    DWORD lastError_ = 0;
    DWORD ticks_ = 1000;
    OSVERSIONINFOA version_{};
    bool failVersion_ = false;

    std::map<HDEVNOTIFY, Notification> notifications_;
    bool failNotifications_ = false;
    UINT_PTR nextNotification_ = 0x4E000000;

    std::vector<ControlRecord> controlLog_;

    ClockHook clockHook_;
    std::set<HANDLE> events_;
    std::map<std::string, std::function<void()>> deleteHandlers_;
    std::vector<std::string> deleteLog_;

    bool installed_ = false;
    DeviceSeam* previous_ = nullptr;
};

} // namespace vexo::sim
