// The environment of a simulated run: how many enclosures with which letters
// and disk numbers, and the driver faults of the backup program as the
// driver client meets them.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <string>
#include <vector>

#include "library/objects/VexoDevi.h"
#include "platform/seam/DeviceSeam.h"
#include "sim/SimMachine.h"
#include "sim/enclosure/EnclosureSettings.h"

namespace {

using namespace vexo::sim;

// Sets the variables for the test's time and clears them afterwards.
class Environment {
public:
    Environment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& value : values) {
            // A null value removes the variable, which is how the cases express "not set".
            SetEnvironmentVariableA(value.first, value.second);
            names_.push_back(value.first);
        }
    }
    ~Environment() {
        for (const char* name : names_)
            SetEnvironmentVariableA(name, nullptr);
    }

private:
    // Only the pointers are kept, so the names must outlive the object; the tests pass literals.
    std::vector<const char*> names_;
};

// Writes each setup as its letter and disk number, separated by spaces, such as "E4 F5 G6", so a
// whole list compares as one string.
std::string Describe(const std::vector<EnclosureSetup>& setups) {
    std::string text;
    for (const EnclosureSetup& setup : setups)
        text += std::string(text.empty() ? "" : " ") + setup.driveLetter +
                std::to_string(setup.diskNumber);
    return text;
}

// Each variable falls back on its own: with "2", "RS" and "-1" the count of two holds, while the
// letter and disk start at the defaults R and 2. A lower-case letter is accepted and raised, so
// "e" gives E. Where letters run out, fewer enclosures come back than were asked for.
TEST(EnclosureSettingsTest, EnclosuresTakeLettersAndDiskNumbersInTurn) {
    struct Case {
        const char *count, *drive, *disk;
        const char* expected;
    } cases[] = {
        {nullptr, nullptr, nullptr, "R2"},
        {"3", "e", "4", "E4 F5 G6"},
        {"8", nullptr, nullptr, "R2 S3 T4 U5 V6 W7 X8 Y10"}, // disk 9 is a second instance's
        {"4", "Y", "7", "Y7 Z8"},                            // no letter after Z
        {"9", nullptr, nullptr, "R2"},                       // out of range: the default
        {"0", "A", "x", "R2"},
        {"2", "RS", "-1", "R2 S3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        Environment environment{{"VEXO_ENCLOSURES", c.count},
                                {"VEXO_ENCLOSURE_DRIVE", c.drive},
                                {"VEXO_ENCLOSURE_DISK", c.disk}};
        EXPECT_EQ(Describe(EnclosureSetupsFromEnvironment()), c.expected);
    }
}

// The four flags follow the client's steps: opening the driver, getting a disk handle from it,
// asking for the device number and querying the property. A property fault applies only to the
// drive it names, in either letter case; without a letter, or with an unknown fault name,
// everything works.
TEST(EnclosureSettingsTest, DriverFaultsReachTheDriverClient) {
    struct Case {
        const char* fault;
        bool opens, handle, number, property;
    } cases[] = {
        {nullptr, true, true, true, true},        {"absent", false, false, false, false},
        {"no-handle", true, false, false, false}, {"property:r", true, true, true, false},
        {"property:S", true, true, true, true}, // another drive's
        {"property:", true, true, true, true},    {"broken", true, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault ? c.fault : "none");
        // Must be set before DriverFaultFromEnvironment reads it below.
        Environment environment{{"VEXO_DRIVER_FAULT", c.fault}};
        SimMachine machine;
        machine.Install();
        EnclosureSetup setup;
        setup.driveLetter = 'R';
        // Declared after the machine it refers to, so it is destroyed first.
        SimEnclosures enclosures(machine, {setup});
        ApplyDriverFault(DriverFaultFromEnvironment(), machine, enclosures);

        HANDLE driver = OpenThroughDriver("R:", DriverEntry::Wide);
        // Stops the test on a mismatch, as the steps below rely on c.opens to tell whether the
        // driver handle is usable.
        ASSERT_EQ(driver != INVALID_HANDLE_VALUE, c.opens);
        // Without a driver the disk handle stays invalid, and both requests below are still sent
        // with it and must fail.
        HANDLE disk = c.opens ? DriverDiskHandle(driver) : INVALID_HANDLE_VALUE;
        EXPECT_EQ(disk != INVALID_HANDLE_VALUE, c.handle);
        STORAGE_DEVICE_NUMBER number = {};
        // All zeros already ask for the standard device descriptor: StorageDeviceProperty and
        // PropertyStandardQuery are both 0.
        STORAGE_PROPERTY_QUERY query = {};
        BYTE descriptor[40] = {};
        DWORD returned = 0;
        EXPECT_EQ(vexo::Devices().DeviceIoControl(disk, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                                  &number, sizeof(number), &returned,
                                                  nullptr) != FALSE,
                  c.number);
        EXPECT_EQ(vexo::Devices().DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                                  sizeof(query), descriptor, sizeof(descriptor),
                                                  &returned, nullptr) != FALSE,
                  c.property);
        // Also runs when the driver opened but gave no disk handle, so the driver's own handle is
        // closed in that case too.
        if (c.opens)
            CloseDriverHandles(disk, driver);
        // No session may stay open, whichever step the fault stopped.
        EXPECT_EQ(enclosures.Driver().SessionsOpen(), 0);
    }
}

} // namespace
