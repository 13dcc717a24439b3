// A simulated ASPI manager for the Windows 9x path. Its module's entry points
// (EntryPoints, for a machine's library list) are real functions that forward
// to the current SimAspi. It answers host adapter inquiry, device type, execute
// and abort requests. An execute request completes at once (the result of the
// send), or is left pending and completes on the test's clock (Run) by
// signalling the request's event or calling its posting routine, or never.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/disks/SimDisk.h"

namespace vexo::sim {

class SimAspi {
public:
    static constexpr const char* kModuleName = "wnaspi32.dll";

    SimAspi();
    ~SimAspi();
    SimAspi(const SimAspi&) = delete;
    SimAspi& operator=(const SimAspi&) = delete;

    // The manager that the entry points reach; the last one made, until it is
    // destroyed or another is made current.
    static SimAspi* Current();
    void MakeCurrent();

    static std::map<std::string, FARPROC> EntryPoints();

    // Result of GetASPI32SupportInfo: status in bits 8-15, adapter count in 0-7.
    DWORD supportInfo = 0x0101;
    uint8_t adapterCount = 1;
    void AddDisk(uint8_t hostAdapter, uint8_t target, uint8_t lun, SimDisk* disk);

    enum class Completion { Immediate, Delayed, Never };
    Completion completion = Completion::Immediate;
    DWORD delay = 0; // milliseconds on the test's clock, for Delayed

    // Completes the pending requests whose time has come by `now`.
    void Run(DWORD now);
    size_t PendingCount() const { return pending_.size(); }

    // What the manager was sent: every request as it arrived (80 bytes of an
    // execute request, the whole block of the others).
    std::vector<std::vector<uint8_t>> requests;
    int supportCalls = 0;
    int aborts = 0;
    // How each execute request was completed: 'I' at once, 'E' event, 'P'
    // posting routine, 'A' aborted.
    std::string completions;

    // Entry points.
    DWORD SupportInfo();
    DWORD Send(void* request);

private:
    struct Target {
        uint8_t hostAdapter, target, lun;
        SimDisk* disk;
    };
    struct Pending {
        uint8_t* request;
        DWORD due;
        bool never;
    };
    SimDisk* Find(uint8_t hostAdapter, uint8_t target, uint8_t lun) const;
    void Perform(uint8_t* request);
    void Notify(uint8_t* request, char how);

    std::vector<Target> targets_;
    std::vector<Pending> pending_;
};

} // namespace vexo::sim
