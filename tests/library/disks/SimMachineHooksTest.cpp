// What the simulated machine offers the 9x disk layers: real events it
// closes itself, a clock hook run from its sleeps and waits, and deletes of
// device names that reach a registered handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/SimMachine.h"

namespace {

using vexo::sim::SimMachine;

TEST(SimMachineHooks, EventsAreRealAndClosedByTheMachine) {
    SimMachine machine;
    HANDLE event = machine.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(machine.OpenEvents(), 1u);
    EXPECT_EQ(machine.WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    ::SetEvent(event);
    EXPECT_EQ(machine.WaitForSingleObject(event, 50), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_TRUE(machine.CloseHandle(event));
    EXPECT_EQ(machine.OpenEvents(), 0u);
    EXPECT_EQ(machine.Handles().BadCloses(), 0u);
    // Closed once: a second close is a bad one.
    EXPECT_FALSE(machine.CloseHandle(event));
    EXPECT_EQ(machine.Handles().BadCloses(), 1u);
}

TEST(SimMachineHooks, ClockHookRunsFromSleepsAndWaits) {
    SimMachine machine;
    HANDLE event = machine.CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<DWORD> seen;
    const DWORD start = machine.GetTickCount();
    machine.SetClockHook([&](DWORD now) {
        seen.push_back(now - start);
        if (now - start >= 60)
            ::SetEvent(event);
    });
    machine.Sleep(10);
    // The wait moves the clock by its time-out, the hook signals, the wait ends.
    EXPECT_EQ(machine.WaitForSingleObject(event, 50), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(seen, (std::vector<DWORD>{10, 60}));
    // A signalled object needs no hook.
    EXPECT_EQ(machine.WaitForSingleObject(event, 50), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(seen.size(), 2u);
    machine.SetClockHook(nullptr);
    machine.Sleep(10);
    EXPECT_EQ(seen.size(), 2u);
    machine.CloseHandle(event);
}

TEST(SimMachineHooks, DeletesReachTheirHandler) {
    SimMachine machine;
    int unloads = 0;
    machine.OnDelete("\\\\.\\SOMEVXD", [&]() { ++unloads; });
    EXPECT_TRUE(machine.DeleteFileA("\\\\.\\somevxd"));
    EXPECT_EQ(unloads, 1);
    EXPECT_FALSE(machine.DeleteFileA("\\\\.\\OTHER"));
    EXPECT_EQ(machine.GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    machine.OnDelete("\\\\.\\SOMEVXD", nullptr);
    EXPECT_FALSE(machine.DeleteFileA("\\\\.\\SOMEVXD"));
    EXPECT_EQ(unloads, 1);
    EXPECT_EQ(machine.DeleteLog(), (std::vector<std::string>{"SOMEVXD", "OTHER", "SOMEVXD"}));
}

} // namespace
