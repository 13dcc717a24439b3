// How a simulated run is set up, read from the environment that both
// simulated programs and SimControl share:
//   VEXO_ENCLOSURES       the number of enclosures, 1 to 8 (default 1)
//   VEXO_ENCLOSURE_DRIVE  drive letter of the first (default R); the others
//                         follow in the alphabet
//   VEXO_ENCLOSURE_DISK   disk number of the first (default 2); the others
//                         follow, leaving out 9, which the backup program takes
//                         for a second instance's request
//   VEXO_VOLUMES          the folder that holds the volumes' folders
//                         (EnclosureVolumes.h); unset: only letters come and go
//   VEXO_DRIVER_FAULT     the backup program's driver: "absent", "no-handle",
//                         or "property:<letter>" (the property query fails for
//                         that drive); unset: a working driver
#pragma once

#include <string>
#include <vector>

#include "sim/enclosure/SimEnclosure.h"

namespace vexo::sim {

constexpr int kMaxEnclosures = 8;

// The enclosures, in order; every one plugged in.
std::vector<EnclosureSetup> EnclosureSetupsFromEnvironment();

std::wstring VolumesFolderFromEnvironment();

struct DriverFault {
    enum Kind { None, Absent, NoHandle, FailingProperty } kind = None;
    char letter = 0; // the drive whose property query fails
};
DriverFault DriverFaultFromEnvironment();

// Applies the fault to a machine's driver or to the volume of an enclosure.
void ApplyDriverFault(const DriverFault& fault, SimMachine& machine, SimEnclosures& enclosures);

} // namespace vexo::sim
