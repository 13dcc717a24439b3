/*
 * Switches a fixed list of privileges on or off in the token of the current process.
 * EnablePrivileges and DisablePrivileges differ only in the attribute they pass down; the token is
 * opened once, each name is applied separately, and the handle is closed again.
 */
#include "library/util/Privileges.h"

#include "library/util/WinShortcutUtil.h"

const char* const privilegeNames[] = {
    "SeShutdownPrivilege",
    "SeBackupPrivilege",
    "SeRestorePrivilege",
    "SeSystemtimePrivilege",
    "SeAssignPrimaryTokenPrivilege",
    "SeAuditPrivilege",
    "SeChangeNotifyPrivilege",
    "SeCreatePagefilePrivilege",
    "SeCreatePermanentPrivilege",
    "SeCreateTokenPrivilege",
    "SeDebugPrivilege",
    "SeEnableDelegationPrivilege",
    "SeImpersonatePrivilege",
    "SeIncreaseBasePriorityPrivilege",
    "SeIncreaseQuotaPrivilege",
    "SeLoadDriverPrivilege",
    "SeLockMemoryPrivilege",
    "SeMachineAccountPrivilege",
    "SeManageVolumePrivilege",
    "SeProfileSingleProcessPrivilege",
    "SeRemoteShutdownPrivilege",
    "SeSecurityPrivilege",
    "SeSyncAgentPrivilege",
    "SeSystemEnvironmentPrivilege",
    "SeSystemProfilePrivilege",
    "SeTakeOwnershipPrivilege",
    "SeTcbPrivilege",
    "SeUndockPrivilege",
    "SeUnsolicitedInputPrivilege",
};

const int32_t privilegeNameCount = sizeof(privilegeNames) / sizeof(privilegeNames[0]);
// Ties the list to the count given in the header, so adding or dropping a name stops the build
// until both agree.
static_assert(sizeof(privilegeNames) / sizeof(privilegeNames[0]) == 29, "privilege list");

namespace {

bool SetProcessPrivileges(DWORD attributes) {
    // Windows 9x has no access tokens: its token functions are stubs that fail.
    if (IsWin9xFamily(OsCode()))
        return false;
    HANDLE token = nullptr;
    // Changing privileges needs the adjust right on the handle; the query right comes with it.
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
        return false;
    // The outcome for single names is not passed on: true from here means that the token was
    // opened.
    SetAllPrivileges(token, attributes);
    CloseHandle(token);
    return true;
}

} // namespace

bool EnablePrivileges() {
    return SetProcessPrivileges(SE_PRIVILEGE_ENABLED);
}

bool DisablePrivileges() {
    // Attribute 0 disables a privilege but leaves it in the token, so it can be enabled again.
    return SetProcessPrivileges(0);
}

bool SetAllPrivileges(HANDLE token, DWORD attributes) {
    // A name that fails does not stop the ones after it.
    for (const char* name : privilegeNames)
        SetPrivilege(token, name, attributes);
    return true;
}

bool SetPrivilege(HANDLE token, const char* name, DWORD attributes) {
    TOKEN_PRIVILEGES privileges = {};
    // Tokens identify privileges by a local number, not by name, so the name is looked up on this
    // system first.
    if (!LookupPrivilegeValueA(nullptr, name, &privileges.Privileges[0].Luid))
        return false;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = attributes;
    return AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) != FALSE;
}
