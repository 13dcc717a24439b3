// The backup program on the simulated machine: the driver and the volumes,
// the enclosures' among them, are in place before the program's entry point
// runs.
#include "sim/programs/SimulatedSystem.h"

namespace {
vexo::sim::SimulatedSystem simulatedSystem(vexo::sim::SimulatedProgram::Backup);
} // namespace
