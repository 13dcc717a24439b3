// What the simulated builds of the programs install before their entry point
// runs: a machine on the real clock with the enclosure plugged in, its volume
// at a drive letter, fixed-disk volumes for the other drives, HID.DLL and the
// configuration manager. The environment chooses the enclosure's drive letter
// (VEXO_ENCLOSURE_DRIVE, default "R") and disk number (VEXO_ENCLOSURE_DISK,
// default 2); both programs of one run must see the same values.
#pragma once

#include <windows.h>

#include <cctype>
#include <cstdlib>

#include "sim/enclosure/EnclosureControl.h"
#include "sim/enclosure/SimEnclosure.h"
#include "sim/enclosure/SimLiveMachine.h"
#include "sim/usb/SimHid.h"

namespace vexo::sim {

inline EnclosureSetup EnclosureSetupFromEnvironment() {
    EnclosureSetup setup;
    setup.driveLetter = 'R';
    char text[16] = {};
    if (GetEnvironmentVariableA("VEXO_ENCLOSURE_DRIVE", text, sizeof(text)) == 1) {
        const char letter = char(std::toupper(static_cast<unsigned char>(text[0])));
        if (letter > 'A' && letter <= 'Z')
            setup.driveLetter = letter;
    }
    if (DWORD n = GetEnvironmentVariableA("VEXO_ENCLOSURE_DISK", text, sizeof(text));
        n > 0 && n < sizeof(text)) {
        char* end = nullptr;
        const long number = std::strtol(text, &end, 10);
        if (end != text && *end == '\0' && number >= 0 && number < 255)
            setup.diskNumber = uint32_t(number);
    }
    return setup;
}

// Made once per process and never destroyed: the program's own objects may
// still reach the machine while the process ends.
class SimulatedSystem {
public:
    // withControl: the enclosure's control window lives in this process.
    explicit SimulatedSystem(bool withControl) {
        auto* machine = new SimLiveMachine;
        machine->Install();
        AddHidDll(*machine);
        auto* enclosure = new SimEnclosure(*machine, EnclosureSetupFromEnvironment());
        enclosure->AddFixedVolumes(GetLogicalDrives());
        if (withControl)
            new EnclosureControl(*enclosure);
    }
};

} // namespace vexo::sim
