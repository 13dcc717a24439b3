// The enclosure as the monitor and the backup program meet it: the disk
// map finds the chip disk below the bridge's USB device, the chip-disk list
// makes a chip disk of it whose GPIO follows the buttons pressed through the
// control channel, and the driver opens the enclosure's volume and the other
// drives' volumes with their numbers and buses.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include "library/disks/Disk.h"
#include "library/disks/NtDisk.h"
#include "library/maps/WinMap.h"
#include "library/objects/VexoDevi.h"
#include "library/usb/UsbTree.h"
#include "monitor/ChipDiskList.h"
#include "monitor/ChipDiskScsi.h"
#include "platform/seam/DeviceSeam.h"
#include "platform/vcl/ManualTimers.h"
#include "sim/SimMachine.h"
#include "sim/enclosure/EnclosureControl.h"
#include "sim/enclosure/SimEnclosure.h"
#include "sim/usb/SimHid.h"

namespace {

using vexo::sim::BridgeModel;
using vexo::sim::EnclosureSetup;
using vexo::sim::SimEnclosure;

EnclosureSetup DiskFourOnR(BridgeModel model = BridgeModel::Qk20336) {
    EnclosureSetup setup;
    setup.model = model;
    setup.diskNumber = 4;
    setup.driveLetter = 'R';
    return setup;
}

class EnclosureTest : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Install();
        vexo::sim::AddHidDll(machine);
        previousTimers = vcl::InstallTimers(&timers);
    }
    void TearDown() override {
        // The map's disks close their handles on the enclosure's devices.
        map.reset();
        enclosure.reset();
        vcl::InstallTimers(previousTimers);
        vexo::sim::ReleaseParsedData();
    }

    // The map started on the machine, and its present disk, or null.
    clDisk* MapDisk() {
        map = std::make_unique<TclWinDiskMap>();
        if (!map->StartMap())
            return nullptr;
        for (clDevice* d = map->DiskList()->First(); d != nullptr; d = d->Next())
            if (!d->IsRemoved())
                return dynamic_cast<clDisk*>(d);
        return nullptr;
    }

    // Number and storage bus type of a drive through the driver, as the
    // backup program asks; false when the driver cannot open the drive.
    static bool AskDriver(const char* drive, DWORD* number, DWORD* bus) {
        HANDLE driver = OpenThroughDriver(drive, DriverEntry::Wide);
        if (driver == INVALID_HANDLE_VALUE)
            return false;
        HANDLE disk = DriverDiskHandle(driver);
        STORAGE_DEVICE_NUMBER numberReply = {};
        DWORD returned = 0;
        bool ok = vexo::Devices().DeviceIoControl(disk, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0,
                                                  &numberReply, sizeof(numberReply), &returned,
                                                  nullptr) != FALSE;
        STORAGE_PROPERTY_QUERY query = {};
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        BYTE descriptor[64] = {};
        ok = ok && vexo::Devices().DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                                   sizeof(query), descriptor, sizeof(descriptor),
                                                   &returned, nullptr) != FALSE;
        CloseDriverHandles(disk, driver);
        *number = numberReply.DeviceNumber;
        std::memcpy(bus, descriptor + offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType), sizeof(*bus));
        return ok;
    }

    SimEnclosure& Build() {
        enclosure = std::make_unique<SimEnclosure>(machine, DiskFourOnR());
        return *enclosure;
    }

    vexo::sim::SimMachine machine;
    std::unique_ptr<SimEnclosure> enclosure;
    vcl::TManualTimers timers;
    vcl::TimerService* previousTimers = nullptr;
    std::unique_ptr<TclWinDiskMap> map;
};

TEST_F(EnclosureTest, MapFindsTheChipDiskBelowTheBridgeWithItsNumber) {
    for (BridgeModel model : {BridgeModel::Qk20336, BridgeModel::Qk20338}) {
        SCOPED_TRACE(int(model));
        vexo::sim::SimMachine local;
        local.Install();
        vexo::sim::AddHidDll(local);
        SimEnclosure enclosure(local, DiskFourOnR(model));
        clDisk* disk = MapDisk();
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(disk->Bus(), BusType::Usb);
        EXPECT_EQ(disk->Number(), 4);
        auto* usb = dynamic_cast<clUsbDevice*>(disk->UsbDevice());
        ASSERT_NE(usb, nullptr);
        EXPECT_EQ(usb->UsbVendorId(), 0x152D);
        EXPECT_EQ(usb->UsbProductId(), model == BridgeModel::Qk20336 ? 0x2336 : 0x2338);
        map.reset();
    }
}

TEST_F(EnclosureTest, ChipDiskReadsTheButtonsPressedThroughTheControlWindow) {
    vexo::sim::EnclosureControl control(Build());
    ASSERT_NE(control.Window(), nullptr);
    clDisk* disk = MapDisk();
    ASSERT_NE(disk, nullptr);
    clNorvaneChipDiskList chips;
    auto* chip = dynamic_cast<clChipDiskScsiQk20336*>(chips.AddDevice(disk));
    ASSERT_NE(chip, nullptr);

    uint16_t gpio = 0xFFFF;
    ASSERT_TRUE(chip->ReadGpio(&gpio));
    EXPECT_EQ(gpio, 0);
    EXPECT_EQ(vexo::sim::SendEnclosureCommand("press 1"), 1);
    ASSERT_TRUE(chip->ReadGpio(&gpio));
    EXPECT_EQ(gpio, 0x02); // GPIO1 of the USB bridge
    EXPECT_EQ(vexo::sim::SendEnclosureCommand("press 2"), 1);
    ASSERT_TRUE(chip->ReadGpio(&gpio));
    EXPECT_EQ(gpio, 0x03);
    EXPECT_EQ(vexo::sim::SendEnclosureCommand("release 1"), 1);
    ASSERT_TRUE(chip->ReadGpio(&gpio));
    EXPECT_EQ(gpio, 0x01);
    EXPECT_EQ(vexo::sim::SendEnclosureCommand("release"), 1);
    ASSERT_TRUE(chip->ReadGpio(&gpio));
    EXPECT_EQ(gpio, 0);
    chip->CloseHandles();
}

TEST_F(EnclosureTest, CommandsOutsideTheChipsPinsOrGrammarAreRefused) {
    SimEnclosure enclosure(machine, DiskFourOnR());
    struct Case {
        const char* command;
        bool done;
        uint16_t gpio;
    } cases[] = {
        {"press 1", true, 0x02}, {"press 2", true, 0x01}, {" press  1 ", true, 0x02},
        {"press 0", false, 0},   {"press 3", false, 0},   {"press", false, 0},
        {"press x", false, 0},   {"press 1 2", false, 0}, {"PRESS 1", false, 0},
        {"press -1", false, 0},  {"press 123", false, 0}, {"", false, 0},
        {"unplug", false, 0},    {"release 3", false, 0}, {"release 1 extra", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        enclosure.Chip().ReleaseAll();
        EXPECT_EQ(vexo::sim::RunEnclosureCommand(enclosure, c.command), c.done);
        EXPECT_EQ(enclosure.Chip().GpioValue(), c.gpio);
    }
}

TEST_F(EnclosureTest, ControlWindowTakesTextWithinTheBytesSentAndGoesWithItsObject) {
    SimEnclosure enclosure(machine, DiskFourOnR());
    {
        vexo::sim::EnclosureControl control(enclosure);
        // A terminator ends the command; bytes after it are not read.
        const char text[] = "press 2\0garbage";
        COPYDATASTRUCT data = {0, sizeof(text), const_cast<char*>(text)};
        EXPECT_EQ(SendMessageA(control.Window(), WM_COPYDATA, 0, LPARAM(&data)), 1);
        EXPECT_EQ(enclosure.Chip().GpioValue(), 0x01);
        // Counted text without a terminator.
        COPYDATASTRUCT counted = {0, 7, const_cast<char*>("release  and more")};
        EXPECT_EQ(SendMessageA(control.Window(), WM_COPYDATA, 0, LPARAM(&counted)), 1);
        EXPECT_EQ(enclosure.Chip().GpioValue(), 0);
        COPYDATASTRUCT empty = {0, 0, nullptr};
        EXPECT_EQ(SendMessageA(control.Window(), WM_COPYDATA, 0, LPARAM(&empty)), 0);
    }
    EXPECT_EQ(vexo::sim::SendEnclosureCommand("press 1"), -1);
    EXPECT_EQ(enclosure.Chip().GpioValue(), 0);
}

TEST_F(EnclosureTest, DriverOpensTheEnclosureVolumeAndTheFixedDrives) {
    SimEnclosure enclosure(machine, DiskFourOnR());
    enclosure.AddFixedVolumes((1u << 0) | (1u << 2) | (1u << 17) | (1u << 25)); // A C R Z
    struct Case {
        const char* drive;
        bool opens;
        DWORD number, bus;
    } cases[] = {
        {"R:", true, 4, BusTypeUsb}, {"r:", true, 4, BusTypeUsb}, {"C:", true, 0, BusTypeAta},
        {"Z:", true, 0, BusTypeAta}, {"A:", false, 0, 0},         {"D:", false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drive);
        DWORD number = 99, bus = 99;
        ASSERT_EQ(AskDriver(c.drive, &number, &bus), c.opens);
        if (c.opens) {
            EXPECT_EQ(number, c.number);
            EXPECT_EQ(bus, c.bus);
        }
    }
    EXPECT_EQ(enclosure.Driver().SessionsOpen(), 0);
}

TEST_F(EnclosureTest, UnpluggedEnclosureTakesItsVolumeAlong) {
    SimEnclosure enclosure(machine, DiskFourOnR());
    DWORD number = 0, bus = 0;
    ASSERT_TRUE(AskDriver("R:", &number, &bus));
    machine.Unplug(enclosure.UsbDevnode());
    EXPECT_FALSE(AskDriver("R:", &number, &bus));
    EXPECT_FALSE(machine.Devnodes().Exists(enclosure.DiskDevnode()));
}

} // namespace
