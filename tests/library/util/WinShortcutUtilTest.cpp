#include <gtest/gtest.h>

#include <cstdlib>

#include "library/util/WinShortcutUtil.h"
#include "tests/library/util/OsFakeSeam.h"

namespace {

TEST(OsCodeTest, EveryVersionRow) {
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
    OsFakeSeam seam;
    ScopedSeam installed(seam);
    for (const auto& c : cases) {
        seam.platform = c.platform;
        seam.major = c.major;
        seam.minor = c.minor;
        EXPECT_EQ(ComputeOsCode(), c.code) << c.platform << " " << c.major << "." << c.minor;
    }
    seam.versionFails = true;
    EXPECT_EQ(ComputeOsCode(), -1);
    EXPECT_TRUE(seam.recordWasClean);
}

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
    OsFakeSeam seam;
    ScopedSeam installed(seam);
    seam.versionFails = true;
    if (OsCode() != -1 || OsCode() != -1 || seam.versionCalls != 2)
        return 1;              // -1 is not kept: every call asks again
    seam.versionFails = false; // XP
    if (OsCode() != 4 || seam.versionCalls != 3)
        return 2;
    seam.platform = VER_PLATFORM_WIN32_WINDOWS;
    seam.major = 4;
    seam.minor = 10;
    if (OsCode() != 4 || seam.versionCalls != 3)
        return 3; // kept: no further query
    return 0;
}

TEST(OsCodeDeathTest, UnknownIsNotKeptAndTheFirstKnownCodeIs) {
    EXPECT_EXIT(std::exit(CacheSequence()), testing::ExitedWithCode(0), "");
}

class ShellHelpersTest : public testing::Test {
protected:
    void SetUp() override {
        seam_.modules["Shell32.DLL"] = {
            "SHChangeNotifyDeregister", "SHChangeNotifyRegister", "SHGetSpecialFolderLocation",
            "SHGetPathFromIDListA",     "SHGetPathFromIDListW",   "SHGetFolderPathA",
            "SHGetFolderPathW"};
        seam_.modules["SHFolder.DLL"] = {"SHGetFolderPathA", "SHGetFolderPathW"};
        seam_.modules["Kernel32.DLL"] = {
            "GetSystemWow64DirectoryA",       "GetSystemWow64DirectoryW",
            "Wow64DisableWow64FsRedirection", "Wow64RevertWow64FsRedirection",
            "Wow64EnableWow64FsRedirection",  "GetNativeSystemInfo"};
    }
    void TearDown() override {
        ScopedSeam installed(seam_);
        UnbindShellHelpers();
    }

    OsFakeSeam seam_;
};

using Names = std::vector<std::string>;

TEST_F(ShellHelpersTest, BindsOnceAndUnbindsEverything) {
    ScopedSeam installed(seam_);
    ASSERT_TRUE(BindShellHelpers());
    ASSERT_TRUE(BindShellHelpers());
    EXPECT_EQ(seam_.loads, (Names{"Shell32.DLL", "SHFolder.DLL", "Kernel32.DLL"}));
    const ShellEntryPoints& shell = ShellHelpers();
    EXPECT_EQ(shell.SHChangeNotifyRegister, seam_.Entry("Shell32.DLL", "SHChangeNotifyRegister"));
    EXPECT_EQ(shell.SHGetPathFromIDListW, seam_.Entry("Shell32.DLL", "SHGetPathFromIDListW"));
    EXPECT_EQ(shell.SHGetFolderPathA, seam_.Entry("Shell32.DLL", "SHGetFolderPathA"));
    EXPECT_EQ(Wow64Helpers().GetNativeSystemInfo,
              seam_.Entry("Kernel32.DLL", "GetNativeSystemInfo"));
    EXPECT_EQ(Wow64Helpers().Wow64DisableWow64FsRedirection,
              seam_.Entry("Kernel32.DLL", "Wow64DisableWow64FsRedirection"));

    UnbindShellHelpers();
    EXPECT_EQ(seam_.frees, (Names{"Shell32.DLL", "SHFolder.DLL", "Kernel32.DLL"}));
    EXPECT_EQ(ShellHelpers().shell32, nullptr);
    EXPECT_EQ(ShellHelpers().SHGetFolderPathW, nullptr);
    EXPECT_EQ(Wow64Helpers().kernel32, nullptr);
    EXPECT_EQ(Wow64Helpers().GetSystemWow64DirectoryA, nullptr);

    UnbindShellHelpers(); // nothing left to free
    EXPECT_EQ(seam_.frees.size(), 3u);
    ASSERT_TRUE(BindShellHelpers()); // and binding may happen again
    EXPECT_EQ(seam_.loads.size(), 6u);
}

TEST_F(ShellHelpersTest, FolderPathFallsBackToSHFolder) {
    seam_.modules["Shell32.DLL"].erase("SHGetFolderPathA");
    seam_.modules["Shell32.DLL"].erase("SHGetFolderPathW");
    seam_.modules["SHFolder.DLL"].erase("SHGetFolderPathW");
    ScopedSeam installed(seam_);
    ASSERT_TRUE(BindShellHelpers());
    EXPECT_EQ(ShellHelpers().SHGetFolderPathA, seam_.Entry("SHFolder.DLL", "SHGetFolderPathA"));
    EXPECT_NE(ShellHelpers().SHGetFolderPathA, nullptr);
    EXPECT_EQ(ShellHelpers().SHGetFolderPathW, nullptr); // missing is not an error
}

TEST_F(ShellHelpersTest, MissingModules) {
    seam_.modules.erase("SHFolder.DLL");
    seam_.modules.erase("Kernel32.DLL");
    {
        ScopedSeam installed(seam_);
        EXPECT_TRUE(BindShellHelpers()); // neither is needed
        EXPECT_EQ(ShellHelpers().shFolder, nullptr);
        EXPECT_EQ(Wow64Helpers().kernel32, nullptr);
        EXPECT_FALSE(BindWow64EntryPoints());
        UnbindShellHelpers();
        EXPECT_EQ(seam_.frees, (Names{"Shell32.DLL"}));
    }
    seam_.modules.erase("Shell32.DLL");
    seam_.loads.clear();
    ScopedSeam installed(seam_);
    EXPECT_FALSE(BindShellHelpers());
    EXPECT_EQ(seam_.loads, (Names{"Shell32.DLL"})); // nothing more is bound
    EXPECT_EQ(ShellHelpers().shell32, nullptr);
}

} // namespace
