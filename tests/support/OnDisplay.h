#pragma once

#include "tests/support/XDisplay.h"

#include <gtest/gtest.h>

namespace testing_support {

// Whether this test program is the copy that rerunOnDisplay started: it runs on an X server,
// not on Qt's offscreen screen.
bool onDisplay();

// Runs the current test again, alone, in a copy of this test program on an X server of its
// own (Xvfb), where windows are stacked, focused and painted as on the student's screen.
// Fails with the copy's output when the test fails there.
::testing::AssertionResult rerunOnDisplay();

} // namespace testing_support

// The first statement of a test that must run on a real X server: outside the copy it runs
// the test there (or skips it without Xvfb) and returns.
#define CORVELLO_RUN_ON_DISPLAY()                                                                                      \
    do {                                                                                                               \
        if (!::testing_support::onDisplay()) {                                                                         \
            if (!::testing_support::XDisplay::available())                                                             \
                GTEST_SKIP() << "Xvfb is not installed";                                                               \
            EXPECT_TRUE(::testing_support::rerunOnDisplay());                                                          \
            return;                                                                                                    \
        }                                                                                                              \
    } while (false)
