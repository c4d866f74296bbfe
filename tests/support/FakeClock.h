// A clock that moves only when slept on, recording every sleep.
#pragma once

#include <vector>

#include "console/Clock.h"

namespace telvex::testing {

class FakeClock : public Clock {
 public:
  explicit FakeClock(double start = 100.0) : time(start) {}
  double now() override { return time; }
  void sleepFor(double seconds) override {
    sleeps.push_back(seconds);
    if (seconds > 0) time += seconds;
  }

  double time;
  std::vector<double> sleeps;
};

}  // namespace telvex::testing
