/*
 * Reads texts from the registry and converts UTF-16 text to the ANSI code page. DriverDescription
 * picks the class path for the Windows family, reads through ReadRegistryString and returns a heap
 * copy; registry exceptions are caught here and become null or an empty text.
 */
#include "library/util/RegistryUtil.h"

#include <new>

#include "library/util/TextHelpers.h"
#include "library/util/WinShortcutUtil.h"
#include "platform/vcl/Exception.h"

char* WideToAnsi(const wchar_t* text) {
    if (text == nullptr)
        return nullptr;
    // With length -1 the size includes the terminator: "abc" needs 4 bytes in a single-byte code
    // page.
    const int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
        return nullptr;
    auto* block = static_cast<char*>(AllocZeroed(size));
    if (block == nullptr)
        return nullptr;
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, block, size, nullptr, nullptr) == 0) {
        FreeBlock(block);
        return nullptr;
    }
    return block;
}

vcl::TRegistry* OpenRegistryKeyReadOnly(HKEY root, const char* path) {
    if (path == nullptr)
        return nullptr;
    auto* registry = new (std::nothrow) vcl::TRegistry;
    if (registry == nullptr)
        return nullptr;
    try {
        registry->SetRootKey(root);
        // On success the object leaves with the key open. A refused key and an exception both fall
        // through to the delete.
        if (registry->OpenKeyReadOnly(path))
            return registry;
    } catch (const vcl::Exception&) {
    }
    delete registry;
    return nullptr;
}

std::string ReadRegistryString(HKEY root, const char* path, const char* name) {
    vcl::TRegistry* registry = OpenRegistryKeyReadOnly(root, path);
    if (registry == nullptr)
        return std::string();
    std::string text;
    try {
        // A null name reads the key's default value.
        text = registry->ReadString(name ? name : "");
    } catch (const vcl::Exception&) {
        text.clear(); // a value that is not text counts as none
    }
    registry->CloseKey();
    delete registry;
    return text;
}

char* DriverDescription(const char* driverKey) {
    if (driverKey == nullptr)
        return nullptr;
    const int32_t code = OsCode();
    std::string path;
    // The class keys lie under Services on Windows 9x and under Control on NT; an unknown system
    // yields null without a read.
    if (IsWin9xFamily(code))
        path = "System\\CurrentControlSet\\Services\\Class\\";
    else if (IsNtFamily(code))
        path = "System\\CurrentControlSet\\Control\\Class\\";
    else
        return nullptr;
    path += driverKey;
    const std::string text = ReadRegistryString(HKEY_LOCAL_MACHINE, path.c_str(), "DriverDesc");
    // A missing value and an empty one look the same here, and both give null.
    if (text.empty())
        return nullptr;
    return DuplicateText(text.c_str());
}
