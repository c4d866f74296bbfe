// The clock interface: monotonic time for tones, key timeouts and waits.
#pragma once

namespace telvex {

// A monotonic clock in seconds, and a way to wait on it.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual double now() = 0;
  virtual void sleepFor(double seconds) = 0;
};

}  // namespace telvex
