// While a command runs: a signal that would end this process is first sent on to the command and
// the processes it started, and the command is waited for (a little while; then it is killed);
// only then does the signal act here as it would have, through the handler that was in place
// before (which puts the terminal back).
#pragma once

#include <sys/types.h>

namespace telvex::forwarded_signals {

// Takes the terminating signals over for the time of a command; SIGINT is ignored (it is the
// command's) and so is the terminal's quit key, which reaches the command itself.
class Scope {
 public:
  Scope();
  ~Scope();  // the handlers from before, the child forgotten
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // The command's process, once it is started; 0: none (yet).
  void setChild(pid_t child);
};

}  // namespace telvex::forwarded_signals
