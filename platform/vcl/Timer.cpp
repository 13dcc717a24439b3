/*
 * Drives timer events through an exchangeable service, by default SetTimer on one hidden window.
 * Each property change passes through Update, which stops the timer and starts it again if it is
 * enabled and has a nonzero interval and a handler. A Windows tick arrives as WM_TIMER, is checked
 * against the set of active timers and ends in TTimer::Timer, which calls the handler.
 */
#include "platform/vcl/Timer.h"

#include <set>

#include "platform/vcl/Forms.h"
#include "platform/vcl/MessageWindow.h"

namespace vcl {

namespace {

// SetTimer on one hidden window of the thread that starts the first timer;
// the timer's address is its id.
class WindowsTimerService : public TimerService {
public:
    bool Start(TTimer& timer, unsigned interval) override {
        if (window_ == nullptr)
            window_ = AllocateHWnd(TWndMethod(this, &WindowsTimerService::WndProc));
        if (window_ == nullptr)
            return false;
        if (SetTimer(window_, Id(timer), interval, nullptr) == 0)
            return false;
        active_.insert(&timer);
        return true;
    }

    void Stop(TTimer& timer) override {
        if (active_.erase(&timer) != 0 && window_ != nullptr)
            KillTimer(window_, Id(timer));
    }

private:
    static UINT_PTR Id(TTimer& timer) { return reinterpret_cast<UINT_PTR>(&timer); }

    void WndProc(TMessage& message) {
        if (message.Msg != WM_TIMER) {
            DefaultWindowProc(window_, message);
            return;
        }
        auto* timer = reinterpret_cast<TTimer*>(message.WParam);
        // A WM_TIMER already queued survives KillTimer, so the pointer may belong to a deleted
        // timer. It is only compared with the set until it is found there.
        if (active_.count(timer) != 0)
            timer->Timer();
        else
            KillTimer(window_, message.WParam);
        message.Result = 0;
    }

    HWND window_ = nullptr;
    std::set<TTimer*> active_;
};

TimerService* installed = nullptr;

} // namespace

TimerService& WindowsTimers() {
    static WindowsTimerService windows;
    return windows;
}

TimerService& Timers() {
    return installed ? *installed : WindowsTimers();
}

TimerService* InstallTimers(TimerService* service) {
    // Timers() gives the Windows service when none is installed, so the result is never null and
    // can be passed back later to restore it.
    TimerService* previous = &Timers();
    installed = service;
    return previous;
}

TTimer::TTimer(TObject*) {}

TTimer::~TTimer() {
    if (service_ != nullptr)
        service_->Stop(*this);
}

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    Update();
}

void TTimer::SetInterval(unsigned interval) {
    interval_ = interval;
    Update();
}

void TTimer::SetOnTimer(const TNotifyEvent& handler) {
    onTimer_ = handler;
    Update();
}

void TTimer::Update() {
    // Stops at the service that started the timer, which need not be the one installed now. A null
    // service_ afterwards means not running, also when Start fails.
    if (service_ != nullptr) {
        service_->Stop(*this);
        service_ = nullptr;
    }
    if (enabled_ && interval_ != 0 && onTimer_.Assigned()) {
        TimerService& service = Timers();
        if (service.Start(*this, interval_))
            service_ = &service;
    }
}

void TTimer::Timer() {
    if (!enabled_ || !onTimer_.Assigned())
        return;
    // No member is used once the handler has been called, because the timer may be gone by then.
    try {
        TNotifyEvent handler = onTimer_; // the handler may delete this timer
        handler(this);
    } catch (...) {
        HandleEscapedException();
    }
}

} // namespace vcl
