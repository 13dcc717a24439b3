/*
 * Decides opens from two switches and passes control codes to an optional callback, counting only
 * accepted opens.
 */
#include "sim/SimPlainDevice.h"

#include "platform/seam/DeviceSeam.h"

namespace vexo::sim {

bool SimPlainDevice::Open(DWORD access, DWORD) {
    // Tested before the write check, so this error wins when both would refuse the open.
    if (openError) {
        Devices().SetLastError(openError);
        return false;
    }
    if (readOnly && (access & GENERIC_WRITE)) {
        Devices().SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    ++opens;
    return true;
}

BOOL SimPlainDevice::Control(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize,
                             DWORD* returned) {
    *returned = 0;
    if (onControl)
        return onControl(code, in, inSize, out, outSize, returned);
    Devices().SetLastError(ERROR_INVALID_FUNCTION);
    return FALSE;
}

} // namespace vexo::sim
