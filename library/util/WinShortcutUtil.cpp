/*
 * Works out the Windows generation and binds shell and WOW64 functions by name at run time, so
 * that a system lacking one still runs the program. Both tables are shared by the whole process,
 * and a non-null module handle marks a table as bound. Callers bind first, read the tables through
 * the two accessors and test each entry for null, and unbind at the end.
 */
#include "library/util/WinShortcutUtil.h"

#include <cstring>

#include "platform/seam/DeviceSeam.h"

// Five 32-bit fields and a 128-character text; the size tells Windows which record layout is
// passed.
static_assert(sizeof(OSVERSIONINFOA) == 148, "version record");

namespace {

int32_t osCodeCache = OS_UNKNOWN;
ShellEntryPoints shell = {};
Wow64EntryPoints wow64 = {};

FARPROC Bind(HMODULE module, const char* name) {
    return module ? vexo::Devices().GetProcAddress(module, name) : nullptr;
}

} // namespace

int32_t ComputeOsCode() {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof(info));
    info.dwOSVersionInfoSize = sizeof(info);
    vexo::Devices().GetVersionExA(&info); // a failure leaves platform id 0
    const DWORD major = info.dwMajorVersion;
    const DWORD minor = info.dwMinorVersion;
    switch (info.dwPlatformId) {
    case VER_PLATFORM_WIN32_NT:
        if (major <= 4)
            return OS_NT4;
        // Version 5.0 is OS_WIN2000, while 5.1 and 5.2 give OS_NT5.
        if (major == 5)
            return minor == 0 ? OS_WIN2000 : OS_NT5;
        return OS_NT6;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (major != 4)
            return OS_UNKNOWN;
        // Minor 0 and 10 have codes of their own; any other, such as 90, gives OS_WINME.
        if (minor == 0)
            return OS_WIN95;
        if (minor == 10)
            return OS_WIN98;
        return OS_WINME;
    default:
        return OS_UNKNOWN;
    }
}

int32_t OsCode() {
    if (osCodeCache == OS_UNKNOWN)
        osCodeCache = ComputeOsCode();
    return osCodeCache;
}

bool IsWin9xFamily(int32_t code) {
    return code == OS_WIN95 || code == OS_WIN98 || code == OS_WINME;
}

bool IsNtFamily(int32_t code) {
    return code == OS_NT4 || code == OS_WIN2000 || code == OS_NT5 || code == OS_NT6;
}

// Succeeds once Shell32 is loaded; a missing SHFolder or single entry point only leaves nulls in
// the table.
bool BindShellHelpers() {
    if (shell.shell32 != nullptr)
        return true;
    vexo::DeviceSeam& seam = vexo::Devices();
    HMODULE shell32 = seam.LoadLibraryA("Shell32.DLL");
    if (shell32 == nullptr)
        return false;
    shell.shell32 = shell32;
    shell.shFolder = seam.LoadLibraryA("SHFolder.DLL");
    shell.SHChangeNotifyDeregister = Bind(shell32, "SHChangeNotifyDeregister");
    shell.SHChangeNotifyRegister = Bind(shell32, "SHChangeNotifyRegister");
    shell.SHGetSpecialFolderLocation = Bind(shell32, "SHGetSpecialFolderLocation");
    shell.SHGetPathFromIDListA = Bind(shell32, "SHGetPathFromIDListA");
    shell.SHGetPathFromIDListW = Bind(shell32, "SHGetPathFromIDListW");
    shell.SHGetFolderPathA = Bind(shell32, "SHGetFolderPathA");
    shell.SHGetFolderPathW = Bind(shell32, "SHGetFolderPathW");
    // SHFolder only fills the folder-path functions that Shell32 did not offer.
    if (shell.shFolder != nullptr) {
        if (shell.SHGetFolderPathA == nullptr)
            shell.SHGetFolderPathA = Bind(shell.shFolder, "SHGetFolderPathA");
        if (shell.SHGetFolderPathW == nullptr)
            shell.SHGetFolderPathW = Bind(shell.shFolder, "SHGetFolderPathW");
    }
    BindWow64EntryPoints();
    return true;
}

void UnbindShellHelpers() {
    vexo::DeviceSeam& seam = vexo::Devices();
    if (shell.shell32 != nullptr)
        seam.FreeLibrary(shell.shell32);
    if (shell.shFolder != nullptr)
        seam.FreeLibrary(shell.shFolder);
    // Clearing the table drops pointers into the freed modules and lets a later bind load them
    // again.
    shell = ShellEntryPoints{};
    UnbindWow64EntryPoints();
}

// May be called on its own or through BindShellHelpers; a second call finds the module handle and
// returns without loading again.
bool BindWow64EntryPoints() {
    if (wow64.kernel32 != nullptr)
        return true;
    HMODULE kernel32 = vexo::Devices().LoadLibraryA("Kernel32.DLL");
    if (kernel32 == nullptr)
        return false;
    wow64.kernel32 = kernel32;
    wow64.GetSystemWow64DirectoryA = Bind(kernel32, "GetSystemWow64DirectoryA");
    wow64.GetSystemWow64DirectoryW = Bind(kernel32, "GetSystemWow64DirectoryW");
    wow64.Wow64DisableWow64FsRedirection = Bind(kernel32, "Wow64DisableWow64FsRedirection");
    wow64.Wow64RevertWow64FsRedirection = Bind(kernel32, "Wow64RevertWow64FsRedirection");
    wow64.Wow64EnableWow64FsRedirection = Bind(kernel32, "Wow64EnableWow64FsRedirection");
    wow64.GetNativeSystemInfo = Bind(kernel32, "GetNativeSystemInfo");
    return true;
}

void UnbindWow64EntryPoints() {
    if (wow64.kernel32 != nullptr)
        vexo::Devices().FreeLibrary(wow64.kernel32);
    wow64 = Wow64EntryPoints{};
}

// Gives a reference to the live table, so its entries turn null after an unbind.
const ShellEntryPoints& ShellHelpers() {
    return shell;
}

const Wow64EntryPoints& Wow64Helpers() {
    return wow64;
}
