#include "platform/posix/SystemClock.h"

#include <gtest/gtest.h>

namespace telvex {
namespace {

TEST(SystemClockTest, IsMonotonicAndSleepsAtLeastTheTimeAsked) {
  SystemClock clock;
  const double before = clock.now();
  clock.sleepFor(0.02);
  const double after = clock.now();
  EXPECT_GE(after - before, 0.02);
  EXPECT_LT(after - before, 5.0);
  clock.sleepFor(-1);  // a negative time does not sleep
  EXPECT_LT(clock.now() - after, 1.0);
}

}  // namespace
}  // namespace telvex
