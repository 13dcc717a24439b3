// A simulated device that the simulated machine reaches by its path: the
// machine hands out a handle per open and routes the device calls to it.
#pragma once

#include <windows.h>

namespace vexo::sim {

class SimDevice {
public:
    virtual ~SimDevice() = default;

    // An open of the device's path; false refuses it (the open then fails with
    // the error the device sets through SetLastError of the machine).
    virtual bool Open(DWORD access, DWORD share) {
        (void)access;
        (void)share;
        return true;
    }
    virtual void Close() {}

    // A control code; the device writes at most outSize bytes and sets *returned.
    virtual BOOL Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) = 0;

    virtual BOOL Read(void* buffer, DWORD size, DWORD* read) {
        (void)buffer;
        (void)size;
        if (read)
            *read = 0;
        return FALSE;
    }
    virtual BOOL Write(const void* buffer, DWORD size, DWORD* written) {
        (void)buffer;
        (void)size;
        if (written)
            *written = 0;
        return FALSE;
    }
};

} // namespace vexo::sim
