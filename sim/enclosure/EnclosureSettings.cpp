/*
 * Turns environment variables into enclosure setups, a volumes folder and a driver fault. Unset,
 * malformed or out-of-range values fall back to defaults without an error. Reading a fault changes
 * nothing by itself: ApplyDriverFault puts it into a machine and enclosures that must already
 * exist.
 */
#include "sim/enclosure/EnclosureSettings.h"

#include <windows.h>

#include <cctype>
#include <cstdlib>

namespace vexo::sim {

namespace {

std::string Variable(const char* name) {
    char text[512] = {};
    const DWORD length = GetEnvironmentVariableA(name, text, sizeof(text));
    // When the buffer is too small, Windows returns the size it needs, so a length of 512 or more
    // means no text was stored and counts as unset.
    return length > 0 && length < sizeof(text) ? std::string(text, length) : std::string();
}

// A whole number within [low, high], or the fallback.
long Number(const std::string& text, long low, long high, long fallback) {
    if (text.empty())
        return fallback;
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The whole text must be used up: "3x" gives the fallback. Values too big for long are clamped
    // by strtol and then fail the range test.
    return *end == '\0' && number >= low && number <= high ? number : fallback;
}

// A drive letter B to Z from a text of one letter, or 0.
char Letter(const std::string& text) {
    if (text.size() != 1)
        return 0;
    // The cast matters because toupper is undefined for negative char values.
    const char letter = char(std::toupper(static_cast<unsigned char>(text[0])));
    return letter > 'A' && letter <= 'Z' ? letter : 0;
}

} // namespace

std::vector<EnclosureSetup> EnclosureSetupsFromEnvironment() {
    const char given = Letter(Variable("VEXO_ENCLOSURE_DRIVE"));
    const char first = given != 0 ? given : 'R';
    long count = Number(Variable("VEXO_ENCLOSURES"), 1, kMaxEnclosures, 1);
    // Letters must not run past Z: from Y, 8 enclosures are cut to 'Z' - 'Y' + 1 = 2.
    if (first + count - 1 > 'Z')
        count = 'Z' - first + 1;
    // The upper limit is 254 - 16 = 238, so the highest number a run can reach is 245.
    long disk = Number(Variable("VEXO_ENCLOSURE_DISK"), 0, 254 - 2 * kMaxEnclosures, 2);
    std::vector<EnclosureSetup> setups;
    for (long i = 0; i < count; ++i, ++disk) {
        // Starting at 7, three enclosures get 7, 8 and 10.
        if (disk == 9)
            ++disk;
        EnclosureSetup setup;
        setup.diskNumber = uint32_t(disk);
        setup.driveLetter = char(first + i);
        setups.push_back(setup);
    }
    return setups;
}

// Read as wide text so that folder names outside the ANSI code page survive.
std::wstring VolumesFolderFromEnvironment() {
    wchar_t text[MAX_PATH] = {};
    const DWORD length = GetEnvironmentVariableW(L"VEXO_VOLUMES", text, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(text, length) : std::wstring();
}

// A property fault needs a usable letter: "property:r" selects R, while "property:" or
// "property:A" leaves the fault at None.
DriverFault DriverFaultFromEnvironment() {
    const std::string text = Variable("VEXO_DRIVER_FAULT");
    DriverFault fault;
    if (text == "absent")
        fault.kind = DriverFault::Absent;
    else if (text == "no-handle")
        fault.kind = DriverFault::NoHandle;
    else if (text.rfind("property:", 0) == 0 && Letter(text.substr(9)) != 0) {
        fault.kind = DriverFault::FailingProperty;
        fault.letter = Letter(text.substr(9));
    }
    return fault;
}

void ApplyDriverFault(const DriverFault& fault, SimMachine& machine, SimEnclosures& enclosures) {
    switch (fault.kind) {
    case DriverFault::None:
        break;
    case DriverFault::Absent:
        machine.Handles().RemoveDevice(SimVexoDevi::kPath);
        break;
    case DriverFault::NoHandle:
        enclosures.Driver().refuseHandle = true;
        break;
    case DriverFault::FailingProperty:
        // The flag goes to the volume object present now; an enclosure without one is skipped, and
        // a letter that matches none has no effect.
        for (size_t i = 0; i < enclosures.Count(); ++i)
            if (enclosures.At(i).Setup().driveLetter == fault.letter && enclosures.At(i).Volume())
                enclosures.At(i).Volume()->storage.failDescriptor = true;
        break;
    }
}

} // namespace vexo::sim
