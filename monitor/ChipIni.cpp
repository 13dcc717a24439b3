/*
 * Binds a chip disk's buttons to pins from an INI file. LoadChipIni finds the program's folder,
 * LoadChipIniFrom builds the path and loads the file, and the key functions pass each value to the
 * chip's MapIniValue, which decides whether it names a pin. Path blocks come from the heap and are
 * freed by the function that asked for them.
 */
#include "monitor/ChipIni.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "library/files/FileObject.h"
#include "library/files/IniFile.h"
#include "library/util/TextHelpers.h"
#include "monitor/ChipDisk.h"
#include "platform/vcl/FileNames.h"
#include "platform/vcl/Forms.h"

namespace {

constexpr char ButtonSection[] = "Button";
constexpr char ButtonKeyFormat[] = "Button_%i";

bool FileExists(const char* path) {
    // A directory of that name does not count as a file.
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// folder and name joined without a separator, in a new heap block.
char* JoinPath(const char* folder, const char* name) {
    size_t length = std::strlen(folder) + std::strlen(name);
    // Keeps length + 1 within the int32_t that AllocZeroed is given.
    if (length >= INT32_MAX)
        return nullptr;
    char* path = static_cast<char*>(AllocZeroed(static_cast<int32_t>(length + 1)));
    if (path != nullptr)
        std::snprintf(path, length + 1, "%s%s", folder, name);
    return path;
}

} // namespace

char* ProgramFolder() {
    const std::string exe = vcl::TApplication::ExeName();
    if (exe.empty())
        return nullptr;
    // The path is a temporary string that ends with this statement, so the caller gets its own
    // copy.
    return DuplicateText(vcl::ExtractFilePath(exe).c_str());
}

int32_t LoadChipIni(clChipDisk* chip, const char* fileName) {
    if (chip == nullptr || fileName == nullptr || fileName[0] == '\0')
        return 0;
    char* folder = ProgramFolder();
    if (folder == nullptr)
        return 0;
    int32_t result = LoadChipIniFrom(chip, folder, fileName);
    FreeBlock(folder);
    return result;
}

int32_t LoadChipIniFrom(clChipDisk* chip, const char* folder, const char* fileName) {
    if (chip == nullptr || folder == nullptr || fileName == nullptr || fileName[0] == '\0')
        return 0;
    char* path = JoinPath(folder, fileName);
    if (path == nullptr)
        return 0;
    int32_t result = 0;
    if (FileExists(path)) {
        clIniFile* ini = new (std::nothrow) clWinIniFile;
        if (ini != nullptr) {
            if (ini->Load(path) == FILE_OK) {
                MapAllButtonKeys(chip, ini);
                // Set once the file has loaded, even if no key in it bound a button.
                result = 1;
            }
            delete ini;
        }
    }
    FreeBlock(path);
    return result;
}

void MapAllButtonKeys(clChipDisk* chip, clIniFile* ini) {
    if (chip == nullptr || ini == nullptr)
        return;
    for (int32_t i = 1; i <= chip->EntryCount(); ++i)
        MapButtonKey(chip, ini, i);
}

bool MapButtonKey(clChipDisk* chip, clIniFile* ini, int32_t i) {
    // Sixteen is the limit because the button travels as one bit of a uint16_t: button 3 reads
    // "Button_3" and passes 0x0004, button 16 passes 0x8000.
    if (chip == nullptr || ini == nullptr || i < 1 || i > 16)
        return false;
    char key[24];
    std::snprintf(key, sizeof key, ButtonKeyFormat, i);
    // The null default tells a missing key from one that is present.
    const char* value = ini->ReadString(ButtonSection, key, nullptr);
    if (value == nullptr)
        return false;
    return chip->MapIniValue(value, static_cast<uint16_t>(1u << (i - 1))) != 0;
}
