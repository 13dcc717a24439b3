/*
 * Reads text values through the device seam from one key handle that the object owns. Opening a
 * key or changing the root first closes the handle held before, and the destructor closes the last
 * one. ReadString asks for type and size, then fetches the data.
 */
#include "platform/vcl/Registry.h"

#include <vector>

#include "platform/seam/DeviceSeam.h"
#include "platform/vcl/Exception.h"

namespace vcl {

TRegistry::~TRegistry() {
    CloseKey();
}

void TRegistry::SetRootKey(HKEY root) {
    CloseKey();
    rootKey_ = root;
}

bool TRegistry::OpenKeyReadOnly(const std::string& key) {
    // Closed even if the open below fails; ReadString then gives the empty text instead of reading
    // from the former key.
    CloseKey();
    HKEY opened = nullptr;
    if (vexo::Devices().RegOpenKeyExA(rootKey_, key.c_str(), 0, KEY_READ, &opened) !=
            ERROR_SUCCESS ||
        opened == nullptr)
        return false;
    currentKey_ = opened;
    return true;
}

void TRegistry::CloseKey() {
    if (currentKey_ != nullptr)
        vexo::Devices().RegCloseKey(currentKey_);
    currentKey_ = nullptr;
}

std::string TRegistry::ReadString(const std::string& name) {
    if (currentKey_ == nullptr)
        return std::string();
    vexo::DeviceSeam& seam = vexo::Devices();
    DWORD type = 0;
    DWORD size = 0;
    if (seam.RegQueryValueExA(currentKey_, name.c_str(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0)
        return std::string();
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + name + "'");
    // The value may grow between the two reads: ask again with the new size.
    for (int attempt = 0; attempt < 4; ++attempt) {
        std::vector<char> data(size + 1, '\0');
        DWORD read = size;
        LONG result = seam.RegQueryValueExA(currentKey_, name.c_str(), nullptr, &type,
                                            reinterpret_cast<LPBYTE>(data.data()), &read);
        // If a value of 6 bytes has grown to 10, this read fails with read set to 10, and the next
        // turn asks with room for 10. After four such turns the result is empty.
        if (result == ERROR_MORE_DATA && read > size) {
            size = read;
            continue;
        }
        if (result != ERROR_SUCCESS)
            return std::string();
        // Checked again, since the value may have been replaced by one of another type after the
        // first query.
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            throw ERegistryException("Invalid data type for '" + name + "'");
        if (read > size)
            read = size;
        std::string text(data.data(), read); // the stored value need not end in a NUL
        // Without a NUL, find gives npos and substr keeps the whole text.
        return text.substr(0, text.find('\0'));
    }
    return std::string();
}

} // namespace vcl
