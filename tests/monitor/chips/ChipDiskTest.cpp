/*
 * Checks how chip disks turn the GPIO value of a bridge chip into button bits, first on a scripted
 * chip whose answers a test sets, then on the real chip classes over simulated hardware. The usual
 * path is to bind pins to button bits with MapIniValue, press simulated pins and look at
 * ReadButtons. The USB classes reach their chip through the wrapped disk's SCSI transport, the ATA
 * class through its ATA helper, so a test must press pins on the chip at the end of the right
 * path. Bindings come before readings, because a chip with nothing mapped is not asked. The last
 * test replaces the bench with an NT disk and its own ATA helpers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "library/disks/NtAta.h"
#include "library/disks/NtDisk.h"
#include "library/util/TextHelpers.h"
#include "monitor/BridgeCommands.h"
#include "monitor/ChipDiskAta.h"
#include "monitor/ChipDiskScsi.h"
#include "tests/monitor/chips/ChipBench.h"

namespace {

using vexo::sim::BridgeModel;

// A chip with pins "GPIO1" (0x01, high when pressed) and "GPIO2" (0x10, low
// when pressed) whose GPIO reads a test scripts.
class ScriptedChip : public clChipDisk {
public:
    // In each entry the second value is the pin's mask and the third its level when pressed, so
    // 0x10 with 0 makes GPIO2 low-active. The table is filled before the body hands it over with
    // its two entries and the name length, 5 as in "GPIO1".
    ScriptedChip() : table{{0, 0x01, 0x01, 0}, {0, 0x10, 0, 0}} { SetButtonMap(table, 2, 5); }
    // Pins count from 1; index 0 and index 3 give null.
    const char* GpioName(int32_t index) override {
        static const char* const names[] = {"GPIO1", "GPIO2"};
        return index >= 1 && index <= 2 ? names[index - 1] : nullptr;
    }
    // Counts the attempt before it can fail, so reads also shows failed requests. On failure
    // *value stays untouched.
    bool ReadGpio(uint16_t* value) override {
        ++reads;
        if (!answers)
            return false;
        *value = gpio;
        return true;
    }
    bool answers = true;
    uint16_t gpio = 0;
    int reads = 0;

private:
    ButtonMapEntry table[2];
};

// A pin name has to match as a whole: another letter case, a trailing blank or a missing digit
// binds nothing and gives 0.
TEST(ChipDisk, IniValueBindsThePinItNames) {
    struct Case {
        const char* text;
        uint16_t result;
        int32_t mappedPin;
    } cases[] = {
        {"GPIO1", 1, 1}, {"GPIO2", 2, 2}, {"gpio1", 0, 0}, {"GPIO1 ", 0, 0},
        {"GPIO", 0, 0},  {"GPIO3", 0, 0}, {"", 0, 0},      {nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        ScriptedChip chip;
        // The button bit passed in is 4 while the results are 1 and 2, so the result tells which
        // pin was bound. It is neither the button bit nor, for GPIO2, the mask 0x10.
        EXPECT_EQ(chip.MapIniValue(c.text, 4), c.result);
        EXPECT_EQ(chip.MappedCount(), c.mappedPin != 0 ? 1 : 0);
        if (c.mappedPin != 0) {
            const ButtonMapEntry* entry = chip.Entry(c.mappedPin);
            EXPECT_EQ(entry->state, 1);
            EXPECT_EQ(entry->buttonBit, 4);
            // Mask and level stay as the chip class set them.
            EXPECT_EQ(entry->mask, c.mappedPin == 1 ? 0x01 : 0x10);
            EXPECT_EQ(entry->expected, c.mappedPin == 1 ? 0x01 : 0);
        }
    }
}

// An entry holds one button bit, so a second binding replaces the first instead of adding to it.
// In 0x11 the bit of GPIO1 is set, which is its pressed level, and the result is 2 rather than 1
// or 3.
TEST(ChipDisk, LaterBindingOfAPinWins) {
    ScriptedChip chip;
    chip.MapIniValue("GPIO1", 1);
    chip.MapIniValue("GPIO1", 2);
    chip.gpio = 0x11; // GPIO1 pressed, GPIO2 released
    EXPECT_EQ(chip.ReadButtons(), 2);
}

// With no pin mapped, ReadButtons returns 0 without calling ReadGpio, although the scripted value
// shows GPIO1 pressed. A plain clChipDisk without a button table has to stand the same calls.
TEST(ChipDisk, NothingMappedReadsNothing) {
    ScriptedChip chip;
    chip.gpio = 0x01;
    EXPECT_EQ(chip.ReadButtons(), 0);
    EXPECT_EQ(chip.reads, 0);
    clChipDisk bare;
    EXPECT_EQ(bare.ReadButtons(), 0);
    EXPECT_EQ(bare.MappedCount(), 0);
    EXPECT_EQ(bare.GpioIndex("GPIO1"), 0);
    EXPECT_EQ(bare.MapIniValue("GPIO1", 1), 0);
}

// The idle value gives each mapped pin the level opposite to its pressed one. GPIO1 adds nothing,
// GPIO2 adds its mask 0x10, and an unmapped pin stays out of the value.
TEST(ChipDisk, IdleValueShowsEveryMappedButtonReleased) {
    ScriptedChip chip;
    EXPECT_EQ(chip.IdleGpioValue(), 0);
    chip.MapIniValue("GPIO1", 1); // high-active: low when released
    EXPECT_EQ(chip.IdleGpioValue(), 0);
    chip.MapIniValue("GPIO2", 2); // low-active: high when released
    EXPECT_EQ(chip.IdleGpioValue(), 0x10);
    // There has been no reading yet. A last value of 0 would make the low-active GPIO2 look
    // pressed.
    EXPECT_EQ(chip.LastGpioValue(), 0x10);
}

// A failed read must look neither like a press nor like a release, so ReadButtons falls back on
// the last value it has.
TEST(ChipDisk, FailedReadsRepeatTheLastValue) {
    ScriptedChip chip;
    chip.MapIniValue("GPIO1", 1);
    chip.MapIniValue("GPIO2", 2);
    chip.ApplyButtonMap();

    // Unreachable from the start: the idle value shows both released.
    chip.answers = false;
    // In the idle value 0x10 the bit of GPIO1 is low and that of GPIO2 high, both released, hence
    // 0.
    EXPECT_EQ(chip.ReadButtons(), 0);
    // The chip was asked; the 0 above comes from a failed read, not from a skipped one.
    EXPECT_EQ(chip.reads, 1);

    chip.answers = true;
    chip.gpio = 0x01; // GPIO1 pressed, GPIO2 pressed (low)
    // 0x01 masked with 0x01 gives GPIO1's pressed level 0x01, and masked with 0x10 gives GPIO2's
    // pressed level 0. Button bits 1 and 2 together make 3.
    EXPECT_EQ(chip.ReadButtons(), 3);
    chip.answers = false;
    EXPECT_FALSE(chip.UpdateGpio());
    EXPECT_EQ(chip.ReadButtons(), 3); // the press goes on with the last reading
    chip.answers = true;
    chip.gpio = 0x10;
    EXPECT_EQ(chip.ReadButtons(), 0);
}

// The model data of each chip class.
TEST(ChipClasses, ModelData) {
    // One expected row of a chip's button table before any binding.
    struct Pin {
        const char* name;
        uint16_t mask;
        uint16_t expected;
    };
    struct Case {
        const char* name;
        std::unique_ptr<clChipDisk> chip;
        std::vector<Pin> pins;
        const char* chipName;
        const char* iniName;
    };
    // The same pin name stands for different bits on the two sides of the QK20336: GPIO1 is 0x01
    // on ATA but 0x02 on USB. Code that takes a mask from the wrong class would mix up the
    // buttons.
    Case cases[] = {
        {"ATA QK20336",
         std::make_unique<clChipDiskAtaQk20336>(),
         {{"GPIO1", 0x01, 0x01}, {"GPIO2", 0x10, 0x10}},
         "Norvane QK20336",
         "QK20336.INI"},
        {"USB QK20336",
         std::make_unique<clChipDiskScsiQk20336>(),
         {{"GPIO1", 0x02, 0x02}, {"GPIO2", 0x01, 0x01}},
         "Norvane QK20336",
         "QK20336.INI"},
        {"USB QK20338",
         std::make_unique<clChipDiskScsiQk20338>(),
         {{"GPIO0", 0x01, 0}, {"GPIO1", 0x02, 0}, {"GPIO2", 0x04, 0}},
         "Norvane QK20338",
         "QK20338.INI"},
        {"unknown model", std::make_unique<clChipDiskScsiQk2033X>(), {}, nullptr, nullptr},
    };
    // Taken by reference, since the unique_ptr makes a Case impossible to copy.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        clChipDisk& chip = *c.chip;
        int32_t n = static_cast<int32_t>(c.pins.size());
        // Stops here on a wrong count, because the loop below walks the table by this number.
        ASSERT_EQ(chip.EntryCount(), n);
        EXPECT_EQ(chip.GpioNameLength(), n != 0 ? 5 : 0);
        EXPECT_EQ(chip.MappedCount(), 0);
        // Index 0 means no pin and n + 1 lies past the table; both must give null, also for the
        // unknown model where n is 0.
        EXPECT_EQ(chip.GpioName(0), nullptr);
        EXPECT_EQ(chip.GpioName(n + 1), nullptr);
        for (int32_t i = 1; i <= n; ++i) {
            const Pin& pin = c.pins[i - 1];
            EXPECT_STREQ(chip.GpioName(i), pin.name);
            EXPECT_EQ(chip.GpioIndex(pin.name), i);
            const ButtonMapEntry* entry = chip.Entry(i);
            ASSERT_NE(entry, nullptr);
            // A fresh chip has masks and levels but no bindings: state and buttonBit stay 0 until
            // MapIniValue sets them.
            EXPECT_EQ(entry->state, 0);
            EXPECT_EQ(entry->mask, pin.mask);
            EXPECT_EQ(entry->expected, pin.expected);
            EXPECT_EQ(entry->buttonBit, 0);
        }
        EXPECT_EQ(chip.Entry(n + 1), nullptr);
        if (c.chipName != nullptr)
            EXPECT_STREQ(chip.ChipName(), c.chipName);
        else
            EXPECT_EQ(chip.ChipName(), nullptr);
        if (c.iniName != nullptr)
            EXPECT_STREQ(chip.IniFileName(), c.iniName);
        else
            EXPECT_EQ(chip.IniFileName(), nullptr);
    }
}

// A chip disk wrapping the bench's disk.
template <typename Chip> struct Wrapped {
    // The chip is given the address of the bench's disk. Declare the bench before the wrapper, so
    // that the chip is destroyed first and does not outlive the disk.
    explicit Wrapped(ChipBench& bench) { chip.SetUnderlyingDevice(&bench.disk); }
    Chip chip;
};

// Pin 0 of the simulated USB chip is GPIO1 with mask 0x02, pin 1 is GPIO2 with mask 0x01. The
// button bits come from the bindings, so value 0x02 still gives button bit 1.
TEST(ChipClasses, UsbQk20336ButtonsFromTheChip) {
    ChipBench bench(BridgeModel::Qk20336);
    Wrapped<clChipDiskScsiQk20336> w(bench);
    w.chip.MapIniValue("GPIO1", 1);
    w.chip.MapIniValue("GPIO2", 2);
    EXPECT_EQ(w.chip.ReadButtons(), 0);
    bench.Chip().Press(0); // GPIO byte 0x02
    EXPECT_EQ(w.chip.ReadButtons(), 1);
    EXPECT_EQ(w.chip.LastGpioValue(), 0x02);
    bench.Chip().Press(1);
    EXPECT_EQ(w.chip.ReadButtons(), 3);
    // Three calls of ReadButtons made three chip reads: one each, with nothing served from an
    // earlier value.
    EXPECT_EQ(bench.Chip().gpioReads, 3);
}

// The presses go to bench.ataChip, because the ATA class sends its command through the disk's ATA
// helper and not to the USB chip that Chip() returns.
TEST(ChipClasses, AtaQk20336ButtonsFromTheChip) {
    ChipBench bench;
    Wrapped<clChipDiskAtaQk20336> w(bench);
    EXPECT_EQ(w.chip.AtaHelper(), bench.ata);
    w.chip.MapIniValue("GPIO1", 1);
    w.chip.MapIniValue("GPIO2", 2);
    bench.ataChip.Press(0);
    bench.ataChip.Press(1); // GPIO byte 0x11
    EXPECT_EQ(w.chip.ReadButtons(), 3);
    EXPECT_EQ(w.chip.LastGpioValue(), 0x11);
}

// With three low-active pins the idle value is 0x01 + 0x02 + 0x04 = 0x07. Pressing pin 0 clears
// its bit, and in 0x0006 only GPIO0 is at its pressed level 0.
TEST(ChipClasses, Qk20338DefaultsAreLowWhenPressed) {
    ChipBench bench(BridgeModel::Qk20338);
    Wrapped<clChipDiskScsiQk20338> w(bench);
    w.chip.MapIniValue("GPIO0_LOW", 1);
    w.chip.MapIniValue("GPIO1_LOW", 2);
    w.chip.MapIniValue("GPIO2_LOW", 4);
    w.chip.ApplyButtonMap();
    EXPECT_EQ(w.chip.LastGpioValue(), 0x07);
    bench.Chip().Press(0); // GPIO value 0x0006
    EXPECT_EQ(bench.Chip().GpioValue(), 0x0006);
    EXPECT_EQ(w.chip.ReadButtons(), 1);
}

// On this chip the value is a pin name plus _LOW or _HIGH, and the suffix sets the entry's
// expected level: 0 for low, the pin's mask for high. The name without a suffix, another letter
// case or extra letters bind nothing. Pin 3 gives the result 4, so the result is a bit and not the
// pin number.
TEST(ChipClasses, Qk20338IniValueSetsThePressedLevel) {
    struct Case {
        const char* text;
        uint16_t result;
        int32_t pin;
        uint16_t expected;
    } cases[] = {
        {"GPIO0_LOW", 1, 1, 0}, {"GPIO2_HIGH", 4, 3, 0x04}, {"GPIO1_HIGH", 2, 2, 0x02},
        {"GPIO1_low", 0, 0, 0}, {"GPIO1_High", 0, 0, 0},    {"GPIO1", 0, 0, 0},
        {"GPIO3_LOW", 0, 0, 0}, {"GPIO1_LOWX", 0, 0, 0},    {"GPIO1 _LOW", 0, 0, 0},
        {"gpio1_LOW", 0, 0, 0}, {"GPIO1_HIGHER", 0, 0, 0},  {nullptr, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text != nullptr ? c.text : "(null)");
        clChipDiskScsiQk20338 chip;
        EXPECT_EQ(chip.MapIniValue(c.text, 8), c.result);
        EXPECT_EQ(chip.MappedCount(), c.pin != 0 ? 1 : 0);
        if (c.pin != 0) {
            EXPECT_EQ(chip.Entry(c.pin)->expected, c.expected);
            EXPECT_EQ(chip.Entry(c.pin)->buttonBit, 8);
        }
    }
    // A high-active pin presses with its bit set.
    ChipBench bench(BridgeModel::Qk20338);
    Wrapped<clChipDiskScsiQk20338> w(bench);
    w.chip.MapIniValue("GPIO2_HIGH", 4);
    // The simulated pin has to agree with the binding. Left low-active, it would read high when
    // released and count as pressed in the first check.
    bench.Chip().pins[2].activeHigh = true;
    EXPECT_EQ(w.chip.ReadButtons(), 0);
    bench.Chip().Press(2);
    EXPECT_EQ(w.chip.ReadButtons(), 4);
}

// The class for an unknown model has no pins to bind, and a direct ReadGpio fails too, without a
// vendor command reaching the chip.
TEST(ChipClasses, UnknownModelNeverAsksTheChip) {
    ChipBench bench(BridgeModel::Qk20338);
    Wrapped<clChipDiskScsiQk2033X> w(bench);
    EXPECT_EQ(w.chip.MapIniValue("GPIO0_LOW", 1), 0);
    w.chip.ApplyButtonMap();
    EXPECT_EQ(w.chip.ReadButtons(), 0);
    uint16_t value = 0;
    EXPECT_FALSE(w.chip.ReadGpio(&value));
    EXPECT_EQ(bench.VendorCommands(), 0u);
}

// AfterButtonRead makes one more GPIO read on both QK20336 classes, while the QK20338 class sends
// nothing.
TEST(ChipClasses, ReadAfterAPressGoesToTheChip) {
    ChipBench q36(BridgeModel::Qk20336);
    Wrapped<clChipDiskScsiQk20336> usb36(q36);
    usb36.chip.AfterButtonRead();
    EXPECT_EQ(q36.Chip().gpioReads, 1);

    ChipBench ata(BridgeModel::Qk20336);
    Wrapped<clChipDiskAtaQk20336> ata36(ata);
    ata36.chip.AfterButtonRead();
    EXPECT_EQ(ata.ataChip.gpioReads, 1);

    ChipBench q38(BridgeModel::Qk20338);
    Wrapped<clChipDiskScsiQk20338> usb38(q38);
    usb38.chip.AfterButtonRead();
    EXPECT_EQ(q38.VendorCommands(), 0u);

    // Without a wrapped disk nothing is sent and nothing breaks.
    clChipDiskScsiQk20336 alone36;
    clChipDiskAtaQk20336 aloneAta;
    alone36.AfterButtonRead();
    aloneAta.AfterButtonRead();
    uint16_t value = 0;
    EXPECT_FALSE(alone36.ReadGpio(&value));
    EXPECT_FALSE(aloneAta.ReadGpio(&value));
    EXPECT_EQ(alone36.ScsiTransport(), nullptr);
    EXPECT_EQ(aloneAta.AtaHelper(), nullptr);
}

// A chip can put a gate in front of its GPIO. CheckGpioAccess fetches the gate state and the
// permission; until it has run, reading counts as allowed.
TEST(ChipClasses, GpioGateStopsTheReads) {
    ChipBench bench(BridgeModel::Qk20336);
    bench.Chip().gpioGate = 2;
    bench.Chip().gpioAllowed = false;
    Wrapped<clChipDiskScsiQk20336> w(bench);
    EXPECT_TRUE(w.chip.GpioReadAllowed());
    w.chip.CheckGpioAccess();
    EXPECT_EQ(w.chip.GpioState(), 2);
    EXPECT_FALSE(w.chip.GpioReadAllowed());
    size_t before = bench.VendorCommands();
    uint16_t value = 0;
    EXPECT_FALSE(w.chip.ReadGpio(&value));
    // The refusal comes from the stored state, so no command goes out.
    EXPECT_EQ(bench.VendorCommands(), before);

    bench.Chip().gpioAllowed = true;
    // The permission is kept between calls, so the chip's change shows after OnIdle has asked
    // again.
    w.chip.OnIdle();
    EXPECT_TRUE(w.chip.GpioReadAllowed());
    EXPECT_TRUE(w.chip.ReadGpio(&value));

    // A chip without a gate: the flag is not asked.
    ChipBench plain(BridgeModel::Qk20336);
    Wrapped<clChipDiskScsiQk20336> p(plain);
    p.chip.CheckGpioAccess();
    EXPECT_EQ(p.chip.GpioState(), 0);
    // One command fetched the gate state 0. Asking for the permission would have been a second
    // one, and OnIdle has nothing to refresh either.
    EXPECT_EQ(plain.VendorCommands(), 1u);
    p.chip.OnIdle();
    EXPECT_EQ(plain.VendorCommands(), 1u);
}

// The firmware version, revision and chip ID must land in their own fields, so the simulated
// values all differ.
TEST(ChipClasses, Qk20336IdentifiesItself) {
    ChipBench bench(BridgeModel::Qk20336);
    bench.Chip().firmwareVersion = 0x0203;
    bench.Chip().revision = 0x44;
    Wrapped<clChipDiskScsiQk20336> w(bench);
    ASSERT_TRUE(w.chip.IdentifyChip());
    EXPECT_EQ(w.chip.ChipId(), 0x2336);
    EXPECT_EQ(w.chip.InfoValue(), 0x0203);
    EXPECT_EQ(w.chip.InfoByte6(), 0x44);
    EXPECT_EQ(w.chip.ModelCode(), 0x71030306u); // 'q', 3, 3, 6
    EXPECT_TRUE(w.chip.GpioReadAllowed());

    clChipDiskScsiQk20336 alone;
    EXPECT_FALSE(alone.IdentifyChip());
    EXPECT_FALSE(alone.LoadChipInfo());
}

// The model decides first: QK20335 with revision 0xB5 gets no suffix, while QK20338 with the same
// revision becomes "B5". A QK20338 with a revision such as 0xB4 keeps the plain name, which is
// also the name before IdentifyChip.
TEST(ChipClasses, Qk20338NamesItselfByChipIdOrRevision) {
    struct Case {
        BridgeModel model;
        bool text;
        uint8_t revision;
        const char* name;
    } cases[] = {
        {BridgeModel::Qk20335, true, 0xB5, "Norvane QK20335"},
        {BridgeModel::Qk20339, true, 0xB6, "Norvane QK20339"},
        {BridgeModel::Qk20338, true, 0xB5, "Norvane QK20338 B5"},
        {BridgeModel::Qk20338, false, 0xB6, "Norvane QK20338 B6"},
        {BridgeModel::Qk20338, false, 0xB4, "Norvane QK20338"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ChipBench bench(c.model);
        bench.usbDisk.ShowChipText(c.text);
        bench.Chip().revision = c.revision;
        Wrapped<clChipDiskScsiQk20338> w(bench);
        EXPECT_STREQ(w.chip.ChipName(), "Norvane QK20338");
        ASSERT_TRUE(w.chip.IdentifyChip());
        EXPECT_STREQ(w.chip.ChipName(), c.name);
    }
}

} // namespace

namespace {

// The ATA bridge's chip disk on an NT disk whose IDE helper sends the vendor
// command by IDE pass-through; and on one whose miniport helper cannot.
TEST(ChipClasses, AtaQk20336OverTheNtIdeHelper) {
    vexo::sim::SimMachine machine;
    machine.Install();
    vexo::sim::SimAtaChipDisk sim;
    machine.AddDevice("\\\\.\\ATADISK", &sim);
    clNtDisk disk;
    disk.SetPath(DuplicateText("ATADISK"));
    // The disk owns the helper set on it, so neither helper is deleted here.
    auto* helper = new clNtIdeAta;
    helper->SetOwner(&disk);
    disk.SetAtaHelper(helper);

    EXPECT_TRUE(AtaVendorProbe(helper));
    clChipDiskAtaQk20336 chip;
    chip.SetUnderlyingDevice(&disk);
    chip.MapIniValue("GPIO2", 1);
    EXPECT_EQ(chip.ReadButtons(), 0);
    sim.chip.Press(1);
    EXPECT_EQ(chip.ReadButtons(), 1);
    chip.CloseHandles();

    auto* miniport = new clNtScsiAta;
    miniport->SetOwner(&disk);
    disk.SetAtaHelper(miniport);
    EXPECT_FALSE(AtaVendorProbe(miniport));
    EXPECT_EQ(chip.ReadButtons(), 1); // the last reading stays
}

} // namespace
