// A timer service driven by hand: time passes only in Advance, and due timers
// fire there in time order. For running timing rules without waiting.
#pragma once

#include <functional>
#include <utility>
#include <vector>

#include "platform/vcl/Timer.h"

namespace vcl {

class TManualTimers : public TimerService {
public:
    bool Start(TTimer& timer, unsigned interval) override;
    void Stop(TTimer& timer) override;

    // Lets the given milliseconds pass, firing every timer that falls due on
    // the way, at its due time. A handler may call Advance again (a nested
    // message loop); no time goes backwards.
    void Advance(unsigned milliseconds);

    // Fires a running timer at once and starts its interval anew; false when
    // the timer is not running here.
    bool Fire(TTimer& timer);

    // Called with the milliseconds that pass, before the timers due at that
    // moment fire: keeps another clock (the device seam's tick count) in step.
    void SetClock(std::function<void(unsigned milliseconds)> clock) { clock_ = std::move(clock); }

    bool Running(const TTimer& timer) const;
    // Milliseconds until the timer falls due, or -1 when it is not running.
    long DueIn(const TTimer& timer) const;
    unsigned long long Now() const { return now_; }

private:
    struct Entry {
        TTimer* timer;
        unsigned interval;
        unsigned long long due;
        unsigned long long order;
    };
    Entry* Find(const TTimer& timer);
    const Entry* Find(const TTimer& timer) const;

    void MoveTo(unsigned long long time);

    std::vector<Entry> entries_;
    std::function<void(unsigned)> clock_;
    unsigned long long now_ = 0;
    unsigned long long started_ = 0;
};

} // namespace vcl
