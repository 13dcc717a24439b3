/*
 * Checks how the OS code is derived from the Windows version and how the shell and WOW64 entry
 * points are bound, against a simulated machine instead of the real system. A test that needs
 * Windows installs a SimMachine, sets the version or modules it offers and then calls the
 * library's free functions. The kept OS code and the bound entry points are both process-wide
 * state. The code's caching is therefore tried in a child process, and the binding tests unbind
 * after themselves. Load counts per module show whether loads and frees balance.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include "library/util/WinShortcutUtil.h"
#include "sim/SimMachine.h"

namespace {

using vexo::sim::SimMachine;

TEST(OsCodeTest, EveryVersionRow) {
    // In the Windows 9x rows only major 4 has a code: minor 0 gives 1, minor 10 gives 2, and both
    // 90 and the odd 3 give 5. On NT, majors 3 and 4 share 0, 5.0 gives 3, 5.1 and 5.2 share 4,
    // and 6 and 10 share 6. The rest give -1, which means unknown.
    const struct {
        DWORD platform, major, minor;
        int32_t code;
    } cases[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 5},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 3, 5},
        {VER_PLATFORM_WIN32_WINDOWS, 3, 95, -1},
        {VER_PLATFORM_WIN32_WINDOWS, 5, 0, -1},
        {VER_PLATFORM_WIN32_NT, 3, 51, 0},
        {VER_PLATFORM_WIN32_NT, 4, 0, 0},
        {VER_PLATFORM_WIN32_NT, 5, 0, 3},
        {VER_PLATFORM_WIN32_NT, 5, 1, 4},
        {VER_PLATFORM_WIN32_NT, 5, 2, 4},
        {VER_PLATFORM_WIN32_NT, 6, 0, 6},
        {VER_PLATFORM_WIN32_NT, 10, 0, 6},
        {VER_PLATFORM_WIN32s, 3, 11, -1},
        {3, 5, 0, -1},
    };
    SimMachine machine;
    machine.Install();
    for (const auto& c : cases) {
        // One process can walk through the rows because ComputeOsCode derives the code anew on
        // each call; OsCode would stick to the first known one.
        machine.SetVersion(c.platform, c.major, c.minor);
        EXPECT_EQ(ComputeOsCode(), c.code) << c.platform << " " << c.major << "." << c.minor;
    }
    machine.FailVersionQuery(true);
    EXPECT_EQ(ComputeOsCode(), -1);
}

// The two families are not complements: -1 belongs to neither, so "not 9x" must not be read as
// "NT".
TEST(OsCodeTest, FamilyOfEachCode) {
    const struct {
        int32_t code;
        bool win9x, nt;
    } cases[] = {
        {-1, false, false}, {0, false, true}, {1, true, false}, {2, true, false},
        {3, false, true},   {4, false, true}, {5, true, false}, {6, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWin9xFamily(c.code), c.win9x) << c.code;
        EXPECT_EQ(IsNtFamily(c.code), c.nt) << c.code;
    }
}

// The kept code lives for the process, so this runs in a process of its own.
int CacheSequence() {
    SimMachine machine;
    machine.Install();
    // The failing query has to come first, since -1 can no longer be seen once a known code is
    // kept. The return value becomes the exit code, so 1, 2 or 3 tells which step broke.
    machine.FailVersionQuery(true);
    if (OsCode() != -1 || OsCode() != -1)
        return 1;
    machine.FailVersionQuery(false);
    machine.SetVersion(VER_PLATFORM_WIN32_NT, 5, 1);
    if (OsCode() != 4)
        return 2; // -1 was not kept: Windows is asked again
    // 4.10 would compute to 2, so a 4 after this can come only from the kept value.
    machine.SetVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    if (OsCode() != 4)
        return 3; // the known code is kept
    return 0;
}

TEST(OsCodeDeathTest, UnknownIsNotKeptAndTheFirstKnownCodeIs) {
    EXPECT_EXIT(std::exit(CacheSequence()), testing::ExitedWithCode(0), "");
}

// A distinct address for each entry point of a simulated module.
FARPROC Entry(int module, int index) {
    // The tests only compare these addresses. Module 2, index 1 gives 0x40000000 + 0x2000 + 0x10 =
    // 0x40002010; modules do not overlap as long as each has at most 256 entries.
    return reinterpret_cast<FARPROC>(0x40000000 + 0x1000 * module + 0x10 * index);
}

std::map<std::string, FARPROC> Entries(int module, std::initializer_list<const char*> names) {
    std::map<std::string, FARPROC> entries;
    int index = 0;
    // The index follows the order of the list, not the sorted order of the map, so reordering
    // names in SetUp changes the addresses the tests expect.
    for (const char* name : names)
        entries[name] = Entry(module, index++);
    return entries;
}

// Numbers the three modules 1 to 3, so that a bound address tells where it came from:
// SHGetFolderPathA is Entry(1, 5) from Shell32 but Entry(2, 0) from SHFolder.
class ShellHelpersTest : public testing::Test {
protected:
    void SetUp() override {
        machine_.Modules().Add(
            "Shell32.DLL",
            Entries(1, {"SHChangeNotifyDeregister", "SHChangeNotifyRegister",
                        "SHGetSpecialFolderLocation", "SHGetPathFromIDListA",
                        "SHGetPathFromIDListW", "SHGetFolderPathA", "SHGetFolderPathW"}));
        machine_.Modules().Add("SHFolder.DLL",
                               Entries(2, {"SHGetFolderPathA", "SHGetFolderPathW"}));
        machine_.Modules().Add(
            "Kernel32.DLL",
            Entries(3, {"GetSystemWow64DirectoryA", "GetSystemWow64DirectoryW",
                        "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection",
                        "Wow64EnableWow64FsRedirection", "GetNativeSystemInfo"}));
        machine_.Install();
    }
    // The binding outlives the fixture object, so it is undone while machine_ still exists and the
    // next test starts unbound.
    void TearDown() override { UnbindShellHelpers(); }

    int Loads(const char* name) { return machine_.Modules().LoadCount(name); }

    SimMachine machine_;
};

TEST_F(ShellHelpersTest, BindsOnceAndUnbindsEverything) {
    ASSERT_TRUE(BindShellHelpers());
    ASSERT_TRUE(BindShellHelpers());
    EXPECT_EQ(Loads("Shell32.DLL"), 1);
    EXPECT_EQ(Loads("SHFolder.DLL"), 1);
    EXPECT_EQ(Loads("Kernel32.DLL"), 1);
    const ShellEntryPoints& shell = ShellHelpers();
    EXPECT_EQ(shell.SHChangeNotifyDeregister, Entry(1, 0));
    EXPECT_EQ(shell.SHGetPathFromIDListW, Entry(1, 4));
    // While both modules export the folder-path functions, those of Shell32 win.
    EXPECT_EQ(shell.SHGetFolderPathA, Entry(1, 5));
    EXPECT_EQ(shell.SHGetFolderPathW, Entry(1, 6));
    EXPECT_EQ(Wow64Helpers().GetSystemWow64DirectoryA, Entry(3, 0));
    EXPECT_EQ(Wow64Helpers().GetNativeSystemInfo, Entry(3, 5));

    UnbindShellHelpers();
    EXPECT_EQ(Loads("Shell32.DLL") + Loads("SHFolder.DLL") + Loads("Kernel32.DLL"), 0);
    EXPECT_EQ(ShellHelpers().shell32, nullptr);
    EXPECT_EQ(ShellHelpers().SHGetFolderPathW, nullptr);
    EXPECT_EQ(Wow64Helpers().kernel32, nullptr);
    EXPECT_EQ(Wow64Helpers().GetNativeSystemInfo, nullptr);

    UnbindShellHelpers();            // nothing left to free
    ASSERT_TRUE(BindShellHelpers()); // and binding may happen again
    EXPECT_EQ(Loads("Shell32.DLL"), 1);
}

TEST_F(ShellHelpersTest, FolderPathFallsBackToSHFolder) {
    // The two forms are looked up separately: A is left in SHFolder only, W in neither module.
    machine_.Modules().RemoveEntryPoint("Shell32.DLL", "SHGetFolderPathA");
    machine_.Modules().RemoveEntryPoint("Shell32.DLL", "SHGetFolderPathW");
    machine_.Modules().RemoveEntryPoint("SHFolder.DLL", "SHGetFolderPathW");
    ASSERT_TRUE(BindShellHelpers());
    EXPECT_EQ(ShellHelpers().SHGetFolderPathA, Entry(2, 0));
    EXPECT_EQ(ShellHelpers().SHGetFolderPathW, nullptr); // missing is not an error
}

TEST_F(ShellHelpersTest, MissingModules) {
    machine_.Modules().Remove("SHFolder.DLL");
    machine_.Modules().Remove("Kernel32.DLL");
    EXPECT_TRUE(BindShellHelpers()); // neither is needed
    EXPECT_EQ(ShellHelpers().shFolder, nullptr);
    EXPECT_EQ(Wow64Helpers().kernel32, nullptr);
    // Called directly, the WOW64 binding does report the missing Kernel32 that BindShellHelpers
    // passed over.
    EXPECT_FALSE(BindWow64EntryPoints());
    UnbindShellHelpers();
    EXPECT_EQ(Loads("Shell32.DLL"), 0);

    machine_.Modules().Remove("Shell32.DLL");
    // Kernel32 is put back so that its load count of 0 proves that binding stops at the missing
    // Shell32, and not that there was nothing to load.
    machine_.Modules().Add("Kernel32.DLL", Entries(3, {"GetNativeSystemInfo"}));
    EXPECT_FALSE(BindShellHelpers());
    EXPECT_EQ(Loads("Kernel32.DLL"), 0); // nothing more is bound
    EXPECT_EQ(ShellHelpers().shell32, nullptr);
}

} // namespace
