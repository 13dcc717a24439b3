// TclWinMessage: the hidden window that receives device-change and power
// broadcasts, decodes them into device events, and runs a 100 ms settling
// timer that reports when a burst of device events has been quiet for a
// second. Its owner (the device-change map) hooks the four method pointers.
#pragma once

#include <windows.h>

#include <cstdint>

#include "platform/vcl/MessageWindow.h"
#include "platform/vcl/Method.h"
#include "platform/vcl/Timer.h"

// Kinds of device event, by the broadcast's header.
enum DeviceEventKind {
    KIND_NONE = 0,
    KIND_VOLUME = 1,       // value: unit mask (bit 0 = A:)
    KIND_VOLUME_MEDIA = 2, // value: unit mask
    KIND_INTERFACE = 3,    // value: address of the interface name (ANSI, valid during the call)
    KIND_DEVNODE = 4,      // value: devnode handle
};

// Actions of device event, by the WM_DEVICECHANGE event.
enum DeviceEventAction {
    ACTION_ARRIVAL = 1,
    ACTION_REMOVE_COMPLETE = 2,
    ACTION_QUERY_REMOVE = 3, // removal query or removal pending
};

// (sender, message)
using TWindowMessageEvent = vcl::TMethod<void(vcl::TObject*, vcl::TMessage&)>;
// (sender, value, action, kind)
using TDeviceEvent = vcl::TMethod<void(vcl::TObject*, std::uintptr_t, int, int)>;

class TclWinMessage : public vcl::TObject {
public:
    static const unsigned kTimerInterval = 100; // milliseconds
    static const int kSettleTicks = 10;

    TclWinMessage() = default;
    ~TclWinMessage() override;

    vcl::TNotifyEvent OnSettled;
    TWindowMessageEvent OnWindowMessage;
    vcl::TNotifyEvent OnQuietTick;
    TDeviceEvent OnDeviceEvent;

    bool OpenWindow();
    void CloseWindow();
    HWND WindowHandle() const { return window_; }

    void StartTimer();
    void StopTimer();
    void MarkChanged();

    void WndProc(vcl::TMessage& message);
    void OnDebounceTimer(vcl::TObject* timer);

    // The kind of the broadcast that lParam points to, and its value.
    static int DecodeBroadcast(const vcl::TMessage& message, std::uintptr_t& value);

private:
    vcl::TTimer* timer_ = nullptr;
    int tickCount_ = 0;
    bool changed_ = false;
    HWND window_ = nullptr;
};

// Device-interface notifications of one class on a window; none without a window.
HDEVNOTIFY RegisterInterfaceNotification(HWND window, const GUID& classGuid);
void UnregisterNotification(HDEVNOTIFY handle);

bool IsSuspendMessage(UINT message, WPARAM wParam);
bool IsResumeMessage(UINT message, WPARAM wParam);
