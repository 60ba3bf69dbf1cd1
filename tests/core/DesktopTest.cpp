#include "platform/sys/Desktop.h"

#include <gtest/gtest.h>

// Headless there is no window manager to ask: the start goes on without minimising anything.
TEST(Desktop, WithoutAWindowManagerNothingIsMinimised) { EXPECT_FALSE(zsys::showDesktop()); }
