#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "library/util/RegistryUtil.h"
#include "library/util/TextHelpers.h"
#include "tests/library/util/OsFakeSeam.h"

namespace {

const char kClass[] = "{36fc9e60-c465-11cf-8056-444553540000}\\0003";

// Class keys under both roots: "DriverDesc" in several shapes.
void AddClassKeys(OsFakeSeam& seam) {
    const std::string nt = "System\\CurrentControlSet\\Control\\Class\\";
    const std::string w9x = "System\\CurrentControlSet\\Services\\Class\\";
    seam.keys[nt + kClass]["DriverDesc"] = {REG_SZ, std::string("NT host controller\0", 19)};
    seam.keys[w9x + kClass]["DriverDesc"] = {REG_SZ, std::string("9x host controller\0", 19)};
    seam.keys[nt + "Empty\\0000"]["DriverDesc"] = {REG_SZ, std::string("\0", 1)};
    seam.keys[nt + "Absent\\0000"]["Other"] = {REG_SZ, std::string("x\0", 2)};
    seam.keys[nt + "Number\\0000"]["DriverDesc"] = {REG_DWORD, std::string("\7\0\0\0", 4)};
    seam.keys[nt + "Unterminated\\0000"]["DriverDesc"] = {REG_SZ, "Bridge"};
}

// The description as a string, "<null>" for none; frees the block.
std::string Describe(const char* key) {
    char* text = DriverDescription(key);
    if (text == nullptr)
        return "<null>";
    std::string copy(text);
    FreeBlock(text);
    return copy;
}

TEST(WideToAnsiTest, ConvertsIntoANewBlock) {
    char* empty = WideToAnsi(L"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], '\0');
    FreeBlock(empty);
    char* text = WideToAnsi(L"USB Root Hub");
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "USB Root Hub");
    FreeBlock(text);
    EXPECT_EQ(WideToAnsi(nullptr), nullptr);
}

TEST(RegistryUtilTest, OpensKeysReadOnlyAndReadsText) {
    OsFakeSeam seam;
    AddClassKeys(seam);
    ScopedSeam installed(seam);
    const std::string key = std::string("System\\CurrentControlSet\\Control\\Class\\") + kClass;

    EXPECT_EQ(OpenRegistryKeyReadOnly(HKEY_LOCAL_MACHINE, nullptr), nullptr);
    EXPECT_EQ(OpenRegistryKeyReadOnly(HKEY_LOCAL_MACHINE, "System\\Missing"), nullptr);
    std::unique_ptr<vcl::TRegistry> registry(
        OpenRegistryKeyReadOnly(HKEY_LOCAL_MACHINE, key.c_str()));
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->RootKey(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(registry->ReadString("DriverDesc"), "NT host controller");
    registry.reset();
    EXPECT_EQ(seam.openKeys, 0);

    const struct {
        const char* path;
        const char* name;
        const char* text;
    } cases[] = {
        {"System\\CurrentControlSet\\Control\\Class\\Absent\\0000", "DriverDesc", ""},
        {"System\\CurrentControlSet\\Control\\Class\\Missing\\0000", "DriverDesc", ""},
        {"System\\CurrentControlSet\\Control\\Class\\Number\\0000", "DriverDesc", ""},
        {"System\\CurrentControlSet\\Control\\Class\\Unterminated\\0000", "DriverDesc", "Bridge"},
        {key.c_str(), "DriverDesc", "NT host controller"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, c.path, c.name), c.text) << c.path;
    EXPECT_EQ(seam.openKeys, 0); // every key read was closed again
}

// The generation code is kept for the life of the process, so each family is
// looked at in a process of its own. Returns 0 when every description matched.
int DescriptionsOn(DWORD platform, DWORD major, DWORD minor) {
    OsFakeSeam seam;
    seam.platform = platform;
    seam.major = major;
    seam.minor = minor;
    AddClassKeys(seam);
    ScopedSeam installed(seam);
    const bool win9x = platform == VER_PLATFORM_WIN32_WINDOWS;
    const bool known = platform == VER_PLATFORM_WIN32_NT || (win9x && major == 4);
    const std::string expected = !known  ? "<null>"
                                 : win9x ? "9x host controller"
                                         : "NT host controller";
    if (Describe(kClass) != expected)
        return 1;
    if (Describe(nullptr) != "<null>")
        return 2;
    if (!known)
        return seam.opened.empty() ? 0 : 3; // no registry access at all
    if (win9x)
        return 0;
    if (Describe("Empty\\0000") != "<null>" || Describe("Absent\\0000") != "<null>" ||
        Describe("Missing\\0000") != "<null>")
        return 4;
    if (Describe("Number\\0000") != "<null>")
        return 5; // a value that is not text is no description
    if (Describe("Unterminated\\0000") != "Bridge")
        return 6;
    return seam.openKeys == 0 ? 0 : 7;
}

TEST(DriverDescriptionDeathTest, NtFamilyReadsControlClass) {
    EXPECT_EXIT(std::exit(DescriptionsOn(VER_PLATFORM_WIN32_NT, 5, 1)), testing::ExitedWithCode(0),
                "");
}

TEST(DriverDescriptionDeathTest, Win9xFamilyReadsServicesClass) {
    EXPECT_EXIT(std::exit(DescriptionsOn(VER_PLATFORM_WIN32_WINDOWS, 4, 10)),
                testing::ExitedWithCode(0), "");
}

TEST(DriverDescriptionDeathTest, UnknownSystemHasNone) {
    EXPECT_EXIT(std::exit(DescriptionsOn(VER_PLATFORM_WIN32s, 3, 11)), testing::ExitedWithCode(0),
                "");
}

} // namespace
