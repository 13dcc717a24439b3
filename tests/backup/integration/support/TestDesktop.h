// Registers, in a test program, that its tests run on a desktop of their own.
#pragma once

#include "tests/backup/integration/support/ProgramRunner.h"

#include <gtest/gtest.h>

namespace vexotest {

class TestDesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override { EnterTestDesktop(); }
};

} // namespace vexotest

#define VEXO_TESTS_ON_OWN_DESKTOP()                                                                \
    static ::testing::Environment* const vexoTestDesktop =                                         \
        ::testing::AddGlobalTestEnvironment(new vexotest::TestDesktopEnvironment)
