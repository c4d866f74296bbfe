/*
 * Collects the non-fault fatal signals into one signal set.
 */
#include "platform/signals/FatalSignals.h"

namespace telvex::fatal_signals {

sigset_t fromOutside() {
  sigset_t set;
  sigemptyset(&set);
  for (const FatalSignal& s : kTable)
    if (!s.fault) sigaddset(&set, s.number);
  // glibc computes these bounds at run time, so constexpr kTable cannot hold them.
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) sigaddset(&set, sig);
  return set;
}

}  // namespace telvex::fatal_signals
