// Process privileges: every privilege of a fixed list that the process token
// holds is switched on while the device-change map exists, and off again after.
#pragma once

#include <windows.h>

#include <cstdint>

// The 29 privilege names, in the order in which they are set.
extern const char* const privilegeNames[];
extern const int32_t privilegeNameCount;

// True when the process token could be opened (never on Windows 9x).
bool EnablePrivileges();
bool DisablePrivileges();

// Sets every name of privilegeNames on the token; true.
bool SetAllPrivileges(HANDLE token, DWORD attributes);

// True when the token accepted the change; a name this Windows does not know
// is skipped with false.
bool SetPrivilege(HANDLE token, const char* name, DWORD attributes);
