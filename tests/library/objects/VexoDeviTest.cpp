/*
 * Checks the client side of a driver that opens devices by name, first the request block byte for
 * byte, then the calls against a simulated machine. OpenThroughDriver yields a handle to the
 * driver, DriverDiskHandle asks that handle for the one of the opened device, and
 * CloseDriverHandles takes both back. The simulated machine logs control codes and closes, so
 * tests can compare the exact order of calls. The fixture's TearDown fails if a handle is still
 * open or was closed wrongly, so a test must give back what it got.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library/objects/VexoDevi.h"
#include "library/util/TextHelpers.h"
#include "sim/SimMachine.h"
#include "sim/SimPlainDevice.h"
#include "sim/SimVexoDevi.h"

namespace {

using vexo::sim::SimMachine;
using vexo::sim::SimPlainDevice;
using vexo::sim::SimVexoDevi;

std::vector<uint8_t> Request(const char* name) {
    // Starts at a nonzero value so that a failed build is seen to write 0 rather than leave the
    // length alone.
    uint32_t length = 1234;
    uint8_t* block = BuildOpenRequest(name, &length);
    std::vector<uint8_t> bytes;
    if (block != nullptr)
        bytes.assign(block, block + length);
    else
        EXPECT_EQ(length, 0u);
    // Also reached with a null block. The bytes were copied out before, so the result does not
    // depend on the block.
    FreeBlock(block);
    return bytes;
}

// "\DosDevices\" + name + NUL as UTF-16LE, built here unit by unit.
std::vector<uint8_t> Expected(const std::vector<uint8_t>& name) {
    // The prefix has 12 characters and so takes 24 bytes, which puts the first character of the
    // name at index 24.
    std::vector<uint8_t> bytes;
    for (char c : std::string("\\DosDevices\\")) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(0);
    }
    for (uint8_t c : name) {
        bytes.push_back(c);
        bytes.push_back(0);
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

TEST(VexoDeviRequest, ByteForByte) {
    struct Case {
        const char* name;
        std::vector<uint8_t> widened;
    } cases[] = {
        {"e:", {'E', ':'}},
        {"E:", {'E', ':'}},
        {"X", {'X'}},
        {"usbstor#disk&ven_x#7&1{53f5}",
         {'U', 'S', 'B', 'S', 'T', 'O', 'R', '#', 'D', 'I', 'S', 'K', '&', 'V',
          'E', 'N', '_', 'X', '#', '7', '&', '1', '{', '5', '3', 'F', '5', '}'}},
        // Bytes above 0x7F widen to 0x00nn, never sign-extended, never case-mapped.
        {"\xe9z\xff", {0xE9, 'Z', 0xFF}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Request(c.name);
        // Two bytes for each character of the name, 24 for the prefix and 2 for the terminator.
        // For "e:" that is 4 + 26 = 30.
        EXPECT_EQ(bytes.size(), 2 * std::strlen(c.name) + 26) << c.name;
        EXPECT_EQ(bytes, Expected(c.widened)) << c.name;
    }
    EXPECT_EQ(Request("e:").size(), 30u);
    EXPECT_TRUE(Request("").empty());
    EXPECT_TRUE(Request(nullptr).empty());
    // The length pointer is optional. Without it the block is still built.
    uint8_t* withoutLength = BuildOpenRequest("e:", nullptr);
    EXPECT_NE(withoutLength, nullptr);
    FreeBlock(withoutLength);
}

TEST(VexoDeviRequest, LongNameFillsExactly) {
    std::string name(40000, 'a');
    std::vector<uint8_t> bytes = Request(name.c_str());
    // 40000 characters take 80000 bytes, plus 26 makes 80026. The last character starts at 24 + 2
    // * 39999 = 80022, and the terminator fills the final two bytes.
    ASSERT_EQ(bytes.size(), 80026u);
    EXPECT_EQ(bytes[24], 'A');
    EXPECT_EQ(bytes[80022], 'A');
    EXPECT_EQ(bytes[80024], 0);
    EXPECT_EQ(bytes[80025], 0);
}

class DriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Install();
        machine.AddDevice("\\\\.\\E:", &volume);
        machine.AddDevice("\\\\.\\USBSTOR#DISK#1", &disk);
        // The volume answers one control code, and only when the buffer has room for three DWORDs,
        // 12 bytes. The 3 in the middle is what a test later reads to know it reached this device.
        volume.onControl = [](DWORD code, const void*, DWORD, void* out, DWORD outSize,
                              DWORD* returned) -> BOOL {
            if (code != 0x2D1080 || outSize < 12)
                return FALSE;
            DWORD number[3] = {7, 3, 1};
            std::memcpy(out, number, sizeof(number));
            *returned = sizeof(number);
            return TRUE;
        };
    }
    // Runs after each test of the fixture, so the failure cases are checked for leaked handles as
    // well.
    void TearDown() override {
        EXPECT_EQ(machine.Handles().OpenCount(), 0u);
        EXPECT_EQ(machine.Handles().BadCloses(), 0u);
    }
    // Returns the whole log since the machine was made. A test that loops has to cut off the
    // earlier entries itself.
    std::vector<DWORD> Codes() const {
        std::vector<DWORD> codes;
        for (const auto& record : machine.ControlLog())
            codes.push_back(record.code);
        return codes;
    }
    std::vector<std::string> Closes() {
        std::vector<std::string> paths;
        for (const auto& record : machine.Handles().CloseLog())
            paths.push_back(record.path);
        return paths;
    }

    SimMachine machine;
    // Declared after the machine because it is built from it, and so it is also destroyed first.
    SimVexoDevi driver{machine};
    SimPlainDevice volume, disk;
};

TEST_F(DriverTest, OpensHandsOutTheDeviceHandleAndClosesInOrder) {
    // Both entry variants must lead to the same request and the same calls, so the expected logs
    // below simply repeat.
    for (DriverEntry entry : {DriverEntry::Ansi, DriverEntry::Wide}) {
        HANDLE handle = OpenThroughDriver("e:", entry);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        HANDLE device = DriverDiskHandle(handle);
        ASSERT_NE(device, INVALID_HANDLE_VALUE);
        // The returned handle reaches the opened device.
        DWORD number[3] = {}, returned = 0;
        EXPECT_TRUE(machine.DeviceIoControl(device, 0x2D1080, nullptr, 0, number, sizeof(number),
                                            &returned, nullptr));
        EXPECT_EQ(number[1], 3u);
        CloseDriverHandles(device, handle);
    }
    EXPECT_EQ(driver.OpenedNames(), (std::vector<std::string>{"E:", "E:"}));
    // The name was passed as "e:" and reaches the driver in upper case behind the prefix.
    EXPECT_EQ(driver.Requests()[0], Expected({'E', ':'}));
    // Each round logs 0x222040 from OpenThroughDriver, 0x222044 from DriverDiskHandle and then the
    // test's own 0x2D1080.
    EXPECT_EQ(Codes(),
              (std::vector<DWORD>{0x222040, 0x222044, 0x2D1080, 0x222040, 0x222044, 0x2D1080}));
    // The device handle is closed before the driver handle in each round.
    EXPECT_EQ(Closes(), (std::vector<std::string>{"E:", "VEXODEVI", "E:", "VEXODEVI"}));
    EXPECT_EQ(volume.OpenNow(), 0);
    EXPECT_EQ(driver.SessionsOpen(), 0);
}

TEST_F(DriverTest, DiskPathOpensThroughTheDriver) {
    HANDLE handle = OpenThroughDriver("usbstor#disk#1");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    // The disk is already open at this point, before its handle has been asked for.
    EXPECT_EQ(disk.OpenNow(), 1);
    HANDLE device = DriverDiskHandle(handle);
    EXPECT_NE(device, INVALID_HANDLE_VALUE);
    CloseDriverHandles(device, handle);
    EXPECT_EQ(disk.OpenNow(), 0);
}

TEST_F(DriverTest, FailuresLeaveNothingOpen) {
    struct Case {
        const char* name;
        bool refuseOpen;
        std::vector<DWORD> codes;
    } cases[] = {
        {"", false, {}},           // no request, no call
        {"Q:", false, {0x222040}}, // no such device
        {"e:", true, {0x222040}},  // the driver refuses
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.refuseOpen = c.refuseOpen;
        // The log is not cleared between cases, so only entries from this index on belong to the
        // current one.
        size_t before = machine.ControlLog().size();
        EXPECT_EQ(OpenThroughDriver(c.name), INVALID_HANDLE_VALUE);
        // Codes() returns a new vector on each call, so the copy is kept in order that both
        // iterators below come from the same one.
        std::vector<DWORD> codes = Codes();
        EXPECT_EQ(std::vector<DWORD>(codes.begin() + before, codes.end()), c.codes);
        EXPECT_EQ(machine.Handles().OpenCount(), 0u);
    }
    // An invalid driver handle is passed through as an invalid device handle.
    EXPECT_EQ(DriverDiskHandle(INVALID_HANDLE_VALUE), INVALID_HANDLE_VALUE);
}

TEST_F(DriverTest, RefusedOrNullHandleReplyIsAFailure) {
    for (bool refuse : {true, false}) {
        SCOPED_TRACE(refuse ? "refused" : "handle 0");
        driver.refuseHandle = refuse;
        driver.nullHandle = !refuse;
        HANDLE handle = OpenThroughDriver("e:");
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        EXPECT_EQ(DriverDiskHandle(handle), INVALID_HANDLE_VALUE);
        // The open itself succeeded, so the driver handle still has to be closed.
        // INVALID_HANDLE_VALUE stands for the device handle that was never received, and the close
        // log shows that nothing is closed for it.
        CloseDriverHandles(INVALID_HANDLE_VALUE, handle);
    }
    EXPECT_EQ(Closes(), (std::vector<std::string>{"VEXODEVI", "VEXODEVI"}));
}

TEST_F(DriverTest, ShortHandleReplyIsAFailure) {
    // Two bytes cannot hold a handle, so the reply must be refused although the driver reports
    // success.
    driver.handleReplyBytes = 2;
    HANDLE handle = OpenThroughDriver("e:");
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(DriverDiskHandle(handle), INVALID_HANDLE_VALUE);
    CloseDriverHandles(INVALID_HANDLE_VALUE, handle);
    // What the faulty driver opened anyway is not the client's to close.
    for (HANDLE leaked : driver.HandedOut())
        machine.CloseHandle(leaked);
}

TEST(DriverMissing, NoDriverNoHandle) {
    SimMachine machine;
    machine.Install();
    EXPECT_EQ(OpenThroughDriver("e:"), INVALID_HANDLE_VALUE);
    EXPECT_EQ(OpenThroughDriver("e:", DriverEntry::Wide), INVALID_HANDLE_VALUE);
    // Both variants fail when opening the driver, before a control code is sent.
    EXPECT_TRUE(machine.ControlLog().empty());
}

} // namespace
