// How a child process of a test ended, and the one place that kills and reaps such children:
// the program on a pseudo-terminal, a relay's local program, a piece of a test run in a fork.
#pragma once

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

namespace telvex::testing {

struct ExitStatus {
  bool exited = false;  // ended by exit(): code is valid
  int code = -1;
  int signal = 0;         // killed by this signal (SIGKILL after a deadline)
  bool timedOut = false;  // the deadline passed and the test killed it
  std::string message;    // what the child reported of itself, when it has a way to

  // How the child ended, with its message, for a failure report.
  std::string report() const {
    std::string how = exited        ? "exit code " + std::to_string(code)
                      : signal != 0 ? "killed by signal " + std::to_string(signal) + " (" + strsignal(signal) + ")"
                                    : std::string("no status");
    if (timedOut) how += " (deadline passed)";
    return message.empty() ? how : how + ": " + message;
  }
};

inline std::ostream& operator<<(std::ostream& out, const ExitStatus& status) { return out << status.report(); }

// A started child until it is reaped. Killing sends SIGKILL to the child and to its process group
// (when it leads one), only while it is unreaped, so neither id can have been reused.
class ChildReaper {
 public:
  ChildReaper() = default;
  explicit ChildReaper(pid_t pid) : pid_(pid) {}
  ~ChildReaper() { kill(); }
  ChildReaper(const ChildReaper&) = delete;
  ChildReaper& operator=(const ChildReaper&) = delete;

  void watch(pid_t pid) {
    kill();
    pid_ = pid;
    reaped_ = false;
    status_ = 0;
    killedAtDeadline_ = false;
  }
  pid_t pid() const { return pid_; }
  bool started() const { return pid_ > 0; }
  bool reaped() const { return reaped_; }

  // Reaps the child if it has ended, without waiting: true once it is reaped.
  bool ended() { return reap(WNOHANG); }
  // Waits for the child to end on its own.
  void waitForEnd() { reap(0); }
  // Waits for the child to end, killing it at the deadline; between runs while it waits.
  ExitStatus waitUntil(std::chrono::steady_clock::time_point deadline, const std::function<void()>& between = {}) {
    for (;;) {
      if (between) between();
      if (ended()) break;
      if (std::chrono::steady_clock::now() > deadline) {
        kill(true);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status();
  }
  // Sends a signal to the child while it is unreaped.
  void send(int signal) const {
    if (pid_ > 0 && !reaped_) ::kill(pid_, signal);
  }
  // Kills the child and reaps it; atDeadline marks the status as timed out.
  void kill(bool atDeadline = false) {
    if (pid_ <= 0 || reaped_) return;
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    reap(0);
    killedAtDeadline_ = killedAtDeadline_ || atDeadline;
  }

  ExitStatus status() const {
    ExitStatus result;
    result.timedOut = killedAtDeadline_;
    if (!reaped_) return result;
    if (WIFEXITED(status_)) {
      result.exited = true;
      result.code = WEXITSTATUS(status_);
    } else if (WIFSIGNALED(status_)) {
      result.signal = WTERMSIG(status_);
    }
    return result;
  }

 private:
  bool reap(int options) {
    if (reaped_ || pid_ <= 0) return reaped_;
    for (;;) {
      const pid_t r = ::waitpid(pid_, &status_, options);
      if (r == pid_) reaped_ = true;
      if (r < 0 && errno == EINTR) continue;
      return reaped_;
    }
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  int status_ = 0;
  bool killedAtDeadline_ = false;
};

}  // namespace telvex::testing
