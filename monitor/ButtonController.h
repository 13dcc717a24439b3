// The button controller: owns the device-change map, the chip-disk list and a
// 100 ms poll timer. It turns the map's reports into chip disks, polls their
// buttons, times long presses and reports every arrival, removal, press and
// long press as a ButtonMessage to the window titled "ButtonManager@Vexo".
#pragma once

#include <cstdint>

#include "platform/vcl/Object.h"

class clDevice;
class clChipDisk;
class clNorvaneChipDiskList;
class TclWinDiskMap;

namespace vcl {
class TTimer;
}

// The data of one WM_COPYDATA message to the backup program.
#pragma pack(push, 1)
struct ButtonMessage {
    char magic[4];      // "VEXO", no terminator
    uint8_t diskNumber; // low 8 bits of the disk's device number
    uint8_t state;      // ButtonState
};
#pragma pack(pop)
static_assert(sizeof(ButtonMessage) == 6, "button message");

// State byte: arrival, removal, or the button bits of one press (bit i-1 for
// button i), with LongPress set when they were held.
namespace ButtonState {
constexpr uint8_t Arrived = 0;
constexpr uint8_t Removed = 255;
constexpr uint8_t LongPress = 0x80;
} // namespace ButtonState

// Title of the backup program's window that receives the messages, found with
// the A form: Windows 98 and Me only stub the W one.
constexpr char ButtonManagerTitle[] = "ButtonManager@Vexo";

class clTamberloPanel {
public:
    static constexpr unsigned PollInterval = 100; // milliseconds

    // Binds the optional shell entry points.
    clTamberloPanel();
    clTamberloPanel(const clTamberloPanel&) = delete;
    clTamberloPanel& operator=(const clTamberloPanel&) = delete;

    virtual bool CreateChipDiskList();
    // Sends the message to the receiving window; 0 when there is none.
    virtual int SendButtonMessage(uint8_t diskNumber, uint8_t state);
    // One poll step: find a press, follow it, report its end.
    virtual void PollButtons();
    virtual bool CreateMap();
    // The map's callbacks: disks are made or dropped; every device reported
    // closes its handles.
    virtual void OnDeviceAdded(clDevice* device);
    virtual void OnDeviceRemoved(clDevice* device);
    // The chip disk made for a supported disk (arrival sent), or null.
    virtual clChipDisk* AddDisk(clDevice* device);
    // Drops the disk's chip disk and sends its removal; false when it had none.
    virtual bool RemoveDisk(clDevice* device);
    // Frees the timer, the chip list and the map, in that order.
    virtual ~clTamberloPanel();
    // Map, timer and chip list; binds the callbacks and starts the map (the
    // disks attached now are reported here), then enables the poll timer.
    virtual bool Start();

    bool CreateTimer();
    void OnPollTimer(vcl::TObject* sender);

    TclWinDiskMap* Map() const { return map; }
    clNorvaneChipDiskList* ChipList() const { return chipList; }
    vcl::TTimer* PollTimer() const { return timer; }
    uint32_t PressTick() const { return pressTick; }
    int32_t LongPressSeconds() const { return longPressSeconds; }

private:
    // Sends the end of the press and resets it.
    void ReportPress(uint8_t state);

    uint32_t pressTick;
    vcl::TTimer* timer;
    TclWinDiskMap* map;
    clNorvaneChipDiskList* chipList;
    int32_t longPressSeconds;
};
