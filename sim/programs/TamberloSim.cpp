// The monitor on the simulated machine: the enclosure, with its control
// window, is in place before the program's entry point runs.
#include "sim/programs/SimulatedSystem.h"

namespace {
vexo::sim::SimulatedSystem simulatedSystem(true);
} // namespace
