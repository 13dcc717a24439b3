// The button message from the monitor and the backup program's private window messages.
#pragma once

#include <windows.h>
#include <cstddef>

// Data of the WM_COPYDATA that the monitor (and a second instance) sends.
struct ButtonMessage {
    char Magic[4];   // "VEXO", no terminator
    BYTE DiskNumber; // low 8 bits of the disk's number
    BYTE State;      // ButtonState
};
static_assert(sizeof(ButtonMessage) == 6, "the button message is six bytes");
static_assert(offsetof(ButtonMessage, DiskNumber) == 4 && offsetof(ButtonMessage, State) == 5,
              "button message layout");

const char kButtonMagic[4] = {'V', 'E', 'X', 'O'};
const BYTE kStateArrived = 0;
const BYTE kStateRemoved = 255;
const BYTE kLongPressBit = 0x80;
// A second instance asks the first to show itself with this disk number and state.
const BYTE kShowRequestDisk = 9;
const BYTE kShowRequestState = 30;

// Only disk 9 with state 30 is the show request: a real disk numbered 9
// arrives, leaves and starts backups like any other.
inline bool IsShowRequest(const ButtonMessage& message) {
    return message.DiskNumber == kShowRequestDisk && message.State == kShowRequestState;
}

// Frame to backup window.
const UINT WM_DISK_REMOVED = 2026;
const UINT WM_DISK_ARRIVED = 2027;
const UINT WM_BUTTON_PRESSED = 2028;
const UINT WM_DEVICE_CHANGED = 2029; // wParam: the DeviceChangeRecord
// Language box to backup window, when another language is chosen.
const UINT WM_LANGUAGE_CHANGED = 2030;
// Frame to caption bar.
const UINT WM_FRAME_MAXIMIZED = 2030;
const UINT WM_FRAME_RESTORED = 2031;
// Frame to itself, posted when it has been made: handled once the program's
// message loop runs, after the first activation has hidden the frame.
const UINT WM_CREATION_DONE = 2032;

// What WM_DEVICE_CHANGED carries: the WM_DEVICECHANGE's data word and event type.
struct DeviceChangeRecord {
    DWORD_PTR Data;
    DWORD EventType;
};
static_assert(sizeof(DeviceChangeRecord) == 8, "two 32-bit fields");

const wchar_t kFrameTitle[] = L"ButtonManager@Vexo";
const wchar_t kMonitorTitle[] = L"Vexo Tamberlo";
