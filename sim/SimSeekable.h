// Optional second face of a simulated device: reads and writes at a byte
// offset. The machine keeps a file position per handle (SetFilePointer or the
// OVERLAPPED offset) and calls these when the device offers them.
#pragma once

#include <windows.h>

namespace vexo::sim {

class SimSeekable {
public:
    virtual ~SimSeekable() = default;
    virtual BOOL ReadAt(ULONGLONG offset, void* buffer, DWORD size, DWORD* read) = 0;
    virtual BOOL WriteAt(ULONGLONG offset, const void* buffer, DWORD size, DWORD* written) = 0;
};

} // namespace vexo::sim
