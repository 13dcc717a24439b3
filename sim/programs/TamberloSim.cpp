// The monitor on the simulated machine: the enclosures, with their control
// window, are in place before the program's entry point runs.
#include "sim/programs/SimulatedSystem.h"

namespace {
vexo::sim::SimulatedSystem simulatedSystem(vexo::sim::SimulatedProgram::Monitor);
} // namespace
