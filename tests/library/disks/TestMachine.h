// A small machine for the disk tests: device paths that reach simulated
// devices, the simulated ASPI module, a clock that only the test and the
// library's own waits move, and events that the simulated ASPI signals.
#pragma once

#include <windows.h>

#include <map>
#include <set>
#include <string>

#include "platform/seam/WindowsDeviceSeam.h"
#include "sim/SimDevice.h"
#include "sim/disks/SimAspi.h"

class TestMachine : public vexo::WindowsDeviceSeam {
public:
    TestMachine() { previous_ = vexo::InstallDevices(this); }
    ~TestMachine() override {
        for (HANDLE event : events_)
            ::CloseHandle(event);
        vexo::InstallDevices(previous_ == &vexo::WindowsDevices() ? nullptr : previous_);
    }

    void AddDevice(const std::string& path, vexo::sim::SimDevice* device) {
        devices_[path] = device;
    }
    // A handle on the device at path, as CreateFileA would give it.
    HANDLE Open(const std::string& path) {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    }

    // The ASPI module: present or not, and entry points left out.
    vexo::sim::SimAspi* aspi = nullptr;
    std::set<std::string> missingEntryPoints;
    bool failEvents = false;
    int aspiLoads = 0;
    int aspiFrees = 0;
    int controlCalls = 0;
    DWORD ticks = 5000;

    HANDLE CreateFileA(LPCSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD,
                       HANDLE) override {
        auto it = devices_.find(name);
        if (it == devices_.end() || !it->second->Open(0, 0))
            return INVALID_HANDLE_VALUE;
        HANDLE handle = reinterpret_cast<HANDLE>(next_++);
        open_[handle] = it->second;
        return handle;
    }
    BOOL DeviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                         DWORD outSize, LPDWORD returned, LPOVERLAPPED) override {
        ++controlCalls;
        auto it = open_.find(device);
        if (it == open_.end())
            return FALSE;
        return it->second->Control(code, in, inSize, out, outSize, returned);
    }
    BOOL CloseHandle(HANDLE handle) override {
        if (open_.erase(handle) != 0)
            return TRUE;
        if (events_.erase(handle) != 0)
            return ::CloseHandle(handle);
        return FALSE;
    }

    HMODULE LoadLibraryA(LPCSTR name) override {
        if (aspi == nullptr || lstrcmpiA(name, vexo::sim::SimAspi::kModuleName) != 0)
            return nullptr;
        ++aspiLoads;
        return AspiModule();
    }
    FARPROC GetProcAddress(HMODULE module, LPCSTR name) override {
        if (module != AspiModule() || missingEntryPoints.count(name) != 0)
            return nullptr;
        auto entries = vexo::sim::SimAspi::EntryPoints();
        auto it = entries.find(name);
        return it != entries.end() ? it->second : nullptr;
    }
    BOOL FreeLibrary(HMODULE module) override {
        if (module != AspiModule())
            return FALSE;
        ++aspiFrees;
        return TRUE;
    }
    HMODULE AspiModule() const { return reinterpret_cast<HMODULE>(0x6A000000); }

    HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manual, BOOL initial, LPCSTR name) override {
        if (failEvents)
            return nullptr;
        HANDLE event = ::CreateEventA(sa, manual, initial, name);
        events_.insert(event);
        return event;
    }
    size_t OpenEvents() const { return events_.size(); }

    DWORD GetTickCount() override { return ticks; }
    void Sleep(DWORD milliseconds) override { Advance(milliseconds); }
    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override {
        if (::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0)
            return WAIT_OBJECT_0;
        Advance(milliseconds);
        return ::WaitForSingleObject(handle, 0);
    }
    void Advance(DWORD milliseconds) {
        ticks += milliseconds;
        if (aspi != nullptr)
            aspi->Run(ticks);
    }

private:
    vexo::DeviceSeam* previous_;
    std::map<std::string, vexo::sim::SimDevice*> devices_;
    std::map<HANDLE, vexo::sim::SimDevice*> open_;
    std::set<HANDLE> events_;
    UINT_PTR next_ = 0x7100;
};
