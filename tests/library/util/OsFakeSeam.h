// A device seam for the operating-system utilities: a version to report,
// modules with entry points, and device class keys, all counted.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/seam/WindowsDeviceSeam.h"

// Answers version, module and registry calls from public maps and fields that a test fills first,
// and records the calls so the test can check them afterwards. Module handles are worked out from
// positions in the sorted module map, so modules must be complete before the first load: a later
// name that sorts earlier would shift the meaning of handles already given out. Registry handles
// are instead addresses of entries in the key map, which stay good while other keys are added.
// ScopedSeam puts such an object in place and restores the earlier one.
class OsFakeSeam : public vexo::WindowsDeviceSeam {
public:
    // Version to report; versionFails makes the query fail without writing.
    DWORD platform = VER_PLATFORM_WIN32_NT;
    DWORD major = 5;
    DWORD minor = 1;
    bool versionFails = false;
    int versionCalls = 0;
    bool recordWasClean = true; // every query came with a zeroed 148-byte record

    BOOL GetVersionExA(LPOSVERSIONINFOA info) override {
        ++versionCalls;
        const auto* bytes = reinterpret_cast<const unsigned char*>(info);
        // The size field is skipped here because the caller has to fill it; it is checked on its
        // own below. One bad query leaves the flag false for good, since it is only ever and-ed.
        for (size_t i = sizeof(DWORD); i < sizeof(OSVERSIONINFOA); ++i)
            recordWasClean &= bytes[i] == 0;
        recordWasClean &= info->dwOSVersionInfoSize == 148;
        if (versionFails)
            return FALSE;
        info->dwPlatformId = platform;
        info->dwMajorVersion = major;
        info->dwMinorVersion = minor;
        return TRUE;
    }

    // Modules by name, each with the entry points it has.
    std::map<std::string, std::set<std::string>> modules;
    std::vector<std::string> loads;
    std::vector<std::string> frees;

    // Adding 1 keeps the first module from getting a null handle: index 0 gives 0x10000, index 1
    // gives 0x20000.
    static HMODULE Handle(size_t index) { return reinterpret_cast<HMODULE>(0x10000 * (index + 1)); }
    size_t Index(HMODULE module) const {
        // Undoes Handle. A null handle gives 0 - 1, which wraps to the largest size_t and so fails
        // the range check in Name.
        return reinterpret_cast<std::uintptr_t>(module) / 0x10000 - 1;
    }
    const std::string* Name(HMODULE module) const {
        size_t index = Index(module);
        if (index >= modules.size())
            return nullptr;
        auto it = modules.begin();
        std::advance(it, index);
        return &it->first;
    }
    // A distinct address for each module and entry point.
    FARPROC Entry(const std::string& module, const std::string& name) const {
        auto it = modules.find(module);
        if (it == modules.end() || it->second.count(name) == 0)
            return nullptr;
        size_t index = std::distance(modules.begin(), it);
        size_t entry = std::distance(it->second.begin(), it->second.find(name));
        // The second entry point of the first module, in sorted order, gets 0x10020. Addresses
        // stay distinct while a module has at most 4095 entry points; one more would reach the
        // next module's range.
        return reinterpret_cast<FARPROC>(0x10000 * (index + 1) + 0x10 * (entry + 1));
    }

    HMODULE LoadLibraryA(LPCSTR name) override {
        loads.push_back(name);
        auto it = modules.find(name);
        return it == modules.end() ? nullptr : Handle(std::distance(modules.begin(), it));
    }
    FARPROC GetProcAddress(HMODULE module, LPCSTR name) override {
        const std::string* moduleName = Name(module);
        return moduleName ? Entry(*moduleName, name) : nullptr;
    }
    BOOL FreeLibrary(HMODULE module) override {
        const std::string* moduleName = Name(module);
        // An unknown handle is logged as "?" and reported as a failure. No load count is kept, so
        // balance is checked by comparing loads with frees.
        frees.push_back(moduleName ? *moduleName : "?");
        return moduleName != nullptr;
    }

    // Registry: key path under HKEY_LOCAL_MACHINE -> value name -> (type, bytes).
    struct Value {
        DWORD type;
        std::string bytes;
    };
    std::map<std::string, std::map<std::string, Value>> keys;
    std::vector<std::string> opened;
    // Rises on each successful open and falls on every close, whatever the handle, so 0 means
    // balanced and a negative number means too many closes.
    int openKeys = 0;

    LONG RegOpenKeyExA(HKEY root, LPCSTR path, DWORD, REGSAM, PHKEY result) override {
        // Recorded before the lookup, so failed attempts show up too. Paths must match exactly,
        // including case.
        opened.push_back(path);
        auto it = keys.find(path);
        if (root != HKEY_LOCAL_MACHINE || it == keys.end())
            return ERROR_FILE_NOT_FOUND;
        *result = reinterpret_cast<HKEY>(&it->second);
        ++openKeys;
        return ERROR_SUCCESS;
    }
    LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                          LPDWORD size) override {
        // The handle points straight at the value map of the key, so a key must not be erased from
        // keys while it is open.
        auto& values = *reinterpret_cast<std::map<std::string, Value>*>(key);
        auto it = values.find(name);
        if (it == values.end())
            return ERROR_FILE_NOT_FOUND;
        const std::string& bytes = it->second.bytes;
        if (type)
            *type = it->second.type;
        // A short buffer gets no data, only the size it needs: 6 stored bytes with *size 4 set
        // *size to 6. A null data pointer asks for the size alone and succeeds. size itself must
        // not be null.
        if (data != nullptr && *size < bytes.size()) {
            *size = static_cast<DWORD>(bytes.size());
            return ERROR_MORE_DATA;
        }
        if (data != nullptr)
            bytes.copy(reinterpret_cast<char*>(data), bytes.size());
        *size = static_cast<DWORD>(bytes.size());
        return ERROR_SUCCESS;
    }
    LONG RegCloseKey(HKEY) override {
        --openKeys;
        return ERROR_SUCCESS;
    }
};

// Installs a seam for the life of the object.
class ScopedSeam {
public:
    // The pointer returned by InstallDevices is kept for the destructor, so nested scopes must end
    // in reverse order of creation.
    explicit ScopedSeam(vexo::DeviceSeam& seam) : previous_(vexo::InstallDevices(&seam)) {}
    ~ScopedSeam() { vexo::InstallDevices(previous_); }

private:
    vexo::DeviceSeam* previous_;
};
