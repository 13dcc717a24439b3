/*
 * Turns the little-endian bytes of driver replies into text and integers, and integers back into
 * bytes, whatever the buffer's alignment.
 */
#include "library/usb/UsbRequests.h"

#include "library/util/RegistryUtil.h"
#include "library/util/TextHelpers.h"

char* NameFromReply(const uint8_t* block, DWORD size, DWORD offset, DWORD returned) {
    if (block == nullptr)
        return nullptr;
    const DWORD available = returned < size ? returned : size;
    if (available <= offset)
        return nullptr;
    const DWORD units = (available - offset) / 2;
    // The extra zeroed unit ends a name that arrives without a NUL: 10 bytes returned with offset
    // 4 give 3 units in room for 4.
    auto* wide = static_cast<wchar_t*>(AllocZeroed(int32_t((units + 1) * sizeof(wchar_t))));
    if (wide == nullptr)
        return nullptr;
    for (DWORD i = 0; i < units; ++i) {
        const uint8_t* unit = block + offset + 2 * i;
        wide[i] = wchar_t(unit[0] | (unit[1] << 8));
        if (wide[i] == 0)
            break;
    }
    char* text = wide[0] != 0 ? WideToAnsi(wide) : nullptr;
    FreeBlock(wide);
    return text;
}

uint32_t ReadUint32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) |
           (uint32_t(bytes[3]) << 24);
}

void WriteUint32(uint8_t* bytes, uint32_t value) {
    // Low byte first: 0x12345678 is stored as 78 56 34 12.
    for (int i = 0; i < 4; ++i)
        bytes[i] = uint8_t(value >> (8 * i));
}
