/*
 * Runs the registry reader against an in-memory registry, so that raw values can be malformed at
 * will and open handles counted. The fixture fills one key and installs the fake as the device
 * layer; TRegistry's calls then land in the fake, and the tests compare the text returned and the
 * number of handles left open.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/seam/WindowsDeviceSeam.h"
#include "platform/vcl/Exception.h"
#include "platform/vcl/Registry.h"

namespace {

// A registry of one level of keys with raw values, counting open handles.
class FakeRegistrySeam : public vexo::WindowsDeviceSeam {
public:
    struct Value {
        DWORD type;
        std::string bytes;
    };
    // An open handle is the address of an inner map. A std::map never moves its elements, so
    // handles stay valid while other keys are added.
    std::map<std::string, std::map<std::string, Value>> keys;
    int open = 0;
    // Kept even when the open fails, as it is stored before the lookup.
    REGSAM lastAccess = 0;

    LONG RegOpenKeyExA(HKEY root, LPCSTR subKey, DWORD, REGSAM access, PHKEY result) override {
        lastAccess = access;
        auto it = keys.find(subKey);
        if (root != HKEY_LOCAL_MACHINE || it == keys.end())
            return ERROR_FILE_NOT_FOUND;
        *result = reinterpret_cast<HKEY>(&it->second);
        ++open;
        return ERROR_SUCCESS;
    }
    LONG RegQueryValueExA(HKEY key, LPCSTR name, LPDWORD, LPDWORD type, LPBYTE data,
                          LPDWORD size) override {
        auto& values = *reinterpret_cast<std::map<std::string, Value>*>(key);
        auto it = values.find(name);
        if (it == values.end())
            return ERROR_FILE_NOT_FOUND;
        const std::string& bytes = it->second.bytes;
        if (type)
            *type = it->second.type;
        // A call without a buffer only asks for the size, as with the real function.
        if (data == nullptr) {
            *size = static_cast<DWORD>(bytes.size());
            return ERROR_SUCCESS;
        }
        // A short buffer is left untouched and the needed size is reported, so the caller can
        // retry.
        if (*size < bytes.size()) {
            *size = static_cast<DWORD>(bytes.size());
            return ERROR_MORE_DATA;
        }
        bytes.copy(reinterpret_cast<char*>(data), bytes.size());
        *size = static_cast<DWORD>(bytes.size());
        return ERROR_SUCCESS;
    }
    LONG RegCloseKey(HKEY) override {
        --open;
        return ERROR_SUCCESS;
    }
};

class RegistryTest : public testing::Test {
protected:
    void SetUp() override {
        // Lengths are given explicitly because a plain literal would stop at its first zero byte:
        // "USB Host" plus its terminator is 9 bytes. Registry text need not be terminated, which
        // the unterminated and empty values cover.
        seam_.keys["Class\\K"] = {
            {"Text", {REG_SZ, std::string("USB Host\0", 9)}},
            {"Expand", {REG_EXPAND_SZ, std::string("%x%\0", 4)}},
            {"Unterminated", {REG_SZ, "ABCDEF"}},
            {"Inner", {REG_SZ, std::string("AB\0CD\0", 6)}},
            {"Empty", {REG_SZ, ""}},
            {"Number", {REG_DWORD, std::string("\1\0\0\0", 4)}},
        };
        previous_ = vexo::InstallDevices(&seam_);
    }
    // Runs even after a failed ASSERT, so no later test is left with a pointer to the destroyed
    // fake.
    void TearDown() override { vexo::InstallDevices(previous_); }

    FakeRegistrySeam seam_;
    vexo::DeviceSeam* previous_ = nullptr;
};

TEST_F(RegistryTest, ReadsTextValuesWithinTheirBytes) {
    vcl::TRegistry registry;
    registry.SetRootKey(HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(registry.OpenKeyReadOnly("Class\\K"));
    EXPECT_EQ(seam_.lastAccess, static_cast<REGSAM>(KEY_READ));
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"Text", "USB Host"}, {"Expand", "%x%"}, {"Unterminated", "ABCDEF"},
        {"Inner", "AB"},      {"Empty", ""},     {"Absent", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry.ReadString(c.name), c.text) << c.name;
    // A value of the wrong type throws, whereas an absent one reads as empty text.
    EXPECT_THROW(registry.ReadString("Number"), vcl::ERegistryException);
    registry.CloseKey();
    EXPECT_EQ(seam_.open, 0);
    EXPECT_EQ(registry.ReadString("Text"), ""); // no key open
}

TEST_F(RegistryTest, OpenFailsForMissingKeyAndKeyClosesWithObject) {
    {
        vcl::TRegistry registry;
        registry.SetRootKey(HKEY_LOCAL_MACHINE);
        EXPECT_FALSE(registry.OpenKeyReadOnly("Class\\Missing"));
        EXPECT_EQ(registry.CurrentKey(), nullptr);
        ASSERT_TRUE(registry.OpenKeyReadOnly("Class\\K"));
        ASSERT_TRUE(registry.OpenKeyReadOnly("Class\\K")); // closes the first
        EXPECT_EQ(seam_.open, 1);
    }
    // The object's destructor closed the key; CloseKey was not called.
    EXPECT_EQ(seam_.open, 0);
}

} // namespace
