/*
 * Drives button polling from one timer: each tick lets the map process device changes, whose
 * callbacks add or drop chip disks, and then takes one PollButtons step. The state of a press is
 * split: the chip list holds the pressed disk and the bits gathered so far, while pressTick here
 * holds the time of their last change. A press is sent when its buttons are released or when it
 * has lasted long enough, and ReportPress then clears both halves. Start has to succeed before any
 * tick arrives.
 */
#include "monitor/ButtonController.h"

#include <windows.h>

#include <new>

#include "library/maps/WinMap.h"
#include "library/util/WinShortcutUtil.h"
#include "monitor/ChipDisk.h"
#include "monitor/ChipDiskList.h"
#include "platform/seam/DeviceSeam.h"
#include "platform/vcl/Timer.h"

namespace {

// Spelled out as single characters so that sizeof is 4, the size of the message's magic field; a
// string literal would add a terminator.
constexpr char Magic[4] = {'V', 'E', 'X', 'O'};

// Keeps the low 8 bits, so disks 1 and 257 are both sent as 1.
uint8_t LowByte(int32_t number) {
    return static_cast<uint8_t>(number & 0xFF);
}

uint32_t Now() {
    return vexo::Devices().GetTickCount();
}

} // namespace

clTamberloPanel::clTamberloPanel()
    : pressTick(0), timer(nullptr), map(nullptr), chipList(nullptr), longPressSeconds(1) {
    BindShellHelpers();
}

clTamberloPanel::~clTamberloPanel() {
    // The timer is stopped and unhooked first, so no tick can reach the list or the map while they
    // are being freed.
    if (timer != nullptr) {
        timer->SetEnabled(false);
        timer->SetOnTimer(vcl::TNotifyEvent());
        delete timer;
        timer = nullptr;
    }
    // Chip disks close the handles of the map's disks they wrap: they go first.
    delete chipList;
    chipList = nullptr;
    delete map;
    map = nullptr;
    UnbindShellHelpers();
}

// Each Create method keeps an object that already exists, so calling this again after a failure
// allocates only what is still lacking.
bool clTamberloPanel::Start() {
    if (!CreateMap() || !CreateTimer() || !CreateChipDiskList())
        return false;
    // Both callbacks are bound, and the chip list exists, before StartMap, because the disks
    // already attached are reported during that call.
    map->OnAdd = TDeviceCallback(this, &clTamberloPanel::OnDeviceAdded);
    map->OnRemove = TDeviceCallback(this, &clTamberloPanel::OnDeviceRemoved);
    if (!map->StartMap())
        return false;
    timer->SetEnabled(true);
    return true;
}

bool clTamberloPanel::CreateMap() {
    if (map == nullptr)
        map = new (std::nothrow) TclWinDiskMap;
    return map != nullptr;
}

bool clTamberloPanel::CreateTimer() {
    if (timer != nullptr)
        return true;
    timer = new (std::nothrow) vcl::TTimer(nullptr);
    if (timer == nullptr)
        return false;
    timer->SetEnabled(false);
    timer->SetInterval(PollInterval);
    timer->SetOnTimer(vcl::TNotifyEvent(this, &clTamberloPanel::OnPollTimer));
    return true;
}

bool clTamberloPanel::CreateChipDiskList() {
    if (chipList == nullptr)
        chipList = new (std::nothrow) clNorvaneChipDiskList;
    return chipList != nullptr;
}

void clTamberloPanel::OnPollTimer(vcl::TObject*) {
    if (map == nullptr)
        return;
    // Disabled for the whole tick: ticks never overlap, and the next one
    // comes a full interval after this one's work.
    timer->SetEnabled(false);
    // Changes come before the buttons, so a disk whose removal is handled in this tick is no
    // longer polled.
    map->ProcessChanges();
    PollButtons();
    timer->SetEnabled(true);
}

void clTamberloPanel::OnDeviceAdded(clDevice* device) {
    if (device == nullptr)
        return;
    if (device->Type() == DeviceType::Disk)
        AddDisk(device);
    device->CloseHandles();
}

void clTamberloPanel::OnDeviceRemoved(clDevice* device) {
    if (device == nullptr)
        return;
    // RemoveDisk finds the chip disk through its link to the device, so it has to run before
    // ForgetDevice cuts that link.
    if (device->Type() == DeviceType::Disk)
        RemoveDisk(device);
    // The map deletes the device after this call; the chip disks lie outside
    // its tree and drop their links to it here.
    if (chipList != nullptr)
        chipList->ForgetDevice(device);
    device->CloseHandles();
}

clChipDisk* clTamberloPanel::AddDisk(clDevice* device) {
    if (chipList == nullptr)
        return nullptr;
    // The cast holds because the list's AddDevice returns either a clChipDisk or null. Null also
    // covers a device that is already wrapped, so no second arrival is sent.
    auto* chip = static_cast<clChipDisk*>(chipList->AddDevice(device));
    if (chip != nullptr)
        SendButtonMessage(LowByte(device->Number()), ButtonState::Arrived);
    return chip;
}

bool clTamberloPanel::RemoveDisk(clDevice* device) {
    if (chipList == nullptr)
        return false;
    clFunctionDisk* chip = chipList->FindByDevice(device);
    if (chip == nullptr)
        return false;
    chipList->Remove(chip);
    // The number is taken from the device, which still exists here, and not from the chip disk
    // just removed.
    SendButtonMessage(LowByte(device->Number()), ButtonState::Removed);
    return true;
}

int clTamberloPanel::SendButtonMessage(uint8_t diskNumber, uint8_t state) {
    HWND receiver = FindWindowA(nullptr, ButtonManagerTitle);
    if (receiver == nullptr)
        return 0;
    ButtonMessage message;
    for (size_t i = 0; i < sizeof(Magic); ++i)
        message.magic[i] = Magic[i];
    message.diskNumber = diskNumber;
    message.state = state;
    COPYDATASTRUCT data;
    data.dwData = 0;
    data.cbData = sizeof(message);
    data.lpData = &message;
    // SendMessageA returns only after the receiver has handled the message, so the data may live
    // on this stack frame; a slow receiver holds up the poll for as long.
    return static_cast<int>(
        SendMessageA(receiver, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
}

// Needs a pressed disk. Its number is read before ResetPress clears the pointer.
void clTamberloPanel::ReportPress(uint8_t state) {
    clChipDisk* pressed = chipList->PressedDisk();
    SendButtonMessage(LowByte(pressed->Number()), state);
    pressTick = 0;
    chipList->ResetPress();
}

// Zero longPressSeconds turns polling off altogether, short presses included.
void clTamberloPanel::PollButtons() {
    if (longPressSeconds == 0 || chipList == nullptr)
        return;
    clChipDisk* pressed = chipList->PressedDisk();
    // A disk that has left the list can no longer be followed, so its press is dropped without a
    // message.
    if (pressed != nullptr && chipList->IndexOf(pressed) < 0) {
        chipList->SetPressedDisk(nullptr);
        chipList->SetPressedBits(0);
        pressTick = 0;
        pressed = nullptr;
    }
    if (pressed == nullptr) {
        // FindPressed has stored the disk and its bits; only the clock is started here, and
        // nothing is sent until a later tick.
        if (chipList->FindPressed() != 0)
            pressTick = Now();
        return;
    }

    const uint16_t bits = pressed->ReadButtons();
    const uint16_t mask = chipList->PressedBits();
    // Release sends every button seen during the press: readings 1, 3, 0 report 3.
    if (bits == 0) {
        ReportPress(static_cast<uint8_t>(mask & 0xFF));
        return;
    }
    // A changed reading adds its bits and restarts the clock. Bits are not taken out: with 3
    // gathered and only 1 still held, the mask stays 3 and the clock restarts on each tick, so no
    // long press is sent in that state.
    if (bits != mask) {
        chipList->SetPressedBits(static_cast<uint16_t>(mask | bits));
        pressTick = Now();
        return;
    }
    // Unsigned difference: right across the wrap of the tick count.
    const uint32_t elapsed = Now() - pressTick;
    // With 1 second the limit is 1000 ms, and buttons 1 and 2 held that long give 3 | 0x80 = 0x83.
    if (static_cast<int64_t>(elapsed) >= static_cast<int64_t>(longPressSeconds) * 1000)
        ReportPress(static_cast<uint8_t>((mask & 0xFF) | ButtonState::LongPress));
}
