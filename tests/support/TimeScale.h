// How many times longer the tests' waits last: VEXO_TIME_SCALE, set where
// everything runs in an emulated machine and is several times slower.
#pragma once

#include <windows.h>

#include <cstdlib>

namespace vexotest {

inline DWORD Scaled(DWORD ms) {
    char text[16] = {};
    DWORD length = GetEnvironmentVariableA("VEXO_TIME_SCALE", text, sizeof(text));
    long scale = length > 0 && length < sizeof(text) ? std::strtol(text, nullptr, 10) : 1;
    return scale > 1 ? ms * static_cast<DWORD>(scale) : ms;
}

} // namespace vexotest
