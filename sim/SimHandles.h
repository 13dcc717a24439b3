// Paths of simulated devices and the handles opened on them. A path is
// matched without its "\\.\" or "\\?\" prefix and ignoring case. A device is
// either shared by all its handles or made anew for each open (a factory),
// for devices that keep state per handle such as the driver.
#pragma once

#include <windows.h>
#include <cfgmgr32.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/SimDevice.h"

namespace vexo::sim {

// The key of a device path: prefix removed, upper case.
std::string DevicePathKey(const std::string& path);

struct SimCloseRecord {
    HANDLE handle;
    std::string path; // the key of the path it was opened on
};

class SimHandles {
public:
    using Factory = std::function<std::unique_ptr<SimDevice>()>;

    // devnode 0: reachable always; otherwise only while the devnode exists.
    void AddDevice(const std::string& path, SimDevice* device, DEVINST devnode = 0);
    void AddFactory(const std::string& path, Factory factory, DEVINST devnode = 0);
    void RemoveDevice(const std::string& path);

    // The device registered for a path (null when none; a factory makes none).
    SimDevice* DeviceAt(const std::string& path, DEVINST* devnode = nullptr) const;
    bool HasPath(const std::string& path, DEVINST* devnode = nullptr) const;

    // A handle for an open that the device accepted.
    HANDLE Open(const std::string& path, DWORD access, DWORD share, DWORD& error);
    BOOL Close(HANDLE handle, DWORD& error);

    struct Handle {
        std::string path;
        SimDevice* device = nullptr;
        std::unique_ptr<SimDevice> owned;
        ULONGLONG position = 0;
        DEVINST devnode = 0; // the path's devnode when it was opened; 0: none
    };
    Handle* Find(HANDLE handle);

    size_t OpenCount() const { return handles_.size(); }
    size_t OpenCount(const std::string& path) const;
    std::vector<std::string> OpenPaths() const;
    const std::vector<SimCloseRecord>& CloseLog() const { return closeLog_; }
    // Closes of handles that were not open (double closes, stray values).
    size_t BadCloses() const { return badCloses_; }

private:
    struct Entry {
        SimDevice* device = nullptr;
        Factory factory;
        DEVINST devnode = 0;
    };
    const Entry* FindEntry(const std::string& path) const;

    std::map<std::string, Entry> entries_;
    std::map<HANDLE, Handle> handles_;
    std::vector<SimCloseRecord> closeLog_;
    size_t badCloses_ = 0;
    UINT_PTR next_ = 0x1000;
};

} // namespace vexo::sim
