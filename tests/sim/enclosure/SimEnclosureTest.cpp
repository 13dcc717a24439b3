// The enclosure as the monitor and the backup program meet it: the disk
// map finds the chip disk below the bridge's USB device, the chip-disk list
// makes a chip disk of it whose GPIO follows the buttons pressed through the
// control channel, and the driver opens the enclosure's volume and the other
// drives' volumes with their numbers and buses.
#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
using vexo::sim::SimEnclosures;

// The setup most tests start from. Two enclosures on one machine need different disk numbers and
// letters, so a test that copies this must change both in the copy.
EnclosureSetup DiskFourOnR(BridgeModel model = BridgeModel::Qk20336) {
    EnclosureSetup setup;
    setup.model = model;
    setup.diskNumber = 4;
    setup.driveLetter = 'R';
    return setup;
}

// The map's owner: records "+disk <path>" and "-disk <path>" for disks and
// "+usb"/"-usb" for USB devices.
struct Reports {
    // Grows in the order the map reports, which lets a test check that order as well as the
    // contents.
    std::vector<std::string> texts;
    void Added(clDevice* device) { Record('+', device); }
    void Removed(clDevice* device) { Record('-', device); }
    // A device that is neither a disk nor a USB device leaves no text, so such a report does not
    // show up in a comparison.
    void Record(char sign, clDevice* device) {
        if (device->Type() == DeviceType::Disk)
            texts.push_back(sign + std::string("disk ") + (device->Path() ? device->Path() : "?"));
        else if (device->Type() == DeviceType::UsbDevice)
            texts.push_back(sign + std::string("usb"));
        // Closed for every type, recorded or not, so that no handle of the device stays open after
        // the report.
        device->CloseHandles();
    }
    // The swap leaves the record empty, so each call returns just what was reported since the one
    // before. Calling it and dropping the result sets a clean starting point.
    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(texts);
        return taken;
    }
};

// The path of an enclosure's disk, as the map's disks carry it.
std::string DiskOf(int number) {
    // Number 5 gives "USBSTOR#DISK&VEN_VEXO&PROD_ENCLOSURE#5#{53F56307-...}". The texts are
    // compared whole, so case and the absence of a leading "\\?\" matter.
    return "USBSTOR#DISK&VEN_VEXO&PROD_ENCLOSURE#" + std::to_string(number) +
           "#{53F56307-B6BF-11D0-94F2-00A0C91EFB8B}";
}

class EnclosureTest : public ::testing::Test {
protected:
    // The machine goes in first: the map, the driver calls and vexo::Devices() are to reach it and
    // not the real Windows.
    void SetUp() override {
        machine.Install();
        vexo::sim::AddHidDll(machine);
        previousTimers = vcl::InstallTimers(&timers);
    }
    void TearDown() override {
        // The map's disks close their handles on the enclosure's devices.
        map.reset();
        // Enclosures held by the fixture go after the map, which uses their devices, and before
        // the machine they were built on, a member that lives until the fixture itself is
        // destroyed.
        enclosures.reset();
        // The manual timers are a member and die with the fixture, so the earlier service has to
        // be back in place by then.
        vcl::InstallTimers(previousTimers);
        vexo::sim::ReleaseParsedData();
    }

    // The map started on the machine, and its present disk, or null.
    clDisk* MapDisk() {
        // Null means either that the map did not start or that it has no present disk; callers
        // assert on it. With several disks the first one present in list order is returned.
        map = std::make_unique<TclWinDiskMap>();
        if (!map->StartMap())
            return nullptr;
        // The list can still hold disks already marked as removed, hence the check before one is
        // taken.
        for (clDevice* d = map->DiskList()->First(); d != nullptr; d = d->Next())
            if (!d->IsRemoved())
                return dynamic_cast<clDisk*>(d);
        return nullptr;
    }

    // The map started with the owner bound.
    bool StartReporting() {
        // The callbacks are bound before StartMap, so that reports made during the start are
        // recorded too. A test interested in later changes only empties the record first.
        map = std::make_unique<TclWinDiskMap>();
        map->OnAdd = TDeviceCallback(&reports, &Reports::Added);
        map->OnRemove = TDeviceCallback(&reports, &Reports::Removed);
        return map->StartMap();
    }
    // The disk numbers of the map's present disks, in list order.
    std::vector<int> PresentDiskNumbers() {
        std::vector<int> numbers;
        for (clDevice* d = map->DiskList()->First(); d != nullptr; d = d->Next())
            if (!d->IsRemoved()) {
                // The number is refreshed before it is noted, and the handles are closed again so
                // that looking at a disk does not keep it open.
                d->RefreshNumber();
                numbers.push_back(d->Number());
                d->CloseHandles();
            }
        return numbers;
    }

    // Number and storage bus type of a drive through the driver, as the
    // backup program asks; false when the driver cannot open the drive.
    static bool AskDriver(const char* drive, DWORD* number, DWORD* bus) {
        // A failed open returns before either result is written, so the caller's number and bus
        // keep their old values. Once the drive has opened, both are written even if a request
        // then fails.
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
        // The reply may carry strings after its fixed part. Only BusType is needed, at offset 28
        // and four bytes long, so 64 bytes are ample.
        BYTE descriptor[64] = {};
        // The second request is skipped when the first has failed; the zeroed descriptor then
        // yields bus 0 along with the false result.
        ok = ok && vexo::Devices().DeviceIoControl(disk, IOCTL_STORAGE_QUERY_PROPERTY, &query,
                                                   sizeof(query), descriptor, sizeof(descriptor),
                                                   &returned, nullptr) != FALSE;
        // Both handles are closed before the result is judged, on success and failure alike. The
        // tests that expect SessionsOpen() to be 0 rely on this.
        CloseDriverHandles(disk, driver);
        *number = numberReply.DeviceNumber;
        // Copied byte by byte, since the descriptor is a plain byte array and the enumeration is
        // wanted as a DWORD.
        std::memcpy(bus, descriptor + offsetof(STORAGE_DEVICE_DESCRIPTOR, BusType), sizeof(*bus));
        return ok;
    }

    // Keeps the enclosures in the fixture instead of the test body, so they outlive the test's own
    // control window and chip list and are dropped by TearDown after the map.
    SimEnclosures& Build() {
        enclosures =
            std::make_unique<SimEnclosures>(machine, std::vector<EnclosureSetup>{DiskFourOnR()});
        return *enclosures;
    }

    // Declared first and so destroyed last: the enclosures are built on a reference to it.
    vexo::sim::SimMachine machine;
    std::unique_ptr<SimEnclosures> enclosures;
    // No test here moves these timers on; changes are taken up by calling ProcessChanges()
    // directly.
    vcl::TManualTimers timers;
    vcl::TimerService* previousTimers = nullptr;
    // Null until MapDisk() or StartReporting() makes it, so a test must call one of them before
    // touching the map.
    std::unique_ptr<TclWinDiskMap> map;
    // The map's callbacks hold this object's address. TearDown drops the map while it still
    // exists.
    Reports reports;
};

TEST_F(EnclosureTest, MapFindsTheChipDiskBelowTheBridgeWithItsNumber) {
    for (BridgeModel model : {BridgeModel::Qk20336, BridgeModel::Qk20338}) {
        SCOPED_TRACE(int(model));
        // Each round has a machine of its own, installed over the fixture's, because both rounds
        // use disk 4 and drive R:.
        vexo::sim::SimMachine local;
        local.Install();
        vexo::sim::AddHidDll(local);
        SimEnclosures enclosures(local, {DiskFourOnR(model)});
        clDisk* disk = MapDisk();
        ASSERT_NE(disk, nullptr);
        EXPECT_EQ(disk->Bus(), BusType::Usb);
        EXPECT_EQ(disk->Number(), 4);
        auto* usb = dynamic_cast<clUsbDevice*>(disk->UsbDevice());
        ASSERT_NE(usb, nullptr);
        EXPECT_EQ(usb->UsbVendorId(), 0x152D);
        // The two bridges share the vendor id and differ in the product id, which is what tells
        // the models apart here.
        EXPECT_EQ(usb->UsbProductId(), model == BridgeModel::Qk20336 ? 0x2336 : 0x2338);
        // The map must go before the round ends, because the enclosures and the machine it runs on
        // are destroyed at the closing brace.
        map.reset();
    }
}

TEST_F(EnclosureTest, ChipDiskReadsTheButtonsPressedThroughTheControlWindow) {
    // SendEnclosureCommand gets only a text and finds this window by itself. It returns 1 for a
    // command carried out and -1 once the window is gone.
    vexo::sim::EnclosureControl control(Build());
    ASSERT_NE(control.Window(), nullptr);
    clDisk* disk = MapDisk();
    ASSERT_NE(disk, nullptr);
    clNorvaneChipDiskList chips;
    auto* chip = dynamic_cast<clChipDiskScsiQk20336*>(chips.AddDevice(disk));
    ASSERT_NE(chip, nullptr);

    // Starts at a value no button gives, so a read that succeeds without storing anything would
    // fail the check for 0.
    uint16_t gpio = 0xFFFF;
    ASSERT_TRUE(chip->ReadGpio(&gpio));
    EXPECT_EQ(gpio, 0);
    EXPECT_EQ(vexo::sim::SendEnclosureCommand("press 1"), 1);
    ASSERT_TRUE(chip->ReadGpio(&gpio));
    EXPECT_EQ(gpio, 0x02); // GPIO1 of the USB bridge
    EXPECT_EQ(vexo::sim::SendEnclosureCommand("press 2"), 1);
    ASSERT_TRUE(chip->ReadGpio(&gpio));
    // Button 1 is bit 1 and button 2 is bit 0 on this bridge: 0x02 | 0x01 = 0x03. Releasing button
    // 1 then leaves 0x01.
    EXPECT_EQ(gpio, 0x03);
    EXPECT_EQ(vexo::sim::SendEnclosureCommand("release 1"), 1);
    ASSERT_TRUE(chip->ReadGpio(&gpio));
    EXPECT_EQ(gpio, 0x01);
    EXPECT_EQ(vexo::sim::SendEnclosureCommand("release"), 1);
    ASSERT_TRUE(chip->ReadGpio(&gpio));
    EXPECT_EQ(gpio, 0);
    // A click is seen by exactly one read, however late that read comes.
    EXPECT_EQ(vexo::sim::SendEnclosureCommand("click 1"), 1);
    EXPECT_EQ(vexo::sim::SendEnclosureCommand("click 2"), 1);
    // A real wait, longer than a short press would last, to show that the click is held until a
    // read fetches it and does not run out with time.
    Sleep(50);
    ASSERT_TRUE(chip->ReadGpio(&gpio));
    EXPECT_EQ(gpio, 0x03);
    // The previous read took both clicks with it, so this one finds the pins released without any
    // release command.
    ASSERT_TRUE(chip->ReadGpio(&gpio));
    EXPECT_EQ(gpio, 0);
    chip->CloseHandles();
}

TEST_F(EnclosureTest, CommandsOutsideTheChipsPinsOrGrammarAreRefused) {
    SimEnclosures all(machine, {DiskFourOnR()});
    SimEnclosure& enclosure = all.At(0);
    struct Case {
        const char* command;
        bool done;
        // The pin value after the command, starting from all buttons released. A refused command
        // must leave it at 0.
        uint16_t gpio;
    } cases[] = {
        {"press 1", true, 0x02}, {"press 2", true, 0x01}, {" press  1 ", true, 0x02},
        {"press 0", false, 0},   {"press 3", false, 0},   {"press", false, 0},
        {"press x", false, 0},   {"press 1 2", false, 0}, {"PRESS 1", false, 0},
        {"press -1", false, 0},  {"press 123", false, 0}, {"", false, 0},
        {"unplug", false, 0},    {"release 3", false, 0}, {"release 1 extra", false, 0},
    };
    // "press 1 2" is refused because the second number names the enclosure, counted from 1, and
    // there is only one here. Extra blanks are accepted, capitals are not.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // Without this the presses would add up: "press 2" after "press 1" would read 0x03 instead
        // of 0x01.
        enclosure.Chip().ReleaseAll();
        EXPECT_EQ(vexo::sim::RunEnclosureCommand(all, c.command), c.done);
        EXPECT_EQ(enclosure.Chip().GpioValue(), c.gpio);
    }
}

TEST_F(EnclosureTest, ControlWindowTakesTextWithinTheBytesSentAndGoesWithItsObject) {
    SimEnclosures all(machine, {DiskFourOnR()});
    SimEnclosure& enclosure = all.At(0);
    {
        vexo::sim::EnclosureControl control(all);
        // A terminator ends the command; bytes after it are not read.
        const char text[] = "press 2\0garbage";
        // sizeof covers 16 bytes: the seven of "press 2", its terminator, "garbage" and the final
        // terminator.
        COPYDATASTRUCT data = {0, sizeof(text), const_cast<char*>(text)};
        EXPECT_EQ(SendMessageA(control.Window(), WM_COPYDATA, 0, LPARAM(&data)), 1);
        EXPECT_EQ(enclosure.Chip().GpioValue(), 0x01);
        // Counted text without a terminator.
        COPYDATASTRUCT counted = {0, 7, const_cast<char*>("release  and more")};
        EXPECT_EQ(SendMessageA(control.Window(), WM_COPYDATA, 0, LPARAM(&counted)), 1);
        EXPECT_EQ(enclosure.Chip().GpioValue(), 0);
        COPYDATASTRUCT empty = {0, 0, nullptr};
        // No text at all is answered with 0, the reply for a command not carried out, and the null
        // pointer is no obstacle.
        EXPECT_EQ(SendMessageA(control.Window(), WM_COPYDATA, 0, LPARAM(&empty)), 0);
    }
    // The window went with the control object at the closing brace, so the sender finds none and
    // the chip stays as it was.
    EXPECT_EQ(vexo::sim::SendEnclosureCommand("press 1"), -1);
    EXPECT_EQ(enclosure.Chip().GpioValue(), 0);
}

TEST_F(EnclosureTest, DriverOpensTheEnclosureVolumeAndTheFixedDrives) {
    SimEnclosures enclosures(machine, {DiskFourOnR()});
    // Bit n stands for the letter n places after A. The cases show that A: is not opened although
    // its bit is set, and that R: stays the enclosure's USB disk 4, while C: and Z: answer as ATA
    // disk 0.
    enclosures.AddFixedVolumes((1u << 0) | (1u << 2) | (1u << 17) | (1u << 25)); // A C R Z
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
        // AskDriver leaves these alone when the drive does not open, which is why they are
        // compared only for drives that do.
        DWORD number = 99, bus = 99;
        ASSERT_EQ(AskDriver(c.drive, &number, &bus), c.opens);
        if (c.opens) {
            EXPECT_EQ(number, c.number);
            EXPECT_EQ(bus, c.bus);
        }
    }
    EXPECT_EQ(enclosures.Driver().SessionsOpen(), 0);
}

TEST_F(EnclosureTest, UnpluggedEnclosureTakesItsVolumeAlong) {
    SimEnclosures enclosures(machine, {DiskFourOnR()});
    SimEnclosure& enclosure = enclosures.At(0);
    DWORD number = 0, bus = 0;
    ASSERT_TRUE(AskDriver("R:", &number, &bus));
    // Pulling the USB device takes the disk node below it along, and the driver no longer opens
    // R:. The earlier successful ask shows that the removal made the difference.
    machine.Unplug(enclosure.UsbDevnode());
    EXPECT_FALSE(AskDriver("R:", &number, &bus));
    EXPECT_FALSE(machine.Devnodes().Exists(enclosure.DiskDevnode()));
}

TEST_F(EnclosureTest, SeveralEnclosuresEachHaveTheirDiskVolumeAndButtons) {
    std::vector<EnclosureSetup> setups(3);
    const char letters[] = {'R', 'S', 'T'};
    for (int i = 0; i < 3; ++i) {
        setups[size_t(i)].diskNumber = uint32_t(4 + i);
        setups[size_t(i)].driveLetter = letters[i];
    }
    setups[1].model = BridgeModel::Qk20338;
    SimEnclosures enclosures(machine, setups);
    ASSERT_TRUE(StartReporting());
    EXPECT_EQ(PresentDiskNumbers(), (std::vector<int>{4, 5, 6}));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(letters[i]);
        DWORD number = 0, bus = 0;
        // The temporary string lives until the call returns, so its c_str() stays valid for
        // AskDriver.
        ASSERT_TRUE(AskDriver(std::string({letters[i], ':'}).c_str(), &number, &bus));
        EXPECT_EQ(number, DWORD(4 + i));
        EXPECT_EQ(bus, DWORD(BusTypeUsb));
    }
    // A button reaches its own enclosure only.
    struct Case {
        const char* command;
        bool done;
        // One value per enclosure. The rows are not independent: each starts from the pins the row
        // before has left.
        uint16_t gpio[3];
    } cases[] = {
        // The QK20338 in the middle holds its pins high while released.
        {"press 1 2", true, {0, 0x06, 0}},      {"press 2 3", true, {0, 0x06, 0x01}},
        {"release 1 2", true, {0, 0x07, 0x01}}, {"press 1 4", false, {0, 0x07, 0x01}},
        {"press 3 2", true, {0, 0x03, 0x01}},   {"release", true, {0, 0x07, 0}},
    };
    // In the middle enclosure a press clears a bit: 0x07 without bit 0 is 0x06, and without bit 2
    // it is 0x03. "press 1 4" names a fourth enclosure and changes nothing; "release" without
    // numbers frees the buttons of all three.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        EXPECT_EQ(vexo::sim::RunEnclosureCommand(enclosures, c.command), c.done);
        for (size_t i = 0; i < 3; ++i)
            EXPECT_EQ(enclosures.At(i).Chip().GpioValue(), c.gpio[i]) << "enclosure " << i + 1;
    }
    EXPECT_EQ(enclosures.Driver().SessionsOpen(), 0);
}

TEST_F(EnclosureTest, DetachAndAttachReachTheMapAsWindowsReportsThem) {
    std::vector<EnclosureSetup> setups(2, DiskFourOnR());
    setups[1].diskNumber = 5;
    setups[1].driveLetter = 'S';
    SimEnclosures enclosures(machine, setups);
    ASSERT_TRUE(StartReporting());
    // Drops the arrivals from the start, so that the later comparisons see only the changes made
    // here.
    reports.Take();
    DWORD number = 0, bus = 0;

    // A chip disk of the second enclosure with button 1 down, its handle open.
    clDisk* second = nullptr;
    for (clDevice* d = map->DiskList()->First(); d != nullptr; d = d->Next())
        if (!d->IsRemoved() && d->Number() == 5)
            second = dynamic_cast<clDisk*>(d);
    ASSERT_NE(second, nullptr);
    clNorvaneChipDiskList chips;
    auto* chip = dynamic_cast<clChipDiskScsiQk20336*>(chips.AddDevice(second));
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(vexo::sim::RunEnclosureCommand(enclosures, "press 1 2"));
    // Unlike ReadGpio, this keeps the reading in the chip disk, and LastGpioValue() returns it
    // after the enclosure has gone.
    ASSERT_TRUE(chip->UpdateGpio());
    EXPECT_EQ(chip->LastGpioValue(), 0x02);

    // The enclosure stops answering at once; its removal is announced later.
    ASSERT_TRUE(vexo::sim::RunEnclosureCommand(enclosures, "detach 2"));
    EXPECT_FALSE(enclosures.At(1).Attached());
    EXPECT_TRUE(enclosures.At(1).RemovalPending());
    EXPECT_FALSE(AskDriver("S:", &number, &bus));
    EXPECT_FALSE(chip->UpdateGpio()) << "a pulled chip answers nothing";
    EXPECT_EQ(chip->LastGpioValue(), 0x02) << "its last reading stays";
    map->ProcessChanges();
    EXPECT_TRUE(reports.Take().empty()) << "nothing is reported before the notice";
    // The removal is marked at the notice and reported at the next processing only.
    enclosures.At(1).AnnounceRemoval();
    EXPECT_FALSE(enclosures.At(1).RemovalPending());
    EXPECT_TRUE(reports.Take().empty());
    // The chip disk was made from the second disk, so it leaves its list before the map processes
    // that disk's removal.
    chips.Remove(chip);
    map->ProcessChanges();
    // Compared whole, so the order counts: the USB device is reported before the disk below it.
    EXPECT_EQ(reports.Take(), (std::vector<std::string>{"-usb", "-disk " + DiskOf(5)}));
    EXPECT_EQ(PresentDiskNumbers(), (std::vector<int>{4}));
    // Once more: nothing further goes.
    ASSERT_TRUE(vexo::sim::RunEnclosureCommand(enclosures, "detach 2"));
    map->ProcessChanges();
    EXPECT_TRUE(reports.Take().empty());

    ASSERT_TRUE(vexo::sim::RunEnclosureCommand(enclosures, "attach 2"));
    map->ProcessChanges();
    const std::vector<std::string> arrived = reports.Take();
    // Unlike the removal, the arrival is only searched for its two entries; their order and any
    // further reports are left open.
    EXPECT_NE(std::find(arrived.begin(), arrived.end(), "+usb"), arrived.end());
    EXPECT_NE(std::find(arrived.begin(), arrived.end(), "+disk " + DiskOf(5)), arrived.end());
    EXPECT_EQ(PresentDiskNumbers(), (std::vector<int>{4, 5}));
    ASSERT_TRUE(AskDriver("S:", &number, &bus));
    EXPECT_EQ(number, 5u);
    // There are two enclosures, so the number 3 is refused.
    EXPECT_FALSE(vexo::sim::RunEnclosureCommand(enclosures, "attach 3"));
}

TEST_F(EnclosureTest, EnclosureMadeDetachedIsFoundOnlyWhenAttached) {
    EnclosureSetup setup = DiskFourOnR();
    // The enclosure exists from the start but has neither a disk for the map nor a volume for the
    // driver until Attach() is called.
    setup.attached = false;
    SimEnclosures enclosures(machine, {setup});
    ASSERT_TRUE(StartReporting());
    EXPECT_TRUE(PresentDiskNumbers().empty());
    DWORD number = 0, bus = 0;
    EXPECT_FALSE(AskDriver("R:", &number, &bus));
    enclosures.At(0).Attach();
    // The map learns of the arrival only when it processes its changes, so the disk list is read
    // after this.
    map->ProcessChanges();
    EXPECT_EQ(PresentDiskNumbers(), (std::vector<int>{4}));
    EXPECT_TRUE(AskDriver("R:", &number, &bus));
}

TEST_F(EnclosureTest, VolumeOpensOnlyWhileItsLetterIsThere) {
    SimEnclosures enclosures(machine, {DiskFourOnR()});
    bool letterThere = false;
    // The driver's answer follows this function at each open. It captures the flag by reference,
    // so changing the flag is enough; the disk stays attached throughout.
    enclosures.At(0).Volume()->present = [&] { return letterThere; };
    DWORD number = 0, bus = 0;
    EXPECT_FALSE(AskDriver("R:", &number, &bus));
    letterThere = true;
    EXPECT_TRUE(AskDriver("R:", &number, &bus));
    EXPECT_EQ(enclosures.Driver().SessionsOpen(), 0);
}

} // namespace
