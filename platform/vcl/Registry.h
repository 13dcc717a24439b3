// TRegistry: reads text values of one open registry key. The registry is
// reached through the device seam, because the keys read here are the device
// class keys.
#pragma once

#include <windows.h>

#include <string>

#include "platform/vcl/Object.h"

namespace vcl {

class TRegistry : public TObject {
public:
    TRegistry() = default;
    ~TRegistry() override;

    HKEY RootKey() const { return rootKey_; }
    void SetRootKey(HKEY root);
    HKEY CurrentKey() const { return currentKey_; }

    // Opens a key below the root for reading, closing the one open before.
    bool OpenKeyReadOnly(const std::string& key);
    void CloseKey();

    // The text of a value of the open key; an absent or empty value and a
    // failed read give the empty text. A value that is not text raises
    // ERegistryException.
    std::string ReadString(const std::string& name);

private:
    HKEY rootKey_ = HKEY_CURRENT_USER;
    HKEY currentKey_ = nullptr;
};

} // namespace vcl
