// Runs a piece of a test in a forked child under a deadline, for code that needs its own
// process (environment read once by a library, descriptors redirected, signals, processes started).
// The outcome says how the child ended: its exit status, the signal it died of, or the deadline,
// and what it wrote to its message.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace telvex::testing {

struct ChildOutcome {
  bool finished = false;  // it exited; false: it died of a signal or was killed at the deadline
  int exitCode = -1;      // when finished
  int signal = 0;         // the signal it died of, 0 when none
  bool timedOut = false;  // killed at the deadline
  std::string message;    // what the body wrote to its message (sent when the body returns)

  // How the child ended, with its message, for a failure report.
  std::string report() const {
    std::string how = finished      ? "exit status " + std::to_string(exitCode)
                      : timedOut    ? std::string("killed at the deadline")
                      : signal != 0 ? "signal " + std::to_string(signal) + " (" + strsignal(signal) + ")"
                                    : std::string("no child");
    return message.empty() ? how : how + ": " + message;
  }
};

// A child running body; body's result is the child's exit status, an exception gives 99.
class ForkedChild {
 public:
  explicit ForkedChild(const std::function<int(std::string& message)>& body) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    std::fflush(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      std::string message;
      int code = 99;
      try {
        code = body(message);
      } catch (...) {
        message += "unexpected exception";
      }
      std::fflush(nullptr);
      if (::write(ends[1], message.data(), message.size()) < 0) code = 98;
      ::_exit(code);
    }
    ::close(ends[1]);
    if (pid_ < 0) {
      ::close(ends[0]);
      return;
    }
    messageFd_ = ends[0];
    ::fcntl(messageFd_, F_SETFL, O_NONBLOCK);
  }

  ~ForkedChild() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (messageFd_ >= 0) ::close(messageFd_);
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  // Waits for the child to end, killing it when it runs past the deadline.
  ChildOutcome wait(double deadlineSeconds) {
    ChildOutcome outcome;
    if (pid_ <= 0 || reaped_) return outcome;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadlineSeconds);
    int status = 0;
    for (;;) {
      readMessage(outcome.message);
      if (::waitpid(pid_, &status, WNOHANG) == pid_) break;
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        outcome.timedOut = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    reaped_ = true;
    readMessage(outcome.message);
    if (WIFEXITED(status) && !outcome.timedOut) {
      outcome.finished = true;
      outcome.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status) && !outcome.timedOut) {
      outcome.signal = WTERMSIG(status);
    }
    return outcome;
  }

 private:
  void readMessage(std::string& message) {
    char buffer[256];
    for (ssize_t n; messageFd_ >= 0 && (n = ::read(messageFd_, buffer, sizeof buffer)) > 0;) {
      message.append(buffer, static_cast<std::size_t>(n));
    }
  }

  pid_t pid_ = -1;
  int messageFd_ = -1;
  bool reaped_ = false;
};

// Runs body in a child and waits for it, up to the deadline.
inline ChildOutcome runInChild(const std::function<int(std::string& message)>& body, double deadlineSeconds) {
  return ForkedChild(body).wait(deadlineSeconds);
}
inline ChildOutcome runInChild(const std::function<int()>& body, double deadlineSeconds) {
  return runInChild([&body](std::string&) { return body(); }, deadlineSeconds);
}

}  // namespace telvex::testing
