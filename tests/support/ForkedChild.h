// Runs a piece of a test in a forked child under a deadline, for code that needs its own
// process (environment read once by a library, descriptors redirected, processes started).
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace telvex::testing {

struct ChildOutcome {
  bool finished = false;  // false: killed at the deadline, or it died of a signal
  int exitCode = -1;
};

// body's result is the child's exit status; an exception gives 99.
inline ChildOutcome runInChild(const std::function<int()>& body, double deadlineSeconds) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    int code = 99;
    try {
      code = body();
    } catch (...) {
    }
    std::fflush(nullptr);
    _exit(code);
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadlineSeconds);
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child) break;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (!WIFEXITED(status)) return {};
  return {true, WEXITSTATUS(status)};
}

}  // namespace telvex::testing
