/*
 * Drives timers by a hand-moved clock and checks when they tick, then repeats the basics with real
 * Windows timers. The fixture installs the manual service before a test creates its timers;
 * Advance moves the time and calls the handlers that fall due, and the Listener notes the time of
 * each tick. Timers local to a test are gone before TearDown puts the previous service back.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/ManualTimers.h"
#include "platform/vcl/Timer.h"

namespace {

// Records the time of every tick; can run a step inside the handler.
struct Listener : vcl::TObject {
    vcl::TManualTimers* timers = nullptr;
    std::vector<unsigned long long> ticks;
    // Empty by default; tests use it to disable, delete or observe from within a tick.
    std::function<void()> during;
    void OnTimer(vcl::TObject*) {
        ticks.push_back(timers->Now());
        if (during)
            during();
    }
};

class TimerTest : public testing::Test {
protected:
    void SetUp() override {
        previous_ = vcl::InstallTimers(&timers_);
        listener_.timers = &timers_;
    }
    void TearDown() override { vcl::InstallTimers(previous_); }

    void Bind(vcl::TTimer& timer, unsigned interval) {
        timer.SetInterval(interval);
        timer.SetOnTimer(vcl::TNotifyEvent(&listener_, &Listener::OnTimer));
    }

    vcl::TManualTimers timers_;
    Listener listener_;
    vcl::TimerService* previous_ = nullptr;
};

using Ticks = std::vector<unsigned long long>;

TEST_F(TimerTest, RunsOnlyWhenEnabledWithIntervalAndHandler) {
    vcl::TTimer timer;
    EXPECT_TRUE(timer.Enabled());
    EXPECT_FALSE(timer.Running()); // no handler yet
    Bind(timer, 100);
    EXPECT_TRUE(timer.Running());
    // Ticks fall at 100, 200 and 300; the remaining 50 ms complete no interval.
    timers_.Advance(350);
    EXPECT_EQ(listener_.ticks, (Ticks{100, 200, 300}));
    timer.SetInterval(0);
    EXPECT_FALSE(timer.Running());
    timer.SetInterval(100);
    timer.SetOnTimer(nullptr);
    EXPECT_FALSE(timer.Running());
    timers_.Advance(500);
    EXPECT_EQ(listener_.ticks.size(), 3u);
}

TEST_F(TimerTest, DisableAndEnableRestartsTheInterval) {
    vcl::TTimer timer;
    Bind(timer, 100);
    timers_.Advance(70);
    timer.SetEnabled(false);
    timers_.Advance(100);
    EXPECT_TRUE(listener_.ticks.empty());
    timer.SetEnabled(true); // at 170: next tick at 270, not at 200
    timers_.Advance(99);
    EXPECT_TRUE(listener_.ticks.empty());
    timers_.Advance(1);
    EXPECT_EQ(listener_.ticks, (Ticks{270}));
    timer.SetInterval(50); // a new interval starts now as well
    // Set at 270, the 50 ms interval ends at 320, and the time stops at 330.
    timers_.Advance(60);
    EXPECT_EQ(listener_.ticks, (Ticks{270, 320}));
}

TEST_F(TimerTest, DisabledHandlerSeesNoTickWhileItRuns) {
    vcl::TTimer timer;
    Bind(timer, 100);
    // Stays at -1 if the handler never runs, so the later check for 0 cannot pass by accident.
    int nested = -1;
    listener_.during = [&] {
        timer.SetEnabled(false);
        // The Listener records a tick before it runs this step, so the current tick is already
        // counted.
        const size_t before = listener_.ticks.size();
        timers_.Advance(1000); // a message loop inside the handler
        nested = static_cast<int>(listener_.ticks.size() - before);
        timer.SetEnabled(true);
    };
    timers_.Advance(100);
    EXPECT_EQ(nested, 0);
    EXPECT_EQ(listener_.ticks, (Ticks{100}));
    listener_.during = nullptr;
    // The nested Advance left the time at 1100 and the outer one does not set it back, hence the
    // tick at 1200.
    timers_.Advance(100); // the handler re-enabled it at 1100
    EXPECT_EQ(listener_.ticks, (Ticks{100, 1200}));
}

TEST_F(TimerTest, HandlerMayDeleteItsTimer) {
    auto timer = std::make_unique<vcl::TTimer>();
    Bind(*timer, 100);
    // The function belongs to the Listener, so it survives the timer it destroys. The service must
    // not use that timer after the handler returns, though 400 ms are still to pass.
    listener_.during = [&] { timer.reset(); };
    timers_.Advance(500);
    EXPECT_EQ(listener_.ticks, (Ticks{100}));
}

TEST_F(TimerTest, TimerLeavesItsServiceWhenDestroyed) {
    {
        vcl::TTimer timer;
        Bind(timer, 100);
        EXPECT_TRUE(timers_.Running(timer));
    }
    timers_.Advance(1000); // must not touch the destroyed timer
    EXPECT_TRUE(listener_.ticks.empty());
}

TEST_F(TimerTest, ClockFollowsTheTimers) {
    unsigned long long clock = 0;
    std::vector<unsigned long long> clockAtTick;
    // The clock must have reached the tick's time before the handler runs. It also receives the
    // last 50 ms, in which nothing ticks.
    timers_.SetClock([&](unsigned passed) { clock += passed; });
    vcl::TTimer timer;
    Bind(timer, 100);
    listener_.during = [&] { clockAtTick.push_back(clock); };
    timers_.Advance(250);
    EXPECT_EQ(clockAtTick, (Ticks{100, 200}));
    EXPECT_EQ(clock, 250u);
}

// The Windows service: SetTimer on a hidden window, dispatched by the message loop.
struct Counter : vcl::TObject {
    int ticks = 0;
    void OnTimer(vcl::TObject*) { ++ticks; }
};

TEST(WindowsTimer, TicksThroughTheMessageLoop) {
    // Fails if an earlier test left a manual service installed, since nothing would advance it
    // here.
    ASSERT_EQ(&vcl::Timers(), &vcl::WindowsTimers());
    Counter counter;
    vcl::TTimer timer;
    timer.SetInterval(10);
    timer.SetOnTimer(vcl::TNotifyEvent(&counter, &Counter::OnTimer));
    ASSERT_TRUE(timer.Running());
    const DWORD start = GetTickCount();
    MSG msg;
    // Unsigned subtraction keeps the elapsed time right even when the tick count wraps around. The
    // 5 second limit ends the loop if no ticks come.
    while (counter.ticks < 3 && GetTickCount() - start < 5000) {
        // Sleeps until a message arrives, at most 100 ms, so the time limit is still checked when
        // none does.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
    }
    EXPECT_GE(counter.ticks, 3);
    timer.SetEnabled(false);
    EXPECT_FALSE(timer.Running());
    const int stopped = counter.ticks;
    // Long enough for several 10 ms intervals; the loop below would deliver a tick if the timer
    // were still alive.
    Sleep(50);
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_EQ(counter.ticks, stopped);
}

} // namespace
