// The users group's access entry: where it goes in a folder's list, what it
// replaces, the descriptor's inheritance bits, and the grant on a real folder
// (Wine accepts the new list but keeps none, so the lists are checked in memory).
#include "backup/worker/FolderAccess.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/util/TextHelpers.h"

namespace {

// An access entry taken apart into plain values, with the SID as bytes, so that lists compare by
// content and not by address.
struct Entry {
    BYTE type;
    BYTE flags;
    DWORD mask;
    std::vector<BYTE> sid;
    bool operator==(const Entry& o) const {
        return type == o.type && flags == o.flags && mask == o.mask && sid == o.sid;
    }
};

std::vector<BYTE> Sid(WELL_KNOWN_SID_TYPE type) {
    std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
    DWORD size = DWORD(sid.size());
    // size goes in as the buffer's capacity and comes back as the SID's length. The buffer is cut
    // to it, since leftover bytes would spoil comparisons with SIDs read from a list.
    EXPECT_TRUE(CreateWellKnownSid(type, nullptr, sid.data(), &size));
    sid.resize(size);
    return sid;
}

// Returns the whole 1024-byte buffer, not just the part in use; the list's own header tells how
// many entries it holds.
std::vector<BYTE> MakeAcl(const std::vector<Entry>& entries) {
    std::vector<BYTE> acl(1024);
    EXPECT_TRUE(InitializeAcl(reinterpret_cast<PACL>(acl.data()), DWORD(acl.size()), ACL_REVISION));
    for (const Entry& e : entries) {
        auto* list = reinterpret_cast<PACL>(acl.data());
        PSID sid = const_cast<BYTE*>(e.sid.data());
        // Both functions append, so the entries keep the order given, even one that Windows would
        // not choose itself. A type other than allowed is added as denied.
        BOOL ok = e.type == ACCESS_ALLOWED_ACE_TYPE
                      ? AddAccessAllowedAceEx(list, ACL_REVISION, e.flags, e.mask, sid)
                      : AddAccessDeniedAceEx(list, ACL_REVISION, e.flags, e.mask, sid);
        EXPECT_TRUE(ok);
    }
    return acl;
}

std::vector<Entry> Entries(PACL acl) {
    std::vector<Entry> entries;
    // A null list yields no entries, just like an empty one.
    for (DWORD i = 0; acl != nullptr && i < acl->AceCount; ++i) {
        void* ace = nullptr;
        EXPECT_TRUE(GetAce(acl, i, &ace));
        auto* header = static_cast<ACE_HEADER*>(ace);
        auto* bytes = static_cast<BYTE*>(ace);
        // In allowed and denied entries a 4-byte header comes first, then the mask, and the SID
        // starts at byte 8. Entry types with a different layout cannot be read this way.
        DWORD mask = *reinterpret_cast<DWORD*>(bytes + 4);
        PSID sid = bytes + 8;
        entries.push_back({header->AceType, header->AceFlags, mask,
                           std::vector<BYTE>(bytes + 8, bytes + 8 + GetLengthSid(sid))});
    }
    return entries;
}

class FolderAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        PSID sid = nullptr;
        // Zero means success. The SID comes in a block that the caller frees, so it is copied into
        // users first; the ASSERT stops before a null pointer could be read.
        ASSERT_EQ(LookupUsersSid(&sid), 0);
        users.assign(static_cast<BYTE*>(sid), static_cast<BYTE*>(sid) + GetLengthSid(sid));
        FreeBlock(sid);
    }
    // Runs BuildGrantAcl on a list, or on none when old is null. The entries are copied out before
    // the new list is freed, so the result stands on its own.
    std::vector<Entry> Grant(const std::vector<BYTE>* old) {
        PACL acl = nullptr;
        EXPECT_EQ(
            BuildGrantAcl(old != nullptr,
                          old ? reinterpret_cast<PACL>(const_cast<BYTE*>(old->data())) : nullptr,
                          users.data(), &acl),
            0);
        std::vector<Entry> entries = Entries(acl);
        FreeBlock(acl);
        return entries;
    }

    std::vector<BYTE> users;
    std::vector<BYTE> everyone = Sid(WinWorldSid);
    std::vector<BYTE> admins = Sid(WinBuiltinAdministratorsSid);
    const BYTE allow = ACCESS_ALLOWED_ACE_TYPE, deny = ACCESS_DENIED_ACE_TYPE;
    // INHERITED_ACE is what marks an entry as inherited; the second flag shows that an entry's
    // flags are carried over whole.
    const BYTE inherited = INHERITED_ACE | OBJECT_INHERIT_ACE;
};

TEST_F(FolderAccessTest, UsersIsTheLocalUsersGroup) {
    // Compared with the well-known SID and not a name, since the group's name depends on the
    // system's language.
    EXPECT_EQ(users, Sid(WinBuiltinUsersSid));
}

TEST_F(FolderAccessTest, EntryGoesBetweenOwnAndInheritedEntries) {
    // Flags of 0 make this an entry of the folder's own that is not passed on to what lies inside
    // it.
    Entry grant{allow, 0, GENERIC_ALL, users};
    struct Case {
        const char* name;
        bool present;
        std::vector<Entry> old, expected;
    } cases[] = {
        {"no list", false, {}, {grant}},
        {"empty list", true, {}, {grant}},
        {"inherited only",
         true,
         {{allow, inherited, FILE_ALL_ACCESS, everyone}, {allow, inherited, 0x1200A9, admins}},
         {grant,
          {allow, inherited, FILE_ALL_ACCESS, everyone},
          {allow, inherited, 0x1200A9, admins}}},
        // The group's own entries, allowed or denied, give way to the one
        // grant; inherited ones stay whatever their SID.
        {"own entries replaced",
         true,
         {{deny, 0, FILE_WRITE_DATA, users},
          {allow, 0, FILE_ALL_ACCESS, admins},
          {allow, OBJECT_INHERIT_ACE, FILE_GENERIC_READ, users},
          {allow, inherited, FILE_GENERIC_READ, users},
          {allow, 0, FILE_GENERIC_READ, everyone}},
         {{allow, 0, FILE_ALL_ACCESS, admins},
          grant,
          {allow, inherited, FILE_GENERIC_READ, users},
          {allow, 0, FILE_GENERIC_READ, everyone}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<BYTE> old = MakeAcl(c.old);
        // A null pointer stands for no list at all, which is a different input from a list with
        // zero entries, though both give the grant alone.
        std::vector<Entry> once = Grant(c.present ? &old : nullptr);
        // In the last case five entries become four. The group's two own entries go, and the grant
        // stands before the first inherited entry. The entry for everyone has no inherited flag
        // but came after an inherited one, and it keeps that place.
        EXPECT_EQ(once, c.expected);
        // Granting again changes nothing.
        std::vector<BYTE> again = MakeAcl(once);
        // The first grant is itself an own entry of the group, so the second call replaces it in
        // place and does not add another.
        EXPECT_EQ(Grant(&again), once);
    }
}

TEST_F(FolderAccessTest, DescriptorKeepsInheritanceAndProtection) {
    // The auto-inherited bit brings the request bit with it, while the protected bit is carried
    // over by itself. A descriptor with neither gets neither.
    struct Case {
        SECURITY_DESCRIPTOR_CONTROL old, expected;
    } cases[] = {
        {SE_DACL_AUTO_INHERITED, SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED},
        // The usual form of a protected folder stays protected.
        {SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED,
         SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED},
        {SE_DACL_PROTECTED, SE_DACL_PROTECTED},
        {0, 0},
    };
    // Limits the comparison to these three bits; SE_DACL_PRESENT is set as well and is checked
    // separately.
    const SECURITY_DESCRIPTOR_CONTROL bits =
        SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED | SE_DACL_PROTECTED;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.old);
        std::vector<BYTE> acl = MakeAcl({{allow, inherited, FILE_ALL_ACCESS, everyone}});
        SECURITY_DESCRIPTOR old = {};
        ASSERT_TRUE(InitializeSecurityDescriptor(&old, SECURITY_DESCRIPTOR_REVISION));
        ASSERT_TRUE(
            SetSecurityDescriptorDacl(&old, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE));
        if (c.old != 0) {
            // The first c.old selects the bits to change and the second gives their values, so
            // exactly those bits are turned on.
            ASSERT_TRUE(SetSecurityDescriptorControl(&old, c.old, c.old));
        }
        SECURITY_DESCRIPTOR made = {};
        PACL dacl = nullptr;
        ASSERT_EQ(BuildGrantDescriptor(&made, &old, &dacl), 0);
        SECURITY_DESCRIPTOR_CONTROL control = 0;
        DWORD revision = 0;
        ASSERT_TRUE(GetSecurityDescriptorControl(&made, &control, &revision));
        EXPECT_EQ(control & bits, c.expected);
        EXPECT_TRUE(control & SE_DACL_PRESENT);
        // Both start with the opposite of the expected value, so the checks cannot pass on values
        // that the call left untouched.
        BOOL present = FALSE, defaulted = TRUE;
        PACL got = nullptr;
        ASSERT_TRUE(GetSecurityDescriptorDacl(&made, &present, &got, &defaulted));
        // The descriptor points at the list and holds no copy of it. The list must therefore live
        // as long as the descriptor is used, and is freed only after the last check.
        EXPECT_EQ(got, dacl);
        EXPECT_FALSE(defaulted);
        EXPECT_EQ(Entries(got),
                  (std::vector<Entry>{{allow, 0, GENERIC_ALL, users},
                                      {allow, inherited, FILE_ALL_ACCESS, everyone}}));
        FreeBlock(dacl);
    }
}

TEST_F(FolderAccessTest, NullListCountsAsNone) {
    SECURITY_DESCRIPTOR old = {};
    ASSERT_TRUE(InitializeSecurityDescriptor(&old, SECURITY_DESCRIPTOR_REVISION));
    // Marked as present but with a null pointer, a form that in Windows gives everyone full
    // access. The new list holds the group's grant and nothing else.
    ASSERT_TRUE(SetSecurityDescriptorDacl(&old, TRUE, nullptr, FALSE));
    SECURITY_DESCRIPTOR made = {};
    PACL dacl = nullptr;
    ASSERT_EQ(BuildGrantDescriptor(&made, &old, &dacl), 0);
    EXPECT_EQ(Entries(dacl), (std::vector<Entry>{{allow, 0, GENERIC_ALL, users}}));
    FreeBlock(dacl);
}

TEST_F(FolderAccessTest, GrantOnRealFolders) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder =
        std::wstring(temp) + L"vexo-grant-" + std::to_wstring(GetCurrentProcessId());
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    // The path is passed with a trailing backslash, and the grant accepts it in that form.
    EXPECT_EQ(GrantUsersFullControl((folder + L"\\").c_str()), 0);
    EXPECT_EQ(GrantUsersFullControl((folder + L"\\missing\\").c_str()), LONG(ERROR_FILE_NOT_FOUND));
    // An empty or null path is answered with -1, which sets it apart from the Windows error code
    // for a missing folder.
    EXPECT_EQ(GrantUsersFullControl(L""), -1);
    EXPECT_EQ(GrantUsersFullControl(nullptr), -1);
    // Reached even when a grant check fails, because those are EXPECTs; the folder is still empty,
    // so it can be removed.
    RemoveDirectoryW(folder.c_str());
}

} // namespace
