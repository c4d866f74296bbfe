// What the end-to-end tests look up about processes: the terminal's foreground job, the state
// of a process and its child.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

#include "e2e/support/PtySession.h"

namespace telvex::e2e {

// The process group in the foreground of the session's terminal: the job.
inline pid_t foregroundJob(const PtySession& s) { return tcgetpgrp(s.masterFd()); }

// The state letter of a process in /proc (R, S, T for stopped, ...); '?' when it is gone.
inline char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// The one child of a process, 0 when it has none (yet).
inline pid_t childOf(pid_t parent) {
  std::ifstream children("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
  pid_t child = 0;
  return (children >> child) ? child : 0;
}

}  // namespace telvex::e2e
