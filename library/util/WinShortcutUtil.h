// Which generation of Windows this is, and the optional shell and WOW64 entry
// points bound by name.
#pragma once

#include <windows.h>

#include <cstdint>

// Operating-system generation codes.
enum : int32_t {
    OS_UNKNOWN = -1,
    OS_NT4 = 0, // NT family, version 4 or older
    OS_WIN95 = 1,
    OS_WIN98 = 2,
    OS_WIN2000 = 3,
    OS_NT5 = 4,   // any other NT 5.x
    OS_WINME = 5, // any other 9x 4.x
    OS_NT6 = 6,   // NT family 6 or later
};

// The code, worked out once and kept; an unknown result (-1) is not kept, so
// the next call asks Windows again.
int32_t OsCode();
// The code from one version query.
int32_t ComputeOsCode();

// The back end a code selects: the Windows 9x family (1, 2, 5) or the NT
// family (0, 3, 4, 6); -1 is neither.
bool IsWin9xFamily(int32_t code);
bool IsNtFamily(int32_t code);

struct ShellEntryPoints {
    HMODULE shell32;
    HMODULE shFolder;
    FARPROC SHChangeNotifyDeregister;
    FARPROC SHChangeNotifyRegister;
    FARPROC SHGetSpecialFolderLocation;
    FARPROC SHGetPathFromIDListA;
    FARPROC SHGetPathFromIDListW;
    FARPROC SHGetFolderPathA;
    FARPROC SHGetFolderPathW;
};

struct Wow64EntryPoints {
    HMODULE kernel32;
    FARPROC GetSystemWow64DirectoryA;
    FARPROC GetSystemWow64DirectoryW;
    FARPROC Wow64DisableWow64FsRedirection;
    FARPROC Wow64RevertWow64FsRedirection;
    FARPROC Wow64EnableWow64FsRedirection;
    FARPROC GetNativeSystemInfo;
};

// Loads Shell32.DLL (false when it cannot be loaded) and, when present,
// SHFolder.DLL, binds their entry points and then the WOW64 ones. Binding
// happens once until UnbindShellHelpers.
bool BindShellHelpers();
// Frees the modules that were loaded, clears every entry point and unbinds
// the WOW64 entry points.
void UnbindShellHelpers();
bool BindWow64EntryPoints();
void UnbindWow64EntryPoints();

const ShellEntryPoints& ShellHelpers();
const Wow64EntryPoints& Wow64Helpers();
