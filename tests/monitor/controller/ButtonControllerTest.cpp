#include <gtest/gtest.h>

#include <windows.h>
#include <dbt.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "library/disks/NtDisk.h"
#include "library/maps/WinMap.h"
#include "monitor/ButtonController.h"
#include "monitor/ChipDisk.h"
#include "monitor/ChipDiskList.h"
#include "platform/vcl/ManualTimers.h"
#include "platform/vcl/Timer.h"
#include "sim/SimMachine.h"
#include "sim/usb/SimUsb.h"
#include "tests/backup/integration/support/TestDesktop.h"
#include "tests/monitor/chiplist/ChipListBench.h"
#include "tests/monitor/controller/Receiver.h"

VEXO_TESTS_ON_OWN_DESKTOP();

namespace {

using vexo::sim::BridgeModel;
using vexo::sim::SimMachine;

std::string ProgramFolderPath() {
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, sizeof exe);
    std::string folder(exe);
    folder.erase(folder.rfind('\\') + 1);
    return folder;
}

// The chips' INI files beside the test program for the whole run: QK20336
// buttons 1 and 2 on GPIO1 and GPIO2, QK20338 buttons 1 to 3 on GPIO0 to
// GPIO2, low when pressed.
class ChipIniEnvironment : public testing::Environment {
public:
    void SetUp() override {
        Write("QK20336.INI", "[Button]\r\nButton_1=GPIO1\r\nButton_2=GPIO2\r\n");
        Write("QK20338.INI",
              "[Button]\r\nButton_1=GPIO0_LOW\r\nButton_2=GPIO1_LOW\r\nButton_3=GPIO2_LOW\r\n");
    }
    void TearDown() override {
        for (const std::string& file : files_)
            DeleteFileA(file.c_str());
    }

private:
    void Write(const char* name, const char* content) {
        std::string file = ProgramFolderPath() + name;
        std::ofstream(file, std::ios::binary) << content;
        files_.push_back(file);
    }
    std::vector<std::string> files_;
};

testing::Environment* const chipIni = testing::AddGlobalTestEnvironment(new ChipIniEnvironment);

// A started controller on an empty simulated machine, its timers and the
// machine's clock driven together; disks are reported to it by hand.
class ControllerTest : public testing::Test {
protected:
    void SetUp() override {
        machine.Install();
        previousTimers = vcl::InstallTimers(&timers);
        timers.SetClock([this](unsigned milliseconds) { machine.Advance(milliseconds); });
        panel = std::make_unique<clTamberloPanel>();
        ASSERT_TRUE(panel->Start());
    }
    void TearDown() override {
        panel.reset();
        vcl::InstallTimers(previousTimers);
    }

    // A disk behind a bridge chip, reported to the controller as added.
    UsbChipDisk& Attach(BridgeModel model, int32_t number) {
        std::string path = "\\\\.\\PhysicalDrive" + std::to_string(disks.size() + 1);
        disks.push_back(std::make_unique<UsbChipDisk>(machine, model, path));
        UsbChipDisk& d = *disks.back();
        d.disk.SetNumber(number);
        panel->OnDeviceAdded(&d.disk);
        return d;
    }
    // Lets whole poll intervals pass.
    void Ticks(int count) { timers.Advance(unsigned(count) * clTamberloPanel::PollInterval); }

    SimMachine machine;
    vcl::TManualTimers timers;
    vcl::TimerService* previousTimers = nullptr;
    std::unique_ptr<Receiver> receiver = std::make_unique<Receiver>();
    std::vector<std::unique_ptr<UsbChipDisk>> disks;
    std::unique_ptr<clTamberloPanel> panel;
};

TEST_F(ControllerTest, ArrivalAndRemovalOfSupportedDisks) {
    EXPECT_TRUE(panel->PollTimer()->Enabled());
    EXPECT_EQ(panel->PollTimer()->Interval(), 100u);

    UsbChipDisk& d = Attach(BridgeModel::Qk20338, 2);
    EXPECT_EQ(receiver->Take(), (Texts{"2:0"}));
    EXPECT_NE(panel->ChipList()->FindByDevice(&d.disk), nullptr);

    // Reported again: no second chip disk, no second message.
    panel->OnDeviceAdded(&d.disk);
    EXPECT_TRUE(receiver->Take().empty());

    // A disk whose number could not be read carries 255.
    UsbChipDisk& unnumbered = Attach(BridgeModel::Qk20336, -1);
    EXPECT_EQ(receiver->Take(), (Texts{"255:0"}));

    panel->OnDeviceRemoved(&d.disk);
    EXPECT_EQ(receiver->Take(), (Texts{"2:255"}));
    EXPECT_EQ(panel->ChipList()->FindByDevice(&d.disk), nullptr);
    panel->OnDeviceRemoved(&d.disk); // no chip disk any more
    EXPECT_TRUE(receiver->Take().empty());
    panel->OnDeviceRemoved(&unnumbered.disk);
    EXPECT_EQ(receiver->Take(), (Texts{"255:255"}));
}

TEST_F(ControllerTest, OtherDevicesOnlyCloseTheirHandles) {
    disks.push_back(
        std::make_unique<UsbChipDisk>(machine, BridgeModel::Qk20338, "\\\\.\\PhysicalDrive9"));
    UsbChipDisk& scsi = *disks.back();
    scsi.disk.SetBus(BusType::Scsi);
    panel->OnDeviceAdded(&scsi.disk);
    EXPECT_GE(scsi.disk.closes, 1);
    int closes = scsi.disk.closes;
    panel->OnDeviceRemoved(&scsi.disk);
    EXPECT_EQ(scsi.disk.closes, closes + 1);

    clUsbDevice usb;
    panel->OnDeviceAdded(&usb);
    panel->OnDeviceRemoved(&usb);
    panel->OnDeviceAdded(nullptr);
    panel->OnDeviceRemoved(nullptr);
    EXPECT_TRUE(receiver->Take().empty());
    EXPECT_EQ(panel->ChipList()->First(), nullptr);
}

TEST_F(ControllerTest, MessageLayout) {
    Attach(BridgeModel::Qk20338, 0x1234);
    ASSERT_EQ(receiver->received.size(), 1u);
    const Receiver::Received& r = receiver->received[0];
    EXPECT_EQ(r.wParam, 0u);
    EXPECT_EQ(r.dwData, 0u);
    EXPECT_EQ(r.bytes, (std::vector<uint8_t>{'V', 'E', 'X', 'O', 0x34, 0}));
}

TEST_F(ControllerTest, ShortPressIsReportedOnRelease) {
    UsbChipDisk& d = Attach(BridgeModel::Qk20336, 1);
    receiver->Take();
    d.sim.chip.Press(0);
    Ticks(3);
    EXPECT_TRUE(receiver->Take().empty());
    EXPECT_EQ(panel->ChipList()->PressedBits(), 1);
    d.sim.chip.Release(0);
    Ticks(1);
    EXPECT_EQ(receiver->Take(), (Texts{"1:1"}));
    EXPECT_EQ(panel->ChipList()->PressedDisk(), nullptr);
    EXPECT_EQ(panel->PressTick(), 0u);
    Ticks(5);
    EXPECT_TRUE(receiver->Take().empty());
}

TEST_F(ControllerTest, ButtonAddedDuringAPressJoinsTheMaskAndRestartsTheTime) {
    UsbChipDisk& d = Attach(BridgeModel::Qk20338, 4);
    receiver->Take();
    d.sim.chip.Press(0);
    Ticks(1); // press found
    Ticks(5);
    d.sim.chip.Press(2); // button 3 joins 500 ms into the press
    Ticks(1);
    EXPECT_EQ(panel->ChipList()->PressedBits(), 5);
    Ticks(9); // a second after the first button: not long, the time restarted
    EXPECT_TRUE(receiver->Take().empty());
    Ticks(1);
    EXPECT_EQ(receiver->Take(), (Texts{"4:133"})); // 0x85

    // Both still held: a new press, released as the plain mask.
    Ticks(1);
    d.sim.chip.ReleaseAll();
    Ticks(1);
    EXPECT_EQ(receiver->Take(), (Texts{"4:5"}));
}

TEST_F(ControllerTest, ReleasingOneOfTwoButtonsSendsTheUnionWhenAllAreUp) {
    UsbChipDisk& d = Attach(BridgeModel::Qk20336, 1);
    receiver->Take();
    d.sim.chip.Press(0);
    Ticks(1);
    d.sim.chip.Press(1);
    Ticks(1);
    d.sim.chip.Release(0); // a strict subset: restarts the time, never long
    Ticks(15);
    EXPECT_TRUE(receiver->Take().empty());
    d.sim.chip.Release(1);
    Ticks(1);
    EXPECT_EQ(receiver->Take(), (Texts{"1:3"}));
}

// The press time and the reading times set by hand: the long press comes on
// the first reading at least a second after the press was seen, also when
// the tick count wraps in between.
TEST_F(ControllerTest, LongPressAtOneSecond) {
    struct Case {
        DWORD start;
    } cases[] = {{5000}, {0xFFFFFE00u}, {0xFFFFFFFFu}};
    UsbChipDisk& d = Attach(BridgeModel::Qk20336, 7);
    receiver->Take();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        machine.SetTicks(c.start);
        d.sim.chip.Press(0);
        panel->PollButtons();
        EXPECT_EQ(panel->PressTick(), c.start);
        machine.SetTicks(c.start + 999);
        panel->PollButtons();
        EXPECT_TRUE(receiver->Take().empty());
        machine.SetTicks(c.start + 1000);
        panel->PollButtons();
        EXPECT_EQ(receiver->Take(), (Texts{"7:129"}));
        d.sim.chip.Release(0);
        panel->PollButtons(); // nothing pressed: no new press
        EXPECT_TRUE(receiver->Take().empty());
    }
}

TEST_F(ControllerTest, HeldButtonRepeatsTheLongPressEverySecondThenReportsTheRelease) {
    UsbChipDisk& d = Attach(BridgeModel::Qk20336, 1);
    receiver->Take();
    d.sim.chip.Press(1);
    Ticks(1);  // found
    Ticks(10); // one second held
    EXPECT_EQ(receiver->Take(), (Texts{"1:130"}));
    Ticks(1);  // found again as a new press
    Ticks(10); // another second
    EXPECT_EQ(receiver->Take(), (Texts{"1:130"}));
    Ticks(3);
    d.sim.chip.Release(1);
    Ticks(1);
    EXPECT_EQ(receiver->Take(), (Texts{"1:2"}));
}

TEST_F(ControllerTest, RemovingThePressedDiskEndsThePressWithoutARelease) {
    UsbChipDisk& d = Attach(BridgeModel::Qk20336, 3);
    receiver->Take();
    d.sim.chip.Press(0);
    Ticks(2);
    panel->OnDeviceRemoved(&d.disk);
    EXPECT_EQ(receiver->Take(), (Texts{"3:255"}));
    EXPECT_EQ(panel->ChipList()->PressedDisk(), nullptr);
    d.sim.chip.Release(0);
    Ticks(12);
    EXPECT_TRUE(receiver->Take().empty());
}

TEST_F(ControllerTest, EarlierDiskWinsAndTheOtherWaitsForTheEndOfThePress) {
    UsbChipDisk& first = Attach(BridgeModel::Qk20336, 1);
    UsbChipDisk& second = Attach(BridgeModel::Qk20336, 2);
    receiver->Take();
    first.sim.chip.Press(0);
    second.sim.chip.Press(1);
    Ticks(1);
    int secondReads = second.sim.chip.gpioReads;
    Ticks(3);
    EXPECT_EQ(second.sim.chip.gpioReads, secondReads);
    first.sim.chip.Release(0);
    Ticks(1);
    EXPECT_EQ(receiver->Take(), (Texts{"1:1"}));
    Ticks(1); // the second disk is read again and found pressed
    second.sim.chip.Release(1);
    Ticks(1);
    EXPECT_EQ(receiver->Take(), (Texts{"2:2"}));
}

TEST_F(ControllerTest, NothingIsLostWithoutAReceivingWindow) {
    receiver.reset();
    UsbChipDisk& d = Attach(BridgeModel::Qk20336, 1);
    ASSERT_NE(panel->ChipList()->First(), nullptr);
    EXPECT_EQ(panel->SendButtonMessage(1, 0), 0);
    d.sim.chip.Press(0);
    Ticks(2);
    d.sim.chip.Release(0);
    Ticks(1);
    EXPECT_EQ(panel->ChipList()->PressedDisk(), nullptr); // the press ended anyway
    receiver = std::make_unique<Receiver>();
    d.sim.chip.Press(1);
    Ticks(1);
    d.sim.chip.Release(1);
    Ticks(1);
    EXPECT_EQ(receiver->Take(), (Texts{"1:2"}));
}

// The poll timer is off while a tick works, also while the receiver holds
// the send, and back on afterwards.
TEST_F(ControllerTest, NoTickStartsWhileOneRuns) {
    UsbChipDisk& d = Attach(BridgeModel::Qk20336, 1);
    receiver->Take();
    bool enabledDuringSend = true;
    int nestedTicks = 0;
    receiver->during = [&] {
        enabledDuringSend = panel->PollTimer()->Enabled();
        int before = d.sim.chip.gpioReads;
        timers.Advance(2000); // the receiver takes two seconds
        nestedTicks = d.sim.chip.gpioReads - before;
    };
    d.sim.chip.Press(0);
    Ticks(1);
    d.sim.chip.Release(0);
    Ticks(1);
    EXPECT_EQ(receiver->Take(), (Texts{"1:1"}));
    EXPECT_FALSE(enabledDuringSend);
    EXPECT_EQ(nestedTicks, 0);
    EXPECT_TRUE(panel->PollTimer()->Enabled());
    EXPECT_EQ(timers.DueIn(*panel->PollTimer()), 100);
}

// Without a disk list (unknown Windows) the map does not start, and the
// controller stays idle. The OS code is kept per process: own process.
int StartOnUnknownWindows() {
    SimMachine machine;
    machine.Install();
    machine.FailVersionQuery(true);
    clTamberloPanel panel;
    if (panel.Start())
        return 1;
    if (panel.PollTimer() == nullptr || panel.PollTimer()->Enabled())
        return 2;
    panel.OnPollTimer(nullptr);
    return 0;
}

TEST(ControllerDeathTest, FailedStartLeavesTheControllerIdle) {
    EXPECT_EXIT(std::exit(StartOnUnknownWindows()), testing::ExitedWithCode(0), "");
}

} // namespace

namespace {

// The controller with the real map on a simulated machine: a bridge on a
// root port of a USB host controller and the disk behind it.
class ControllerOnMachineTest : public testing::Test {
protected:
    void SetUp() override {
        machine.Install();
        previousTimers = vcl::InstallTimers(&timers);
        timers.SetClock([this](unsigned milliseconds) { machine.Advance(milliseconds); });
        controller = &bus.AddHostController(0, 2);
    }
    void TearDown() override {
        panel.reset();
        vcl::InstallTimers(previousTimers);
    }

    void PlugBridgeDisk() {
        auto& bridge = bus.PlugDevice(controller->rootHub, 1, 0x152D, 0x2338);
        disk.storageBusType = BusTypeUsb;
        disk.deviceNumber = 2;
        diskNode = machine.Plug(bridge.devnode, "USBSTOR\\DISK1", kDiskInterfaceClass,
                                "\\\\?\\USBSTOR#DISK1", &disk);
    }
    void UnplugBridgeDisk() {
        bus.Unplug(controller->rootHub, 1);
        DiskEvent(DBT_DEVICEREMOVECOMPLETE);
    }
    // A disk-interface broadcast for the disk, as Windows sends it.
    void DiskEvent(WPARAM event) {
        const std::string name = "\\\\?\\USBSTOR#DISK1";
        const size_t offset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
        std::vector<char> bytes(offset + name.size() + 1, '\0');
        auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE_A*>(bytes.data());
        record->dbcc_size = DWORD(bytes.size());
        record->dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        record->dbcc_classguid = kDiskInterfaceClass;
        std::memcpy(record->dbcc_name, name.c_str(), name.size() + 1);
        SendMessageA(panel->Map()->MessageWindow()->WindowHandle(), WM_DEVICECHANGE, event,
                     reinterpret_cast<LPARAM>(bytes.data()));
    }
    void Ticks(int count) { timers.Advance(unsigned(count) * clTamberloPanel::PollInterval); }

    SimMachine machine;
    vexo::sim::SimUsbBus bus{machine};
    vexo::sim::SimUsbBus::Controller* controller = nullptr;
    vexo::sim::SimChipDisk disk{BridgeModel::Qk20338};
    DEVINST diskNode = 0;
    vcl::TManualTimers timers;
    vcl::TimerService* previousTimers = nullptr;
    Receiver receiver;
    std::unique_ptr<clTamberloPanel> panel = std::make_unique<clTamberloPanel>();
};

TEST_F(ControllerOnMachineTest, DiskAttachedAtStartPressedAndUnplugged) {
    PlugBridgeDisk();
    ASSERT_TRUE(panel->Start());
    EXPECT_EQ(receiver.Take(), (Texts{"2:0"})); // reported inside Start

    disk.chip.Press(1); // button 2
    Ticks(3);
    disk.chip.Release(1);
    Ticks(1);
    EXPECT_EQ(receiver.Take(), (Texts{"2:2"}));
    Ticks(5);
    EXPECT_EQ(machine.Handles().OpenCount(), 0u); // idle chip disks keep nothing open

    UnplugBridgeDisk();
    EXPECT_TRUE(receiver.Take().empty()); // reported at the next tick only
    Ticks(1);
    EXPECT_EQ(receiver.Take(), (Texts{"2:255"}));
    EXPECT_EQ(panel->ChipList()->First(), nullptr);
}

TEST_F(ControllerOnMachineTest, DiskArrivingLaterIsReportedAtTheNextTick) {
    ASSERT_TRUE(panel->Start());
    EXPECT_TRUE(receiver.Take().empty());
    PlugBridgeDisk();
    DiskEvent(DBT_DEVICEARRIVAL);
    EXPECT_TRUE(receiver.Take().empty()); // the window never calls the controller
    Ticks(1);
    EXPECT_EQ(receiver.Take(), (Texts{"2:0"}));
}

// A disk that stops answering in the middle of a press keeps its last
// reading until Windows announces its removal: a failed read is no release.
TEST_F(ControllerOnMachineTest, UnansweringDiskKeepsItsPressUntilTheRemovalNotice) {
    PlugBridgeDisk();
    ASSERT_TRUE(panel->Start());
    receiver.Take();
    disk.chip.Press(0);
    Ticks(2);
    ASSERT_NE(panel->ChipList()->PressedDisk(), nullptr);
    bus.Unplug(controller->rootHub, 1); // every request fails from now on
    disk.chip.Release(0);               // and the hand leaves the enclosure
    Ticks(5);
    EXPECT_TRUE(receiver.Take().empty());
    EXPECT_EQ(panel->ChipList()->PressedBits(), 1);
    DiskEvent(DBT_DEVICEREMOVECOMPLETE);
    Ticks(1);
    EXPECT_EQ(receiver.Take(), (Texts{"2:255"}));
    EXPECT_EQ(panel->ChipList()->First(), nullptr);
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
}

// The chip disks go before the map's disks they wrap, also in the middle of
// a press, and every handle is closed at the end.
TEST_F(ControllerOnMachineTest, DeletedDuringAPressClosesEverything) {
    PlugBridgeDisk();
    ASSERT_TRUE(panel->Start());
    disk.chip.Press(0);
    Ticks(2);
    ASSERT_NE(panel->ChipList()->PressedDisk(), nullptr);
    panel.reset();
    EXPECT_EQ(machine.Handles().OpenCount(), 0u);
    EXPECT_TRUE(machine.Notifications().empty());
}

} // namespace
