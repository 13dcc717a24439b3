// A simple simulated device for paths that only need to open: it can refuse
// opens with an error, refuse write access, and answer control codes through
// a function. It counts opens and closes.
#pragma once

#include <windows.h>

#include <functional>

#include "sim/SimDevice.h"

namespace vexo::sim {

class SimPlainDevice : public SimDevice {
public:
    // Every open fails with this error when it is not 0.
    DWORD openError = 0;
    // Opens asking for write access fail with ERROR_ACCESS_DENIED.
    bool readOnly = false;
    // Answers control codes; without it every code fails (ERROR_INVALID_FUNCTION).
    std::function<BOOL(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                       DWORD* returned)>
        onControl;

    int opens = 0;  // accepted opens
    int closes = 0; // closes of accepted opens
    int OpenNow() const { return opens - closes; }

    bool Open(DWORD access, DWORD share) override;
    void Close() override { ++closes; }
    BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                 DWORD* returned) override;
};

} // namespace vexo::sim
