/*
 * Adds the entry points and the clock hook together and removes both together; the hook asks for
 * the current manager at each call.
 */
#include "sim/disks/SimAspiModule.h"

#include "sim/disks/SimAspi.h"

namespace vexo::sim {

void InstallAspiModule(SimMachine& machine) {
    machine.Modules().Add(SimAspi::kModuleName, SimAspi::EntryPoints());
    machine.SetClockHook([](DWORD now) {
        if (SimAspi* manager = SimAspi::Current())
            manager->Run(now);
    });
}

void RemoveAspiModule(SimMachine& machine) {
    machine.Modules().Remove(SimAspi::kModuleName);
    machine.SetClockHook(nullptr);
}

} // namespace vexo::sim
