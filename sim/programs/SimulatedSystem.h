// What the simulated builds of the programs install before their entry point
// runs: a machine on the real clock with the enclosures (EnclosureSettings.h
// tells how many, with which drive letters and disk numbers), fixed-disk
// volumes for the other drives, HID.DLL and the configuration manager. Both
// programs of one run must see the same environment.
//
// Whether an enclosure is plugged in is the session's: its drive letter is
// there (EnclosureVolumes.h). The monitor plugs in the enclosures whose letters
// it finds at start and follows SimControl's attach and detach through its
// control window; the backup program's driver opens an enclosure's volume
// only while it is mounted (EnclosureVolumes.h: its letter is there and its
// folder in place).
#pragma once

#include <windows.h>

#include "sim/enclosure/EnclosureControl.h"
#include "sim/enclosure/EnclosureSettings.h"
#include "sim/enclosure/EnclosureVolumes.h"
#include "sim/enclosure/SimEnclosure.h"
#include "sim/enclosure/SimLiveMachine.h"
#include "sim/usb/SimHid.h"

namespace vexo::sim {

enum class SimulatedProgram { Monitor, Backup };

// Made once per process and never destroyed: the program's own objects may
// still reach the machine while the process ends.
class SimulatedSystem {
public:
    explicit SimulatedSystem(SimulatedProgram program) {
        auto* machine = new SimLiveMachine;
        machine->Install();
        AddHidDll(*machine);
        std::vector<EnclosureSetup> setups = EnclosureSetupsFromEnvironment();
        for (EnclosureSetup& setup : setups)
            setup.attached =
                program == SimulatedProgram::Backup || DriveLetterDefined(setup.driveLetter);
        auto* enclosures = new SimEnclosures(*machine, setups);
        enclosures->AddFixedVolumes(GetLogicalDrives());
        if (program == SimulatedProgram::Monitor) {
            new EnclosureControl(*enclosures);
            return;
        }
        const std::wstring volumes = VolumesFolderFromEnvironment();
        for (size_t i = 0; i < enclosures->Count(); ++i) {
            const char letter = setups[i].driveLetter;
            enclosures->At(i).Volume()->present = [letter, volumes] {
                return VolumeMounted(letter, volumes);
            };
        }
        ApplyDriverFault(DriverFaultFromEnvironment(), *machine, *enclosures);
    }
};

} // namespace vexo::sim
