// Disk number and bus type of a drive letter, asked through the simulated
// driver, with the replies a faulty or missing driver gives.
#include "backup/worker/DiskIdentity.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "sim/SimMachine.h"
#include "sim/SimPlainDevice.h"
#include "sim/SimVexoDevi.h"
#include "tests/backup/worker/WorkerFixture.h"

namespace {

using vexo::sim::SimMachine;
using vexo::sim::SimPlainDevice;
using vexo::sim::SimVexoDevi;

// The two requests that the fixture's volume answers; it refuses other codes.
const DWORD kNumberCode = 0x2D1080;
const DWORD kPropertyCode = 0x2D1400;

class DiskIdentityTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Install();
        // E: is the one volume on this machine, so the tests use Q for a letter that does not
        // exist.
        machine.AddDevice("\\\\.\\E:", &volume);
        volume.onControl = [this](DWORD code, const void* in, DWORD inSize, void* out,
                                  DWORD outSize, DWORD* returned) -> BOOL {
            // Recorded before any decision, so refused requests are listed too.
            inputs.emplace_back(static_cast<const BYTE*>(in),
                                static_cast<const BYTE*>(in) + inSize);
            outSizes.push_back(outSize);
            if (code == kNumberCode && numberOk) {
                // The whole answer is written even when replyBytes is set; only the reported
                // length shrinks. A caller that turns down a short reply must therefore have
                // looked at the length, not at the data.
                DWORD number[3] = {deviceType, diskNumber, 1};
                std::memcpy(out, number, sizeof(number));
                *returned = replyBytes ? replyBytes : sizeof(number);
                return TRUE;
            }
            if (code == kPropertyCode && propertyOk) {
                DWORD size;
                // Reads what the caller put into its own output buffer before the call: the size
                // field at offset 4.
                std::memcpy(&size, static_cast<BYTE*>(out) + 4, 4);
                sizesSet.push_back(size);
                std::memcpy(static_cast<BYTE*>(out) + 28, &bus, 4);
                *returned = replyBytes ? replyBytes : 40;
                return TRUE;
            }
            return FALSE;
        };
        // The application object is shared between tests, so boxes from earlier ones must go.
        TestApp().boxes.clear();
    }
    void TearDown() override {
        // No path leaves the driver's or the volume's handle open.
        EXPECT_EQ(machine.Handles().OpenCount(), 0u);
        EXPECT_EQ(machine.Handles().BadCloses(), 0u);
        EXPECT_EQ(driver.SessionsOpen(), 0);
    }
    std::vector<std::wstring>& Boxes() { return TestApp().boxes; }

    // Members are built in the order of declaration, and the driver needs a finished machine.
    SimMachine machine;
    SimVexoDevi driver{machine};
    SimPlainDevice volume;
    // The defaults describe a healthy USB disk with number 3; a test changes only what it is
    // about. A replyBytes of 0 means the true length.
    bool numberOk = true, propertyOk = true;
    DWORD deviceType = FILE_DEVICE_DISK, diskNumber = 3, bus = 7, replyBytes = 0;
    std::vector<std::vector<BYTE>> inputs;
    std::vector<DWORD> outSizes, sizesSet;
};

TEST_F(DiskIdentityTest, UsbVolumeOnDiskThree) {
    // The lower-case letter is deliberate: the device is registered as E:, so the query works only
    // if the letter is raised first.
    EXPECT_EQ(QueryDiskNumber(L"e"), 3);
    EXPECT_EQ(QueryBusType(L"e"), StorageBusType::Usb);
    EXPECT_EQ(IsOnReportedDisk(L"e", 3), 1);
    EXPECT_EQ(IsOnReportedDisk(L"e", 4), 0);
    EXPECT_TRUE(Boxes().empty());
    // Each query opened "\DosDevices\E:" (upper-cased) through the driver.
    EXPECT_EQ(driver.OpenedNames(), std::vector<std::string>(4, "E:"));
    // The name has 14 characters; with a terminator, at two bytes each, that makes 30.
    EXPECT_EQ(driver.Requests()[0].size(), 30u);
    // The number request: 12 input bytes, 512 for the answer. The property
    // request: the 12-byte query for the standard device property, 40 bytes
    // for the answer with its size set.
    EXPECT_EQ(inputs[0], std::vector<BYTE>(12, 0));
    EXPECT_EQ(outSizes[0], 512u);
    EXPECT_EQ(inputs[1], std::vector<BYTE>(12, 0));
    EXPECT_EQ(outSizes[1], 40u);
    // One entry after four calls: only QueryBusType sent a property request, so IsOnReportedDisk
    // went by the number request alone.
    EXPECT_EQ(sizesSet, std::vector<DWORD>{40});
}

// A USB optical drive numbered as the enclosure's disk is not on that disk.
TEST_F(DiskIdentityTest, OnlyDisksAreOnTheReportedDisk) {
    struct Case {
        const char* name;
        DWORD type;
        int32_t number;
        int onDisk3, onDisk100;
    } cases[] = {
        {"disk", FILE_DEVICE_DISK, 3, 1, 0},
        {"optical drive", FILE_DEVICE_CD_ROM, 100, 0, 0},
        {"DVD drive", FILE_DEVICE_DVD, 100, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // diskNumber stays 3 in all rows, so the device type alone turns the answer for the
        // optical drives into 100.
        deviceType = c.type;
        EXPECT_EQ(QueryDiskNumber(L"E"), c.number);
        EXPECT_EQ(IsOnReportedDisk(L"E", 3), c.onDisk3);
        // Not even a reported 100, which a failed query matches.
        EXPECT_EQ(IsOnReportedDisk(L"E", 100), c.onDisk100);
        // The driver answered properly, so a device of another type is a result and not an error
        // to show.
        EXPECT_TRUE(Boxes().empty());
    }
}

TEST_F(DiskIdentityTest, AtaDiskIsNotUsb) {
    // Everything else stays as for the USB disk, so only the bus value in the reply can change the
    // result.
    bus = 3;
    EXPECT_EQ(QueryBusType(L"E"), StorageBusType::Ata);
}

TEST_F(DiskIdentityTest, FailuresAnswer100WithTheirMessages) {
    struct Case {
        const char* name;
        bool refuseOpen, refuseHandle, numberOk, propertyOk;
        DWORD replyBytes;
        const wchar_t* letter;
        int32_t number;
        uint32_t bus;
        std::vector<std::wstring> boxes;
    } cases[] = {
        {"driver refuses",
         true,
         false,
         true,
         true,
         0,
         L"E",
         100,
         100,
         {L" W2kDeviceSysOpenDevice error!", L" W2kDeviceSysOpenDevice error!"}},
        {"no such volume",
         false,
         false,
         true,
         true,
         0,
         L"Q",
         100,
         100,
         {L" W2kDeviceSysOpenDevice error!", L" W2kDeviceSysOpenDevice error!"}},
        {"no handle",
         false,
         true,
         true,
         true,
         0,
         L"E",
         100,
         100,
         {L"W2kDeviceSysGetDeviceHandle error!", L"W2kDeviceSysGetDeviceHandle error!"}},
        {"requests refused",
         false,
         false,
         false,
         false,
         0,
         L"E",
         100,
         100,
         {L"E:  DeviceIoControl error!"}},
        {"replies too short",
         false,
         false,
         true,
         true,
         4,
         L"E",
         100,
         100,
         {L"E:  DeviceIoControl error!"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row's boxes are compared as a whole list, so those of the row before must be gone.
        Boxes().clear();
        driver.refuseOpen = c.refuseOpen;
        driver.refuseHandle = c.refuseHandle;
        numberOk = c.numberOk;
        propertyOk = c.propertyOk;
        replyBytes = c.replyBytes;
        EXPECT_EQ(QueryDiskNumber(c.letter), c.number);
        EXPECT_EQ(uint32_t(QueryBusType(c.letter)), c.bus);
        // Both queries have run by now. A failed open or a missing handle brings a box from each,
        // two in all; a refused or short reply brings one, so just one of the two queries reports
        // it.
        EXPECT_EQ(Boxes(), c.boxes);
        // Checked in each row, so that a handle left open is reported under the row's name.
        EXPECT_EQ(machine.Handles().OpenCount(), 0u);
    }
    // A reported disk number of 100 matches a drive whose query failed.
    EXPECT_EQ(IsOnReportedDisk(L"E", 100), 1);
}

// Whether the driver, being there, cannot open the volume: asked without a box,
// leaving nothing open.
TEST_F(DiskIdentityTest, DriverRefusesOnlyAVolumeItCannotOpen) {
    // The last row draws the line: once the volume has opened, failing to get its handle does not
    // count as a refusal.
    const struct {
        const char* name;
        bool refuseOpen, refuseHandle;
        const wchar_t* letter;
        bool refused;
    } cases[] = {
        {"the volume opens", false, false, L"E", false},
        {"the driver cannot open it", true, false, L"E", true},
        {"no such volume", false, false, L"Q", true},
        {"opened, no handle", false, true, L"E", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        driver.refuseOpen = c.refuseOpen;
        driver.refuseHandle = c.refuseHandle;
        EXPECT_EQ(DriverRefusesVolume(c.letter), c.refused);
        EXPECT_EQ(machine.Handles().OpenCount(), 0u);
    }
    // No row clears the list, so one check at the end covers them all.
    EXPECT_TRUE(Boxes().empty());
}

// A plain TEST, because the fixture would construct the driver that has to be absent here.
TEST(DiskIdentityNoDriver, EveryQueryFails) {
    SimMachine machine;
    machine.Install();
    TestApp().boxes.clear();
    EXPECT_EQ(QueryDiskNumber(L"E"), 100);
    EXPECT_EQ(TestApp().boxes, std::vector<std::wstring>{L" W2kDeviceSysOpenDevice error!"});
    EXPECT_EQ(OpenVolumeThroughDriver("E:"), INVALID_HANDLE_VALUE);
    // A missing driver's failure is its own, not the volume's.
    EXPECT_FALSE(DriverRefusesVolume(L"E"));
    // Still the one box from QueryDiskNumber, so neither OpenVolumeThroughDriver nor
    // DriverRefusesVolume shows one.
    EXPECT_EQ(TestApp().boxes.size(), 1u);
}

} // namespace
