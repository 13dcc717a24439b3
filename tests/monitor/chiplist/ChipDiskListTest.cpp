/*
 * Checks how the chip-disk list picks a class for a disk, keeps one chip disk for it and scans for
 * pressed buttons. CreateChipDisk goes by the bus type, the INQUIRY text, the USB identifiers and,
 * where allowed, vendor commands to the bridge; the selection tests compare the class and also how
 * far the chip was asked. AddDevice configures the chip disk so chosen, links it into the list and
 * closes the disk's handles. FindPressed records the pressed chip disk and its bits, which stay
 * until a later scan, ResetPress or the removal of that chip disk. The bridges are simulated, so
 * the commands and reads that reach them can be counted.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "library/usb/UsbTree.h"
#include "library/util/WinShortcutUtil.h"
#include "monitor/ChipDiskAta.h"
#include "monitor/ChipDiskList.h"
#include "monitor/ChipDiskScsi.h"
#include "tests/monitor/chiplist/ChipListBench.h"

namespace {

using vexo::sim::BridgeModel;
using vexo::sim::SimBridgeChip;
using vexo::sim::SimChipDisk;
using vexo::sim::SimMachine;

// The values double as exit codes in SelectionOn: None is 0 and AtaQk20336 is 4, which leaves 9
// free for that function's own failure.
enum class Chosen { None, Generic, Qk20336, Qk20338, AtaQk20336 };

Chosen ClassOf(const clChipDisk* chip) {
    // Has to come before typeid, which throws std::bad_typeid when given a dereferenced null
    // pointer.
    if (chip == nullptr)
        return Chosen::None;
    // Takes the exact dynamic type, so an object of a derived class is not mistaken for its base,
    // as a dynamic_cast would do. A class not listed here comes out as None, the same as no chip
    // disk at all.
    const std::type_info& type = typeid(*chip);
    if (type == typeid(clChipDiskScsiQk20336))
        return Chosen::Qk20336;
    if (type == typeid(clChipDiskScsiQk20338))
        return Chosen::Qk20338;
    if (type == typeid(clChipDiskScsiQk2033X))
        return Chosen::Generic;
    if (type == typeid(clChipDiskAtaQk20336))
        return Chosen::AtaQk20336;
    return Chosen::None;
}

// What the bridge shows of itself for one selection case.
struct Identity {
    BridgeModel model;
    bool chipText;         // chip id text in the INQUIRY data
    bool norvaneIds;       // USB identifiers of the family
    int revision;          // -1: the model's register-command default
    // The last two members default to off. Cases are filled in by position, so one that sets
    // silent has to spell out infoText too.
    bool infoText = false; // information block's model code as ASCII digits
    bool silent = false;   // no vendor command answered
};

// Puts the simulated bridge into the state an Identity describes. It has to run before
// CreateChipDisk, which reads that state.
void Show(UsbChipDisk& d, const Identity& id) {
    d.sim.ShowChipText(id.chipText);
    if (!id.norvaneIds)
        d.OtherIds();
    // A revision also switches register commands on. Without that a QK20336 bridge refuses the
    // revision probe, and a case such as "revision B6" could not be shown on it.
    if (id.revision >= 0) {
        d.sim.chip.registerCommands = true;
        d.sim.chip.revision = static_cast<uint8_t>(id.revision);
    }
    d.sim.chip.infoCodeAsText = id.infoText;
    d.sim.chip.faults.silent = id.silent;
}

// 0 when no vendor command went out, 2 when the chip information was read,
// else 1.
int Asked(const SimBridgeChip& chip) {
    // Goes by what was sent, not by what was answered: a silent bridge that was asked for its
    // revision and its information still gives 2.
    if (chip.vendorCdbs.empty())
        return 0;
    for (const std::vector<uint8_t>& cdb : chip.vendorCdbs) {
        // 0xE0 opens the chip information command. The whole list is searched because the revision
        // commands may have gone out before it.
        if (cdb[0] == 0xE0)
            return 2;
    }
    return 1;
}

// The cases run from the cheapest evidence to the dearest: INQUIRY text, then USB identifiers,
// both without a vendor command, then the revision, then the information block. Identifiers
// 152D:2337 do not settle the class, so that case goes on to the revision.
TEST(ChipSelection, UsbDiskOnTheNtFamily) {
    struct Case {
        const char* name;
        Identity id;
        Chosen chosen;
        int asked; // 0 no vendor command, 1 the revision only, 2 the chip information too
    } cases[] = {
        {"chip text q329", {BridgeModel::Qk20329, true, false, -1}, Chosen::Qk20338, 0},
        {"chip text q335", {BridgeModel::Qk20335, true, false, -1}, Chosen::Qk20338, 0},
        {"chip text q336", {BridgeModel::Qk20336, true, false, -1}, Chosen::Qk20336, 0},
        {"chip text q337", {BridgeModel::Qk20337, true, false, -1}, Chosen::Qk20338, 0},
        {"chip text q338", {BridgeModel::Qk20338, true, false, -1}, Chosen::Qk20338, 0},
        {"chip text q339", {BridgeModel::Qk20339, true, false, -1}, Chosen::Qk20338, 0},
        {"ids 152D:2336", {BridgeModel::Qk20336, false, true, -1}, Chosen::Qk20336, 0},
        {"ids 152D:2335", {BridgeModel::Qk20335, false, true, -1}, Chosen::Qk20338, 0},
        {"ids 152D:2338", {BridgeModel::Qk20338, false, true, -1}, Chosen::Qk20338, 0},
        {"ids 152D:2339", {BridgeModel::Qk20339, false, true, -1}, Chosen::Qk20338, 0},
        {"ids 152D:2337 ask the chip",
         {BridgeModel::Qk20337, false, true, 0xB5},
         Chosen::Qk20338,
         1},
        {"revision B5", {BridgeModel::Qk20338, false, false, 0xB5}, Chosen::Qk20338, 1},
        {"revision B6", {BridgeModel::Qk20336, false, false, 0xB6}, Chosen::Qk20338, 1},
        {"revision B4, model 336", {BridgeModel::Qk20336, false, false, 0xB4}, Chosen::Qk20336, 2},
        {"no revision, model 336", {BridgeModel::Qk20336, false, false, -1}, Chosen::Qk20336, 2},
        {"revision B4, model 335", {BridgeModel::Qk20335, false, false, 0xB4}, Chosen::Qk20338, 2},
        {"model code text 335",
         {BridgeModel::Qk20335, false, false, 0xB4, true},
         Chosen::Qk20338,
         2},
        {"model code text 339",
         {BridgeModel::Qk20339, false, false, 0xB4, true},
         Chosen::Qk20338,
         2},
        {"model code 338 is not known",
         {BridgeModel::Qk20338, false, false, 0xB4},
         Chosen::None,
         2},
        {"model code text 336 is not known",
         {BridgeModel::Qk20336, false, false, 0xB4, true},
         Chosen::None,
         2},
        {"bridge of another make",
         {BridgeModel::Qk20338, false, false, 0xB5, false, true},
         Chosen::None,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh machine for each case, since they all register their disk under the same path.
        SimMachine machine;
        machine.Install();
        UsbChipDisk d(machine, c.id.model, "\\\\.\\PhysicalDrive3");
        Show(d, c.id);
        clNorvaneChipDiskList list;
        // Take "revision B4, model 336": no text, foreign identifiers and a revision that does not
        // decide, so the information block is read, names 336 and gives Qk20336 with asked at 2.
        // With revision B6 the same model becomes Qk20338 and the block is not read, so asked
        // stays at 1.
        clChipDisk* chip = list.CreateChipDisk(&d.disk);
        EXPECT_EQ(ClassOf(chip), c.chosen);
        EXPECT_EQ(Asked(d.sim.chip), c.asked);
        // What CreateChipDisk returns is deleted by the caller, here while the disk it wraps still
        // exists. In the None cases the pointer is null and the delete does nothing.
        delete chip;
    }
}

// The kept OS code lives for the process: each family is chosen in a process
// of its own. Exit code: the chosen class, or 9 when vendor commands went out
// where none may.
int SelectionOn(DWORD platform, DWORD major, DWORD minor, bool failVersion, bool chipText) {
    SimMachine machine;
    machine.Install();
    // The version has to be in place before CreateChipDisk, because the first known OS code is
    // kept for the rest of the process.
    machine.SetVersion(platform, major, minor);
    machine.FailVersionQuery(failVersion);
    UsbChipDisk d(machine, BridgeModel::Qk20338, "\\\\.\\PhysicalDrive3");
    // The bridge is silent and has foreign identifiers, so only the INQUIRY text can name it.
    // Without the text the result rests on the OS family alone.
    Show(d, {BridgeModel::Qk20338, chipText, false, 0xB4, false, true});
    clNorvaneChipDiskList list;
    clChipDisk* chip = list.CreateChipDisk(&d.disk);
    int result = static_cast<int>(ClassOf(chip));
    // A vendor command sent on Windows 9x overrides the chosen class: 9 matches no value of
    // Chosen, so the case fails even if the class was right.
    if (IsWin9xFamily(OsCode()) && !d.sim.chip.vendorCdbs.empty())
        result = 9;
    delete chip;
    return result;
}

// The generic class is a last resort: Windows 98 with chip text still gets Qk20338. A failed
// version query leaves the code at -1, which is in neither family, so that case gets no chip disk
// although version 5.1 is set.
TEST(ChipSelectionDeathTest, UnknownBridgeGetsTheGenericChipDiskOnWindows9xOnly) {
    struct Case {
        const char* name;
        DWORD platform, major, minor;
        bool failVersion;
        bool chipText;
        Chosen chosen;
    } cases[] = {
        {"95", VER_PLATFORM_WIN32_WINDOWS, 4, 0, false, false, Chosen::Generic},
        {"98", VER_PLATFORM_WIN32_WINDOWS, 4, 10, false, false, Chosen::Generic},
        {"Me", VER_PLATFORM_WIN32_WINDOWS, 4, 90, false, false, Chosen::Generic},
        {"98, chip text", VER_PLATFORM_WIN32_WINDOWS, 4, 10, false, true, Chosen::Qk20338},
        {"NT 4", VER_PLATFORM_WIN32_NT, 4, 0, false, false, Chosen::None},
        {"2000", VER_PLATFORM_WIN32_NT, 5, 0, false, false, Chosen::None},
        {"Vista", VER_PLATFORM_WIN32_NT, 6, 0, false, false, Chosen::None},
        {"unknown version", VER_PLATFORM_WIN32_NT, 5, 1, true, false, Chosen::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(std::exit(SelectionOn(c.platform, c.major, c.minor, c.failVersion, c.chipText)),
                    testing::ExitedWithCode(static_cast<int>(c.chosen)), "");
    }
}

TEST(ChipSelection, WhatADiskNeedsToBeAsked) {
    SimMachine machine;
    machine.Install();
    clNorvaneChipDiskList list;

    // Each of the three disks lacks just one thing: the USB link, the SCSI transport or the USB
    // bus type. Otherwise the bridge is a QK20338 with its family's identifiers, which would get a
    // chip disk, so the null result comes from what is lacking.
    UsbChipDisk unlinked(machine, BridgeModel::Qk20338, "\\\\.\\PhysicalDrive1");
    unlinked.disk.LinkUsb(nullptr);
    EXPECT_EQ(list.CreateChipDisk(&unlinked.disk), nullptr);

    UsbChipDisk noTransport(machine, BridgeModel::Qk20338, "\\\\.\\PhysicalDrive2");
    noTransport.disk.DeleteScsiTransport();
    EXPECT_EQ(list.CreateChipDisk(&noTransport.disk), nullptr);

    UsbChipDisk scsiBus(machine, BridgeModel::Qk20338, "\\\\.\\PhysicalDrive4");
    scsiBus.disk.SetBus(BusType::Scsi);
    EXPECT_EQ(list.CreateChipDisk(&scsiBus.disk), nullptr);

    clUsbDevice notADisk;
    EXPECT_EQ(list.CreateChipDisk(&notADisk), nullptr);
    EXPECT_EQ(list.CreateChipDisk(nullptr), nullptr);

    // The refusal has to come before any vendor command reaches the bridge.
    for (UsbChipDisk* d : {&unlinked, &noTransport, &scsiBus})
        EXPECT_TRUE(d->sim.chip.vendorCdbs.empty());
}

TEST(ChipSelection, AtaDiskByTheVendorProbe) {
    struct Case {
        const char* name;
        bool helper;
        bool answers;
        Chosen chosen;
    } cases[] = {
        {"bridge answers", true, true, Chosen::AtaQk20336},
        {"bridge silent", true, false, Chosen::None},
        {"no ATA helper", false, true, Chosen::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimBridgeChip chip(BridgeModel::Qk20336, vexo::sim::BridgeSide::Ata);
        chip.faults.silent = !c.answers;
        BenchDisk disk;
        disk.SetBus(BusType::Ata);
        // Without a helper there is nothing to send the probe through, so the third case gives
        // None although its chip would answer.
        if (c.helper)
            disk.SetAtaHelper(new BridgeAta(&chip));
        clNorvaneChipDiskList list;
        clChipDisk* made = list.CreateChipDisk(&disk);
        EXPECT_EQ(ClassOf(made), c.chosen);
        delete made;
    }
}

// The list goes before the disks its chip disks wrap.
class ChipListTest : public testing::Test {
protected:
    void SetUp() override { machine.Install(); }
    UsbChipDisk& Disk(BridgeModel model, const char* path) {
        // The disks are held by pointer so that a reference handed out earlier stays valid when
        // the vector grows. The chip disks also keep the address of the disk member.
        disks.push_back(std::make_unique<UsbChipDisk>(machine, model, path));
        return *disks.back();
    }
    // Members are destroyed in reverse order of declaration, so the list has to stay last for its
    // chip disks to go first. The machine stays on top because the disks hold handles opened on
    // it.
    SimMachine machine;
    std::vector<std::unique_ptr<UsbChipDisk>> disks;
    clNorvaneChipDiskList list;
};

TEST_F(ChipListTest, AddDeviceMakesConfiguresAndClosesOnce) {
    UsbChipDisk& d = Disk(BridgeModel::Qk20336, "\\\\.\\PhysicalDrive3");
    clFunctionDisk* made = list.AddDevice(&d.disk);
    ASSERT_NE(made, nullptr);
    auto* chip = dynamic_cast<clChipDiskScsiQk20336*>(made);
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(list.First(), chip);
    EXPECT_EQ(chip->Owner(), &list);
    EXPECT_EQ(chip->UnderlyingDevice(), &d.disk);
    EXPECT_EQ(chip->IsRemoved(), 0);
    // UsbChipDisk gives its disk the number 3 whatever the path says; the chip disk shows the
    // number of the disk it wraps.
    EXPECT_EQ(chip->Number(), 3);
    EXPECT_EQ(chip->Bus(), BusType::Usb);
    // Configured: the QK20336's read after configuration went to the chip.
    EXPECT_EQ(d.sim.chip.gpioReads, 1);
    EXPECT_GE(d.disk.closes, 1);

    // Reported again (after linking): no second chip disk, handles closed.
    int closes = d.disk.closes;
    // Null here means that nothing new was made, not that the disk failed: the first chip disk
    // stays at index 0 with nothing after it.
    EXPECT_EQ(list.AddDevice(&d.disk), nullptr);
    EXPECT_EQ(d.disk.closes, closes + 1);
    EXPECT_EQ(list.IndexOf(chip), 0);
    EXPECT_EQ(chip->Next(), nullptr);
    EXPECT_EQ(list.AddDevice(nullptr), nullptr);
}

// A refused disk leaves no trace in the list, so the same disk can be reported again once its USB
// link is known and is then judged afresh.
TEST_F(ChipListTest, DiskReportedBeforeItsUsbLinkGetsItsChipDiskAfterwards) {
    UsbChipDisk& d = Disk(BridgeModel::Qk20338, "\\\\.\\PhysicalDrive3");
    d.disk.LinkUsb(nullptr);
    EXPECT_EQ(list.AddDevice(&d.disk), nullptr);
    EXPECT_EQ(list.First(), nullptr);
    EXPECT_EQ(d.disk.closes, 1); // closed although nothing was made
    d.disk.LinkUsb(&d.usb);
    EXPECT_NE(list.AddDevice(&d.disk), nullptr);
}

TEST_F(ChipListTest, PressScanAndReset) {
    UsbChipDisk& first = Disk(BridgeModel::Qk20336, "\\\\.\\PhysicalDrive1");
    UsbChipDisk& second = Disk(BridgeModel::Qk20336, "\\\\.\\PhysicalDrive2");
    // The downcast relies on the list making only clChipDisk objects. A null result stays null
    // through the cast, so it can be checked afterwards.
    auto* chip1 = static_cast<clChipDisk*>(list.AddDevice(&first.disk));
    auto* chip2 = static_cast<clChipDisk*>(list.AddDevice(&second.disk));
    ASSERT_NE(chip1, nullptr);
    ASSERT_NE(chip2, nullptr);
    // Buttons are bound by hand. The names count from 1 and the simulated pins from 0, so GPIO1 is
    // moved by Press(0); button n reports as bit n - 1.
    chip1->MapIniValue("GPIO1", 1);
    chip2->MapIniValue("GPIO1", 1);
    chip2->MapIniValue("GPIO2", 2);

    EXPECT_EQ(list.FindPressed(), 0);
    EXPECT_EQ(list.PressedDisk(), nullptr);

    second.sim.chip.Press(0);
    second.sim.chip.Press(1);
    // Cleared so that the counts below belong to the next scan alone.
    first.disk.closes = second.disk.closes = 0;
    // Pins 0 and 1 are buttons 1 and 2 on this disk, hence 1 | 2 = 3.
    EXPECT_EQ(list.FindPressed(), 3);
    EXPECT_EQ(list.PressedDisk(), chip2);
    EXPECT_EQ(list.PressedBits(), 3);
    EXPECT_EQ(first.disk.closes, 1);  // showed nothing: closed
    EXPECT_EQ(second.disk.closes, 0); // the pressed disk stays open

    // The first disk in list order wins; the ones after it are not read.
    first.sim.chip.Press(0);
    int reads = second.sim.chip.gpioReads;
    // Only GPIO1 is bound on the first disk, so the bits fall from 3 to 1 and the record moves
    // from chip2 to chip1.
    EXPECT_EQ(list.FindPressed(), 1);
    EXPECT_EQ(list.PressedDisk(), chip1);
    EXPECT_EQ(second.sim.chip.gpioReads, reads);

    int reads1 = first.sim.chip.gpioReads;
    int reads2 = second.sim.chip.gpioReads;
    first.disk.closes = second.disk.closes = 0;
    // The pins are still held down here: the reset clears the list's record of the press, not the
    // state of the bridges.
    list.ResetPress();
    EXPECT_EQ(list.PressedDisk(), nullptr);
    EXPECT_EQ(list.PressedBits(), 0);
    // Every QK20336 chip disk reads once after a report, then closes.
    EXPECT_EQ(first.sim.chip.gpioReads, reads1 + 1);
    EXPECT_EQ(second.sim.chip.gpioReads, reads2 + 1);
    EXPECT_EQ(first.disk.closes, 1);
    EXPECT_EQ(second.disk.closes, 1);
}

TEST_F(ChipListTest, RemovingThePressedChipDiskClearsThePress) {
    UsbChipDisk& first = Disk(BridgeModel::Qk20336, "\\\\.\\PhysicalDrive1");
    UsbChipDisk& second = Disk(BridgeModel::Qk20336, "\\\\.\\PhysicalDrive2");
    auto* chip1 = static_cast<clChipDisk*>(list.AddDevice(&first.disk));
    auto* chip2 = static_cast<clChipDisk*>(list.AddDevice(&second.disk));
    chip2->MapIniValue("GPIO1", 1);
    // The first disk shows no press, so the scan passes it and records chip2.
    second.sim.chip.Press(0);
    ASSERT_EQ(list.FindPressed(), 1);

    list.Remove(chip1); // not the pressed one
    EXPECT_EQ(list.PressedDisk(), chip2);
    // The record has to go together with the chip disk; otherwise PressedDisk would hand out one
    // that is no longer in the list.
    list.Remove(chip2);
    EXPECT_EQ(list.PressedDisk(), nullptr);
    EXPECT_EQ(list.First(), nullptr);
}

// The chip's INI file beside the program binds its buttons.
TEST_F(ChipListTest, ChipDiskTakesItsButtonsFromItsIniFile) {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string file(exe);
    file.erase(file.rfind('\\') + 1);
    file += "QK20338.INI";
    {
        // Binary mode keeps each \r\n as written; text mode on Windows would add a second \r. The
        // inner scope closes the file before AddDevice reads it.
        std::ofstream out(file, std::ios::binary);
        out << "[Button]\r\nButton_1=GPIO2_LOW\r\nButton_2=GPIO0_LOW\r\n";
    }
    UsbChipDisk& d = Disk(BridgeModel::Qk20338, "\\\\.\\PhysicalDrive3");
    auto* chip = static_cast<clChipDisk*>(list.AddDevice(&d.disk));
    // Deleted as soon as the chip disk has been made and before an assertion can end the test, so
    // no file is left behind and the second disk below finds none.
    DeleteFileA(file.c_str());
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->MappedCount(), 2);
    // Idle value: the low-active pins released (high).
    EXPECT_EQ(chip->LastGpioValue(), 0x05);
    d.sim.chip.Press(2); // GPIO2 low
    // GPIO2 and GPIO0 are bound, so the idle value is 0x04 | 0x01 = 0x05. Pulling GPIO2 low takes
    // bit 2 out of it, and as that pin belongs to Button_1 the result is 1: it follows the button
    // number, not the pin.
    EXPECT_EQ(chip->ReadButtons(), 1);

    // Without its file a chip disk stays, without buttons.
    UsbChipDisk& bare = Disk(BridgeModel::Qk20338, "\\\\.\\PhysicalDrive4");
    auto* plain = static_cast<clChipDisk*>(list.AddDevice(&bare.disk));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->MappedCount(), 0);
}

} // namespace
