// Runs a piece of a test in a forked child under a deadline, for code that needs its own
// process (environment read once by a library, descriptors redirected, signals, processes started).
// Its status says how the child ended: its exit status, the signal it died of, or the deadline,
// and what it wrote to its message.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include "support/ChildReaper.h"

namespace telvex::testing {

// A child running body; body's result is the child's exit status, an exception gives 99.
class ForkedChild {
 public:
  explicit ForkedChild(const std::function<int(std::string& message)>& body) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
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
    if (pid < 0) {
      ::close(ends[0]);
      return;
    }
    child_.watch(pid);
    messageFd_ = ends[0];
    ::fcntl(messageFd_, F_SETFL, O_NONBLOCK);
  }

  ~ForkedChild() {
    child_.kill();
    if (messageFd_ >= 0) ::close(messageFd_);
  }
  ForkedChild(const ForkedChild&) = delete;
  ForkedChild& operator=(const ForkedChild&) = delete;

  // Waits for the child to end, killing it when it runs past the deadline.
  ExitStatus wait(double deadlineSeconds) {
    std::string message;
    if (!child_.started() || child_.reaped()) return {};
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::duration<double>(deadlineSeconds));
    ExitStatus status = child_.waitUntil(deadline, [&] { readMessage(message); });
    readMessage(message);
    status.message = std::move(message);
    return status;
  }

 private:
  void readMessage(std::string& message) {
    char buffer[256];
    for (ssize_t n; messageFd_ >= 0 && (n = ::read(messageFd_, buffer, sizeof buffer)) > 0;) {
      message.append(buffer, static_cast<std::size_t>(n));
    }
  }

  ChildReaper child_;
  int messageFd_ = -1;
};

// Runs body in a child and waits for it, up to the deadline.
inline ExitStatus runInChild(const std::function<int(std::string& message)>& body, double deadlineSeconds) {
  return ForkedChild(body).wait(deadlineSeconds);
}
inline ExitStatus runInChild(const std::function<int()>& body, double deadlineSeconds) {
  return runInChild([&body](std::string&) { return body(); }, deadlineSeconds);
}

}  // namespace telvex::testing
