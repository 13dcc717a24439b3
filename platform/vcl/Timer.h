// TTimer: calls OnTimer every Interval milliseconds while it is enabled.
// Setting Enabled, Interval or OnTimer restarts the interval, so disabling and
// enabling a timer starts a fresh interval.
//
// The ticks come from the installed timer service: the Windows one (SetTimer
// on a hidden window, dispatched by the thread's message loop) unless another
// was installed, such as TManualTimers, which a caller drives by hand.
#pragma once

#include "platform/vcl/Method.h"

namespace vcl {

class TTimer;

class TimerService {
public:
    virtual ~TimerService() = default;
    // Starts the timer's interval anew; false when no timer could be set.
    virtual bool Start(TTimer& timer, unsigned interval) = 0;
    virtual void Stop(TTimer& timer) = 0;
};

// The service in use; the Windows one unless another was installed.
TimerService& Timers();

// Installs a service (null restores the Windows one) and returns the previous
// one. Timers that are running stay with the service that started them.
TimerService* InstallTimers(TimerService* service);

TimerService& WindowsTimers();

class TTimer : public TObject {
public:
    explicit TTimer(TObject* owner = nullptr);
    ~TTimer() override;

    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    unsigned Interval() const { return interval_; }
    void SetInterval(unsigned interval);
    const TNotifyEvent& OnTimer() const { return onTimer_; }
    void SetOnTimer(const TNotifyEvent& handler);

    // True while a timer service is ticking for this timer.
    bool Running() const { return service_ != nullptr; }

    // Called by the timer service when an interval has passed.
    void Timer();

private:
    void Update();

    bool enabled_ = true;
    unsigned interval_ = 1000;
    TNotifyEvent onTimer_;
    TimerService* service_ = nullptr;
};

} // namespace vcl
