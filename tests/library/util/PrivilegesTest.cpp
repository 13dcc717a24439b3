/*
 * Runs the privilege functions against the real token of the test process and compares what
 * Windows reports before and after. The fixture takes a snapshot of the token first, which serves
 * both as the baseline for expectations and as the state written back at the end. The token is
 * shared by the whole process, so without that restore one test would change the start conditions
 * of the next.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <vector>

#include "library/util/Privileges.h"

namespace {

// The process token's privileges as Windows reports them.
std::vector<unsigned char> ReadTokenPrivileges() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    // Called with no buffer only to learn the size. It fails by design, so its result is ignored;
    // if no size comes back, the check below returns an empty vector.
    GetTokenInformation(token, TokenPrivileges, nullptr, 0, &size);
    std::vector<unsigned char> bytes(size);
    if (size == 0 || !GetTokenInformation(token, TokenPrivileges, bytes.data(), size, &size))
        bytes.clear();
    CloseHandle(token);
    return bytes;
}

// -1: the token does not hold it; otherwise whether it is enabled.
int State(const std::vector<unsigned char>& bytes, const char* name) {
    LUID luid;
    // The token lists privileges by LUID, not by name, so the name is translated first. A name
    // Windows does not know counts as not held.
    if (bytes.empty() || !LookupPrivilegeValueA(nullptr, name, &luid))
        return -1;
    const auto* list = reinterpret_cast<const TOKEN_PRIVILEGES*>(bytes.data());
    for (DWORD i = 0; i < list->PrivilegeCount; ++i) {
        const LUID_AND_ATTRIBUTES& entry = list->Privileges[i];
        if (entry.Luid.LowPart == luid.LowPart && entry.Luid.HighPart == luid.HighPart)
            return (entry.Attributes & SE_PRIVILEGE_ENABLED) ? 1 : 0;
    }
    return -1;
}

// Puts the token back as it was before the test.
class PrivilegesTest : public testing::Test {
protected:
    void SetUp() override {
        before_ = ReadTokenPrivileges();
        // A fatal failure here keeps the test body from running without a baseline.
        ASSERT_FALSE(before_.empty());
    }
    void TearDown() override {
        HANDLE token = nullptr;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) {
            // The snapshot already has the layout this call takes, so each listed privilege gets
            // its recorded attributes back, whether on or off.
            AdjustTokenPrivileges(token, FALSE, reinterpret_cast<TOKEN_PRIVILEGES*>(before_.data()),
                                  0, nullptr, nullptr);
            CloseHandle(token);
        }
    }
    std::vector<unsigned char> before_;
};

TEST_F(PrivilegesTest, EnableSwitchesOnHeldPrivilegesAndDisableSwitchesAllOff) {
    EXPECT_EQ(privilegeNameCount, 29);
    ASSERT_TRUE(EnablePrivileges());
    const auto enabled = ReadTokenPrivileges();
    int held = 0;
    for (int i = 0; i < privilegeNameCount; ++i) {
        const char* name = privilegeNames[i];
        // A privilege that was absent (-1) must stay absent, while one that was off (0) or on (1)
        // must now be on.
        const int was = State(before_, name);
        // Only what the token held is switched on; nothing new appears.
        EXPECT_EQ(State(enabled, name), was < 0 ? -1 : 1) << name;
        held += was >= 0;
    }
    // Without this, a token holding none of the names would pass the loop without showing that
    // anything was enabled.
    EXPECT_GT(held, 0);

    ASSERT_TRUE(DisablePrivileges());
    const auto disabled = ReadTokenPrivileges();
    // Both 0 and -1 pass, as privileges the token never held cannot be told to be off.
    for (int i = 0; i < privilegeNameCount; ++i)
        EXPECT_NE(State(disabled, privilegeNames[i]), 1) << privilegeNames[i];
    // Expecting exactly 0 also shows that the privilege is still in the token, merely disabled,
    // not removed.
    EXPECT_EQ(State(disabled, "SeChangeNotifyPrivilege"), 0); // on by default, off now
}

TEST_F(PrivilegesTest, UnknownNameIsSkipped) {
    HANDLE token = nullptr;
    ASSERT_TRUE(
        OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token));
    EXPECT_FALSE(SetPrivilege(token, "SeNoSuchPrivilege", SE_PRIVILEGE_ENABLED));
    // Compares the whole token block, so a change to any privilege would show, not just to the one
    // asked for.
    EXPECT_EQ(ReadTokenPrivileges(), before_);
    // The same token handle must still work after the refused name. Only the return value is
    // checked here; TearDown undoes the change.
    EXPECT_TRUE(SetPrivilege(token, "SeBackupPrivilege", SE_PRIVILEGE_ENABLED));
    CloseHandle(token);
}

} // namespace
