/*
 * Gives seconds from the steady clock's unspecified starting point, so only differences between
 * readings mean anything; sleeps of zero or less return at once.
 */
#include "platform/posix/SystemClock.h"

#include <chrono>
#include <thread>

namespace telvex {

double SystemClock::now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SystemClock::sleepFor(double seconds) {
  if (seconds > 0) std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

}  // namespace telvex
