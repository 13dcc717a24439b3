// The simulated ASPI manager on a simulated machine: its module among the
// machine's libraries, and its delayed completions run from the machine's
// sleeps and waits. The entry points and completions reach the current
// SimAspi (SimAspi::Current), so the manager may come and go.
#pragma once

#include "sim/SimMachine.h"

namespace vexo::sim {

void InstallAspiModule(SimMachine& machine);
// Takes the module away and clears the machine's clock hook.
void RemoveAspiModule(SimMachine& machine);

} // namespace vexo::sim
