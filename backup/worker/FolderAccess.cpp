/*
 * Adds a full-access entry for the local "users" group to a folder's access list and writes the
 * list back. GrantUsersFullControl drives the chain: it reads the old descriptor, has
 * BuildGrantDescriptor look up the SID and build a new list from the old one, then stores the
 * result. The new descriptor only points at the new list, so that list must live until the write
 * is done. The folder itself is changed by that last write alone; a failure in an earlier step
 * leaves it as it was.
 */
#include "backup/worker/FolderAccess.h"

#include <cstring>

#include "library/util/TextHelpers.h"

namespace {

// Must be called before anything else that could replace the thread's last error, such as freeing
// a block. The -1 keeps a failure without a code from being taken for success.
LONG LastErrorCode() {
    DWORD error = GetLastError();
    return error != 0 ? LONG(error) : -1;
}

// Windows keeps the auto-inherited mark on a stored list only when the request bit is set along
// with it, so the two are set as a pair.
const SECURITY_DESCRIPTOR_CONTROL kAutoInheritBits =
    SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED;

using SetControlProc = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL,
                                     SECURITY_DESCRIPTOR_CONTROL);

} // namespace

LONG ReadFileSecurityDacl(LPCWSTR path, PSECURITY_DESCRIPTOR* descriptor) {
    *descriptor = nullptr;
    if (path == nullptr || path[0] == 0)
        return -1;
    DWORD needed = 0;
    // This first call only asks for the size. It is expected to fail with
    // ERROR_INSUFFICIENT_BUFFER; success without a buffer would leave nothing to read.
    if (GetFileSecurityW(path, DACL_SECURITY_INFORMATION, nullptr, 0, &needed))
        return -1;
    DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER)
        return error != 0 ? LONG(error) : -1;
    // The allocator takes a signed 32-bit size, so a larger value would turn negative in the cast.
    if (needed == 0 || needed > 0x7FFFFFFF)
        return -1;
    void* block = AllocZeroed(int32_t(needed));
    if (block == nullptr)
        return ERROR_INSUFFICIENT_BUFFER;
    if (!GetFileSecurityW(path, DACL_SECURITY_INFORMATION, block, needed, &needed)) {
        LONG code = LastErrorCode();
        FreeBlock(block);
        return code;
    }
    *descriptor = block;
    return 0;
}

// Asks for the sizes first, then for the SID itself. The domain name is fetched only because the
// call demands a buffer for it, and is dropped at once. On success the caller owns the SID block.
LONG LookupUsersSid(PSID* sid) {
    *sid = nullptr;
    DWORD sidSize = 0, domainSize = 0;
    SID_NAME_USE use;
    if (LookupAccountNameA(nullptr, "users", nullptr, &sidSize, nullptr, &domainSize, &use))
        return -1;
    DWORD error = GetLastError();
    if (error != ERROR_INSUFFICIENT_BUFFER)
        return error != 0 ? LONG(error) : -1;
    if (sidSize == 0 || sidSize > 0xFFFF || domainSize > 0xFFFF)
        return -1;
    void* sidBlock = AllocZeroed(int32_t(sidSize));
    char* domain = static_cast<char*>(AllocZeroed(int32_t(domainSize + 1)));
    if (sidBlock == nullptr || domain == nullptr) {
        FreeBlock(sidBlock);
        FreeBlock(domain);
        return ERROR_INSUFFICIENT_BUFFER;
    }
    BOOL ok = LookupAccountNameA(nullptr, "users", sidBlock, &sidSize, domain, &domainSize, &use);
    LONG code = ok ? 0 : LastErrorCode();
    FreeBlock(domain);
    if (!ok) {
        FreeBlock(sidBlock);
        return code;
    }
    *sid = sidBlock;
    return 0;
}

// Looks at the SID alone, not at the entry type, so a denied entry for the group matches as well
// as an allowed one. A SID of 16 bytes needs an entry of at least 8 + 16 = 24 bytes.
bool AceHasSid(const ACE_HEADER* ace, PSID sid) {
    DWORD length = GetLengthSid(sid);
    // Compared within the entry's own bytes only.
    if (ace->AceSize < 8 || ace->AceSize - 8u < length)
        return false;
    return std::memcmp(reinterpret_cast<const BYTE*>(ace) + 8, sid, length) == 0;
}

LONG CopyAceAt(PACL oldDacl, DWORD index, PACL newDacl) {
    void* ace = nullptr;
    if (!GetAce(oldDacl, index, &ace))
        return LastErrorCode();
    auto* header = static_cast<ACE_HEADER*>(ace);
    // MAXDWORD as the position means the end of the list, so the order of calls is the order of
    // entries.
    if (!AddAce(newDacl, ACL_REVISION, MAXDWORD, ace, header->AceSize))
        return LastErrorCode();
    return 0;
}

// Relies on explicit entries standing before inherited ones. With an old list of administrators,
// users, inherited A and inherited B, it copies the first, skips the second and stops with
// *firstInherited = 2, where BuildGrantAcl goes on. Without inherited entries the index equals the
// entry count.
LONG CopyExplicitAces(PACL oldDacl, PACL newDacl, PSID sid, DWORD* firstInherited) {
    *firstInherited = 0;
    DWORD count = oldDacl != nullptr ? oldDacl->AceCount : 0;
    DWORD i = 0;
    for (; i < count; ++i) {
        void* ace = nullptr;
        if (!GetAce(oldDacl, i, &ace))
            return LastErrorCode();
        auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceFlags & INHERITED_ACE)
            break;
        if (AceHasSid(header, sid))
            continue;
        if (!AddAce(newDacl, ACL_REVISION, MAXDWORD, ace, header->AceSize))
            return LastErrorCode();
    }
    *firstInherited = i;
    return 0;
}

LONG BuildGrantAcl(BOOL daclPresent, PACL oldDacl, PSID sid, PACL* newDacl) {
    *newDacl = nullptr;
    if (!daclPresent)
        oldDacl = nullptr;
    DWORD oldBytes = sizeof(ACL);
    if (oldDacl != nullptr) {
        ACL_SIZE_INFORMATION info = {};
        if (!GetAclInformation(oldDacl, &info, sizeof(info), AclSizeInformation))
            return LastErrorCode();
        oldBytes = info.AclBytesInUse;
    }
    // Room for the old list plus one entry of header, mask and SID: an empty list and a 16-byte
    // SID give 8 + 8 + 16 = 32 bytes. If an old entry of the group is dropped, its space merely
    // stays unused.
    DWORD size = oldBytes + 8 + GetLengthSid(sid);
    if (size > 0xFFFF) // the largest list there is
        return ERROR_INSUFFICIENT_BUFFER;
    auto* acl = static_cast<PACL>(AllocZeroed(int32_t(size)));
    if (acl == nullptr)
        return ERROR_INSUFFICIENT_BUFFER;
    LONG code = 0;
    DWORD firstInherited = 0;
    if (!InitializeAcl(acl, size, ACL_REVISION))
        code = LastErrorCode();
    if (code == 0)
        code = CopyExplicitAces(oldDacl, acl, sid, &firstInherited);
    // Has to run between the two copying steps, since they all append: this is what puts the entry
    // after the explicit ones and before the inherited ones.
    if (code == 0 && !AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid))
        code = LastErrorCode();
    DWORD count = oldDacl != nullptr ? oldDacl->AceCount : 0;
    for (DWORD i = firstInherited; code == 0 && i < count; ++i)
        code = CopyAceAt(oldDacl, i, acl);
    if (code != 0) {
        FreeBlock(acl);
        return code;
    }
    *newDacl = acl;
    return 0;
}

LONG CopyDaclControl(PSECURITY_DESCRIPTOR oldDescriptor, PSECURITY_DESCRIPTOR newDescriptor) {
    HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
    FARPROC entry =
        advapi != nullptr ? GetProcAddress(advapi, "SetSecurityDescriptorControl") : nullptr;
    // Without this function the bits cannot be set; the grant then goes on without them instead of
    // failing.
    if (entry == nullptr)
        return 0;
    auto setControl = reinterpret_cast<SetControlProc>(reinterpret_cast<void (*)()>(entry));
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (!GetSecurityDescriptorControl(oldDescriptor, &control, &revision))
        return LastErrorCode();
    // Both are carried over: a protected list that is also auto-inherited
    // (the usual form of a protected folder) stays protected.
    SECURITY_DESCRIPTOR_CONTROL bits = 0;
    if (control & SE_DACL_AUTO_INHERITED)
        bits |= kAutoInheritBits;
    if (control & SE_DACL_PROTECTED)
        bits |= SE_DACL_PROTECTED;
    // The first argument names the bits to change and the second their values, so passing the same
    // bits twice sets them and leaves the others alone.
    if (bits != 0 && !setControl(newDescriptor, bits, bits))
        return LastErrorCode();
    return 0;
}

// After a failure newDescriptor must not be used, as it may still point at the list that was freed
// here.
LONG BuildGrantDescriptor(PSECURITY_DESCRIPTOR newDescriptor, PSECURITY_DESCRIPTOR oldDescriptor,
                          PACL* newDacl) {
    *newDacl = nullptr;
    if (!InitializeSecurityDescriptor(newDescriptor, SECURITY_DESCRIPTOR_REVISION))
        return LastErrorCode();
    BOOL present = FALSE, defaulted = FALSE;
    PACL oldDacl = nullptr;
    if (!GetSecurityDescriptorDacl(oldDescriptor, &present, &oldDacl, &defaulted))
        return LastErrorCode();
    if (oldDacl == nullptr)
        present = FALSE;
    PSID sid = nullptr;
    LONG code = LookupUsersSid(&sid);
    if (code != 0)
        return code;
    PACL acl = nullptr;
    code = BuildGrantAcl(present, oldDacl, sid, &acl);
    // The entry in the new list holds its own copy of the SID, so the block is no longer needed.
    FreeBlock(sid);
    if (code != 0)
        return code;
    if (!SetSecurityDescriptorDacl(newDescriptor, TRUE, acl, FALSE))
        code = LastErrorCode();
    if (code == 0)
        code = CopyDaclControl(oldDescriptor, newDescriptor);
    if (code != 0) {
        FreeBlock(acl);
        return code;
    }
    *newDacl = acl;
    return 0;
}

LONG GrantUsersFullControl(LPCWSTR path) {
    PSECURITY_DESCRIPTOR oldDescriptor = nullptr;
    LONG code = ReadFileSecurityDacl(path, &oldDescriptor);
    if (oldDescriptor == nullptr)
        return code != 0 ? code : -1;
    SECURITY_DESCRIPTOR newDescriptor = {};
    PACL acl = nullptr;
    code = BuildGrantDescriptor(&newDescriptor, oldDescriptor, &acl);
    if (code != 0) {
        FreeBlock(oldDescriptor);
        return code;
    }
    // Only the DACL is named, so owner, group and audit list stay untouched.
    if (!SetFileSecurityW(path, DACL_SECURITY_INFORMATION, &newDescriptor))
        code = LastErrorCode();
    FreeBlock(acl);
    FreeBlock(oldDescriptor);
    return code;
}
