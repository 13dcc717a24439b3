/*
 * Checks text conversion, read-only key access and driver description lookup against a simulated
 * machine, not the real registry. AddClassKeys fills two class roots with different texts under
 * the same key, so the text that comes back shows which root was read. Each test fills its machine
 * and then installs it before calling the code. Description lookups run in child processes,
 * because the system family is remembered once it is known.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "library/util/RegistryUtil.h"
#include "library/util/TextHelpers.h"
#include "sim/SimMachine.h"

namespace {

using vexo::sim::SimMachine;

// A class key relative to either root below; joined with one of them it gives the full path.
const char kClass[] = "{36fc9e60-c465-11cf-8056-444553540000}\\0003";
const std::string kNt = "System\\CurrentControlSet\\Control\\Class\\";
const std::string k9x = "System\\CurrentControlSet\\Services\\Class\\";

std::vector<BYTE> Bytes(const std::string& text) {
    // Adds no terminating zero, so "Bridge" is stored as exactly 6 bytes and readers have to
    // supply the end themselves.
    return {text.begin(), text.end()};
}

// Class keys under both roots, with "DriverDesc" in several shapes.
void AddClassKeys(SimMachine& machine) {
    vexo::sim::SimRegistry& registry = machine.Registry();
    registry.SetString(HKEY_LOCAL_MACHINE, kNt + kClass, "DriverDesc", "NT host controller");
    registry.SetString(HKEY_LOCAL_MACHINE, k9x + kClass, "DriverDesc", "9x host controller");
    registry.SetString(HKEY_LOCAL_MACHINE, kNt + "Empty\\0000", "DriverDesc", "");
    // The key exists but has no DriverDesc, which differs from a key that is missing altogether.
    registry.SetString(HKEY_LOCAL_MACHINE, kNt + "Absent\\0000", "Other", "x");
    registry.SetValue(HKEY_LOCAL_MACHINE, kNt + "Number\\0000", "DriverDesc", REG_DWORD,
                      {7, 0, 0, 0});
    registry.SetValue(HKEY_LOCAL_MACHINE, kNt + "Unterminated\\0000", "DriverDesc", REG_SZ,
                      Bytes("Bridge"));
}

// The description as a string, "<null>" for none; frees the block.
std::string Describe(const char* key) {
    // The caller owns the returned block, so the text is copied before the block is freed. The
    // "<null>" marker lets one string comparison tell no description from an empty one.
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
    SimMachine machine;
    AddClassKeys(machine);
    machine.Install();
    const std::string key = kNt + kClass;

    // A null path and a missing key both give null, not an object without an open key.
    EXPECT_EQ(OpenRegistryKeyReadOnly(HKEY_LOCAL_MACHINE, nullptr), nullptr);
    EXPECT_EQ(OpenRegistryKeyReadOnly(HKEY_LOCAL_MACHINE, "System\\Missing"), nullptr);
    std::unique_ptr<vcl::TRegistry> registry(
        OpenRegistryKeyReadOnly(HKEY_LOCAL_MACHINE, key.c_str()));
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(registry->RootKey(), HKEY_LOCAL_MACHINE);
    EXPECT_EQ(registry->ReadString("DriverDesc"), "NT host controller");
    // The object holds its key open, so it has to go before the count of open keys can reach 0.
    registry.reset();
    EXPECT_EQ(machine.Registry().OpenKeys(), 0u);

    const struct {
        std::string path;
        const char* text;
    } cases[] = {
        {kNt + "Absent\\0000", ""},
        {kNt + "Missing\\0000", ""},
        {kNt + "Number\\0000", ""}, // not text: none, and no exception
        {kNt + "Unterminated\\0000", "Bridge"},
        {key, "NT host controller"},
    };
    // ReadRegistryString never reports failure separately: a missing key, a missing value and a
    // number all come back as the same text.
    for (const auto& c : cases)
        EXPECT_EQ(ReadRegistryString(HKEY_LOCAL_MACHINE, c.path.c_str(), "DriverDesc"), c.text)
            << c.path;
    EXPECT_EQ(machine.Registry().OpenKeys(), 0u); // every key read was closed again
}

// The generation code is kept for the life of the process, so each family is
// looked at in a process of its own. Returns 0 when every description matched.
int DescriptionsOn(DWORD platform, DWORD major, DWORD minor) {
    SimMachine machine;
    machine.SetVersion(platform, major, minor);
    AddClassKeys(machine);
    machine.Install();
    const bool win9x = platform == VER_PLATFORM_WIN32_WINDOWS;
    // Any NT version counts as known, but the 9x platform only with major version 4.
    // VER_PLATFORM_WIN32s with 3.11 therefore expects "<null>".
    const bool known = platform == VER_PLATFORM_WIN32_NT || (win9x && major == 4);
    const std::string expected = !known  ? "<null>"
                                 : win9x ? "9x host controller"
                                         : "NT host controller";
    // Each check has its own nonzero return value, which becomes the exit code of the child
    // process and so tells which check failed.
    if (Describe(kClass) != expected)
        return 1;
    if (Describe(nullptr) != "<null>")
        return 2;
    // The odd-shaped values exist only under the NT root, so the other families stop here.
    if (!known || win9x)
        return 0;
    if (Describe("Empty\\0000") != "<null>" || Describe("Absent\\0000") != "<null>" ||
        Describe("Missing\\0000") != "<null>")
        return 4;
    if (Describe("Number\\0000") != "<null>")
        return 5; // a value that is not text is no description
    if (Describe("Unterminated\\0000") != "Bridge")
        return 6;
    // Code 7 means that the descriptions matched but a key was left open.
    return machine.Registry().OpenKeys() == 0 ? 0 : 7;
}

TEST(DriverDescriptionDeathTest, NtFamilyReadsControlClass) {
    // The child process ends with the result as its exit code, so a failed check inside it reaches
    // the parent as a code other than 0.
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
