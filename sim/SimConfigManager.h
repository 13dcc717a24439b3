// The configuration manager's entry points as the simulated SETUPAPI.DLL and
// CFGMGR32.DLL export them: real functions that answer from the devnode tree
// of the installed machine (CR_FAILURE when no machine is installed).
#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace vexo::sim {

// The eleven CM_* names the library binds, each with its function.
std::map<std::string, FARPROC> ConfigManagerEntryPoints();

} // namespace vexo::sim
