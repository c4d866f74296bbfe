// The host's monotonic clock.
#pragma once

#include "console/Clock.h"

namespace telvex {

// The steady clock of the C++ library.
class SystemClock : public Clock {
 public:
  double now() override;
  void sleepFor(double seconds) override;
};

}  // namespace telvex
