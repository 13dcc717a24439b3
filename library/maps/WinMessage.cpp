/*
 * Turns the messages of a hidden window into a few plain callbacks. WndProc hands every message to
 * OnWindowMessage first, then picks out resume and device-change messages. Each of those it acts
 * on restarts a countdown through MarkChanged, and a decodable arrival or removal also goes
 * straight to OnDeviceEvent. OnDebounceTimer runs the countdown, calling OnSettled once the
 * messages have stopped and OnQuietTick on ticks with nothing pending. OpenWindow must succeed
 * before messages arrive, and it also starts the timer; CloseWindow undoes both.
 */
#include "library/maps/WinMessage.h"

#include <dbt.h>

#include <cstddef>
#include <cstring>
#include <new>

#include "platform/seam/DeviceSeam.h"

// DecodeBroadcast compares sizes reported by Windows with these layouts, so a packing option that
// shifted a field has to stop the build.
static_assert(sizeof(DEV_BROADCAST_HDR) == 12, "broadcast header");
static_assert(offsetof(DEV_BROADCAST_VOLUME, dbcv_flags) == 16, "volume broadcast");
static_assert(sizeof(DEV_BROADCAST_DEVNODE) == 16, "devnode broadcast");
static_assert(sizeof(DEV_BROADCAST_DEVICEINTERFACE_A) == 32, "interface broadcast");
// The name starts at 28 while the structure is 32 bytes long, because one name character is padded
// to four. The name length therefore has to be counted from the offset, not from sizeof.
static_assert(offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name) == 28, "interface name");

TclWinMessage::~TclWinMessage() {
    // The callbacks go first, so a message that still reaches WndProc while the window is being
    // destroyed finds no owner to call.
    OnSettled.Clear();
    OnWindowMessage.Clear();
    OnQuietTick.Clear();
    OnDeviceEvent.Clear();
    CloseWindow();
}

bool TclWinMessage::OpenWindow() {
    if (window_ != nullptr)
        return true;
    window_ = vcl::AllocateHWnd(vcl::TWndMethod(this, &TclWinMessage::WndProc));
    if (window_ == nullptr)
        return false;
    StartTimer();
    return true;
}

void TclWinMessage::CloseWindow() {
    // The timer stops before the window goes, so no tick can report to the owner once the window
    // is closed.
    StopTimer();
    if (window_ != nullptr) {
        vcl::DeallocateHWnd(window_);
        window_ = nullptr;
    }
}

void TclWinMessage::StartTimer() {
    // A second call reuses the timer and only restarts its count. If the timer cannot be allocated
    // the window still works, but neither OnSettled nor OnQuietTick is called.
    if (timer_ == nullptr)
        timer_ = new (std::nothrow) vcl::TTimer(nullptr);
    if (timer_ == nullptr)
        return;
    timer_->SetInterval(kTimerInterval);
    timer_->SetOnTimer(vcl::TNotifyEvent(this, &TclWinMessage::OnDebounceTimer));
    tickCount_ = 0;
    timer_->SetEnabled(true);
}

// A pending changed_ mark survives this, so changes seen before a stop are still reported after
// the next StartTimer.
void TclWinMessage::StopTimer() {
    if (timer_ == nullptr)
        return;
    timer_->SetEnabled(false);
    timer_->SetOnTimer(nullptr);
    delete timer_;
    timer_ = nullptr;
}

void TclWinMessage::MarkChanged() {
    changed_ = true;
    // Restarting the count makes a burst yield one report: a mark after the seventh tick means ten
    // more ticks, not three.
    tickCount_ = 0;
}

void TclWinMessage::WndProc(vcl::TMessage& message) {
    if (OnWindowMessage.Assigned())
        OnWindowMessage(this, message);
    switch (message.Msg) {
    case WM_POWERBROADCAST:
        if (message.WParam == PBT_APMRESUMESUSPEND)
            MarkChanged();
        break;
    case WM_DEVICECHANGE: {
        int action = 0;
        switch (message.WParam) {
        // This event only says that something in the device tree changed and carries no record to
        // decode, so action stays 0 and only the countdown starts.
        case DBT_DEVNODES_CHANGED:
            MarkChanged();
            break;
        case DBT_DEVICEARRIVAL:
            action = ACTION_ARRIVAL;
            break;
        case DBT_DEVICEREMOVECOMPLETE:
            action = ACTION_REMOVE_COMPLETE;
            break;
        case DBT_DEVICEQUERYREMOVE:
        case DBT_DEVICEREMOVEPENDING:
            action = ACTION_QUERY_REMOVE;
            break;
        default:
            break;
        }
        if (action != 0) {
            // The mark is set before decoding, so a broadcast of unknown kind still leads to
            // OnSettled.
            MarkChanged();
            std::uintptr_t value = 0;
            const int kind = DecodeBroadcast(message, value);
            // A value of 0 names no volume, interface or devnode, so it is not passed on.
            if (kind != KIND_NONE && value != 0 && OnDeviceEvent.Assigned())
                OnDeviceEvent(this, value, action, kind);
        }
        break;
    }
    default:
        break;
    }
    // Every message gets the default answer: broadcasts are never denied, and
    // log-off and shut-down are not refused.
    vcl::DefaultWindowProc(window_, message);
}

void TclWinMessage::OnDebounceTimer(vcl::TObject*) {
    if (changed_) {
        // With kSettleTicks at 10, ticks one to nine return here and the tenth reports, about one
        // second after the last mark.
        if (++tickCount_ < kSettleTicks)
            return;
        // Cleared before the callback, so a change that arrives while the owner is handling this
        // one starts a new countdown instead of being lost.
        changed_ = false;
        tickCount_ = 0;
        if (OnSettled.Assigned()) {
            // The timer is off during the callback, so a handler that pumps messages is not
            // entered again by the next tick.
            timer_->SetEnabled(false);
            OnSettled(this);
            // The callback may have called StopTimer, which deletes the timer, so the pointer is
            // tested again.
            if (timer_ != nullptr)
                timer_->SetEnabled(true);
        }
    } else if (OnQuietTick.Assigned()) {
        timer_->SetEnabled(false);
        OnQuietTick(this);
        if (timer_ != nullptr)
            timer_->SetEnabled(true);
    }
}

int TclWinMessage::DecodeBroadcast(const vcl::TMessage& message, std::uintptr_t& value) {
    // Every KIND_NONE return leaves the value at 0.
    value = 0;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(message.LParam);
    if (header == nullptr)
        return KIND_NONE;
    // Each record is read only as far as the header's own size covers it.
    const DWORD size = header->dbch_size;
    switch (header->dbch_devicetype) {
    case DBT_DEVTYP_VOLUME: {
        // The record is needed only up to the end of dbcv_flags, 16 + 2 = 18 bytes, which is less
        // than the padded size of the structure.
        if (size < offsetof(DEV_BROADCAST_VOLUME, dbcv_flags) + sizeof(WORD))
            return KIND_NONE;
        const auto* volume = reinterpret_cast<const DEV_BROADCAST_VOLUME*>(header);
        value = volume->dbcv_unitmask;
        return (volume->dbcv_flags & DBTF_MEDIA) ? KIND_VOLUME_MEDIA : KIND_VOLUME;
    }
    case DBT_DEVTYP_DEVICEINTERFACE: {
        const size_t nameOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_A, dbcc_name);
        // At least one name byte must be present. A size of 32 leaves 32 - 28 = 4 bytes in which
        // the terminator has to be found.
        if (size <= nameOffset)
            return KIND_NONE;
        const char* name =
            reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_A*>(header)->dbcc_name;
        if (std::memchr(name, '\0', size - nameOffset) == nullptr)
            return KIND_NONE; // no terminator inside the record
        value = reinterpret_cast<std::uintptr_t>(name);
        return KIND_INTERFACE;
    }
    case DBT_DEVTYP_DEVNODE:
        if (size < sizeof(DEV_BROADCAST_DEVNODE))
            return KIND_NONE;
        value = reinterpret_cast<const DEV_BROADCAST_DEVNODE*>(header)->dbcd_devnode;
        return KIND_DEVNODE;
    default:
        return KIND_NONE;
    }
}

// The returned handle is what UnregisterNotification takes; null means that nothing was
// registered, and that function accepts it.
HDEVNOTIFY RegisterInterfaceNotification(HWND window, const GUID& classGuid) {
    if (window == nullptr)
        return nullptr;
    DEV_BROADCAST_DEVICEINTERFACE_A filter;
    std::memset(&filter, 0, sizeof(filter));
    filter.dbcc_size = sizeof(filter);
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = classGuid;
    return vexo::Devices().RegisterDeviceNotificationA(window, &filter,
                                                       DEVICE_NOTIFY_WINDOW_HANDLE);
}

void UnregisterNotification(HDEVNOTIFY handle) {
    if (handle != nullptr)
        vexo::Devices().UnregisterDeviceNotification(handle);
}

bool IsSuspendMessage(UINT message, WPARAM wParam) {
    return message == WM_POWERBROADCAST && wParam == PBT_APMSUSPEND;
}

// Matches the same resume event that makes WndProc start a countdown.
bool IsResumeMessage(UINT message, WPARAM wParam) {
    return message == WM_POWERBROADCAST && wParam == PBT_APMRESUMESUSPEND;
}
