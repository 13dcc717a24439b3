/*
 * Checks for a 32-bit build and a working default device seam.
 */
#include <gtest/gtest.h>

#include "platform/seam/DeviceSeam.h"

TEST(Smoke, RunsAsThirtyTwoBitWindowsProgram) {
    EXPECT_EQ(sizeof(void*), 4u);
    EXPECT_NE(vexo::Devices().GetTickCount(), 0u);
}
