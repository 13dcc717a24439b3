// Registers, in a test program, that its tests run on a desktop of their own.
#pragma once

#include "tests/backup/integration/support/ProgramRunner.h"

#include <gtest/gtest.h>

namespace vexotest {

class TestDesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override { EnterTestDesktop(); }
};

// Held for a whole test program that runs the programs or changes the service
// database: their mutex, settings files and service are shared by every test
// run on this machine, whichever build folder it comes from.
class ProgramLockEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        m_lock = CreateMutexW(nullptr, FALSE, L"vexo-test-program-lock");
        WaitForSingleObject(m_lock, 9 * 60 * 1000); // within the test time limit
    }
    void TearDown() override {
        ReleaseMutex(m_lock);
        CloseHandle(m_lock);
    }

private:
    HANDLE m_lock = nullptr;
};

} // namespace vexotest

#define VEXO_TESTS_ON_OWN_DESKTOP()                                                                \
    static ::testing::Environment* const vexoTestDesktop =                                         \
        ::testing::AddGlobalTestEnvironment(new vexotest::TestDesktopEnvironment)

#define VEXO_TESTS_HOLD_PROGRAM_LOCK()                                                             \
    static ::testing::Environment* const vexoProgramLock =                                         \
        ::testing::AddGlobalTestEnvironment(new vexotest::ProgramLockEnvironment)
