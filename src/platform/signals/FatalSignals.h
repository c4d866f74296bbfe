// The signals whose default action ends the process, one table for the whole program: the
// terminal is put back on each of them, a command that runs is ended with them first, and a save
// holds back the ones that come from outside while it creates a file and its record.
#pragma once

#include <signal.h>

namespace telvex::fatal_signals {

struct FatalSignal {
  int number;
  // Raised by a fault of the process itself (a bad address, an abort): holding it back is no use,
  // it comes again at once.
  bool fault;
};

// SIGINT and SIGPIPE are not here: the first is Ctrl+Break, the second is ignored.
inline constexpr FatalSignal kTable[] = {
    {SIGTERM, false}, {SIGHUP, false},  {SIGQUIT, false},  {SIGUSR1, false},   {SIGUSR2, false},
    {SIGALRM, false}, {SIGVTALRM, false}, {SIGPROF, false}, {SIGXCPU, false},  {SIGXFSZ, false},
    {SIGIO, false},   {SIGPWR, false},  {SIGSTKFLT, false}, {SIGSYS, true},     {SIGABRT, true},
    {SIGSEGV, true},  {SIGBUS, true},   {SIGFPE, true},     {SIGILL, true},     {SIGTRAP, true},
};

// Calls f(number) for every fatal signal: the table, then the realtime ones.
template <typename F>
void forEach(F f) {
  for (const FatalSignal& s : kTable) f(s.number);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig) f(sig);
}

// The fatal signals that come from outside the process (every one but the faults).
sigset_t fromOutside();

}  // namespace telvex::fatal_signals
