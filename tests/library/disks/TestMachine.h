// The simulated machine for the disk tests, with the simulated ASPI module
// as a library, events that the simulated ASPI signals, and the library's own
// waits and sleeps letting pending ASPI requests complete on the machine's
// clock.
#pragma once

#include <windows.h>

#include <set>
#include <string>

#include "sim/SimMachine.h"
#include "sim/disks/SimAspi.h"

class TestMachine : public vexo::sim::SimMachine {
public:
    TestMachine() { Install(); }
    ~TestMachine() override {
        for (HANDLE event : events_)
            ::CloseHandle(event);
    }

    // A handle on the device at path, as CreateFileA gives it.
    HANDLE Open(const std::string& path) {
        return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    }

    // Puts the ASPI module on the machine (null takes it away).
    void SetAspi(vexo::sim::SimAspi* manager) {
        aspi_ = manager;
        if (manager != nullptr)
            Modules().Add(vexo::sim::SimAspi::kModuleName, vexo::sim::SimAspi::EntryPoints());
        else
            Modules().Remove(vexo::sim::SimAspi::kModuleName);
    }
    void RemoveAspiEntryPoint(const std::string& name) {
        Modules().RemoveEntryPoint(vexo::sim::SimAspi::kModuleName, name);
    }
    int AspiLoads() const { return const_cast<TestMachine*>(this)->Modules().LoadsTotal(); }
    int AspiHeld() const {
        return const_cast<TestMachine*>(this)->Modules().LoadCount(vexo::sim::SimAspi::kModuleName);
    }

    size_t ControlCalls() const { return ControlLog().size(); }
    DWORD Ticks() { return GetTickCount(); }

    bool failEvents = false;
    size_t OpenEvents() const { return events_.size(); }

    HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manual, BOOL initial, LPCSTR name) override {
        if (failEvents)
            return nullptr;
        HANDLE event = ::CreateEventA(sa, manual, initial, name);
        events_.insert(event);
        return event;
    }
    BOOL CloseHandle(HANDLE handle) override {
        if (events_.erase(handle) != 0)
            return ::CloseHandle(handle);
        return SimMachine::CloseHandle(handle);
    }
    void Sleep(DWORD milliseconds) override {
        SimMachine::Sleep(milliseconds);
        RunAspi();
    }
    DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) override {
        if (::WaitForSingleObject(handle, 0) == WAIT_OBJECT_0)
            return WAIT_OBJECT_0;
        Advance(milliseconds);
        RunAspi();
        return ::WaitForSingleObject(handle, 0);
    }

private:
    void RunAspi() {
        if (aspi_ != nullptr)
            aspi_->Run(GetTickCount());
    }

    vexo::sim::SimAspi* aspi_ = nullptr;
    std::set<HANDLE> events_;
};
