/*
 * Keeps the running timers in a list against a clock that moves only in Advance. Start records a
 * due time and a start number; Advance repeatedly takes the earliest due entry, moves the clock to
 * it and calls the timer, whose handler may change the list. Entries hold plain pointers, so a
 * timer has to be stopped before it is deleted.
 */
#include "platform/vcl/ManualTimers.h"

#include <algorithm>

namespace vcl {

bool TManualTimers::Start(TTimer& timer, unsigned interval) {
    Stop(timer);
    // With an interval of zero the entry would stay due at the current time, and Advance would
    // fire it without end.
    if (interval == 0)
        interval = 1;
    entries_.push_back({&timer, interval, now_ + interval, started_++});
    return true;
}

void TManualTimers::Stop(TTimer& timer) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [&](const Entry& e) { return e.timer == &timer; }),
                   entries_.end());
}

TManualTimers::Entry* TManualTimers::Find(const TTimer& timer) {
    for (Entry& e : entries_)
        if (e.timer == &timer)
            return &e;
    return nullptr;
}

const TManualTimers::Entry* TManualTimers::Find(const TTimer& timer) const {
    for (const Entry& e : entries_)
        if (e.timer == &timer)
            return &e;
    return nullptr;
}

void TManualTimers::Advance(unsigned milliseconds) {
    const unsigned long long target = now_ + milliseconds;
    for (;;) {
        const Entry* next = nullptr;
        // At equal due times the timer started first wins. Timers of 30 and 50 started at 0 make
        // Advance(100) fire at 30, 50, 60, 90 and 100.
        for (const Entry& e : entries_)
            if (e.due <= target && (next == nullptr || e.due < next->due ||
                                    (e.due == next->due && e.order < next->order)))
                next = &e;
        if (next == nullptr)
            break;
        TTimer* timer = next->timer;
        MoveTo(next->due);
        // The clock callback may start or stop timers and so move the entries; next is not used
        // past this point.
        Entry* entry = Find(*timer);
        if (entry == nullptr)
            continue; // the clock stopped it
        // Set before the call, because the handler may erase or move this entry.
        entry->due = now_ + entry->interval;
        timer->Timer(); // may stop, restart or delete timers
    }
    MoveTo(target);
}

void TManualTimers::MoveTo(unsigned long long time) {
    // A nested Advance may have carried the clock past the outer target already.
    if (time <= now_)
        return;
    const unsigned long long passed = time - now_;
    now_ = time;
    if (clock_)
        clock_(static_cast<unsigned>(passed));
}

bool TManualTimers::Fire(TTimer& timer) {
    Entry* entry = Find(timer);
    if (entry == nullptr)
        return false;
    entry->due = now_ + entry->interval;
    timer.Timer();
    return true;
}

bool TManualTimers::Running(const TTimer& timer) const {
    return Find(timer) != nullptr;
}

long TManualTimers::DueIn(const TTimer& timer) const {
    const Entry* entry = Find(timer);
    return entry ? static_cast<long>(entry->due - now_) : -1;
}

} // namespace vcl
