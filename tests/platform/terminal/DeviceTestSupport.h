// What the terminal device's tests share: a pseudo-terminal pair read by a thread, a watchdog
// for key waits, the Console's key wait, and a device on a fresh pseudo-terminal.
#pragma once

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/posix/SystemClock.h"
#include "platform/terminal/TerminalDevice.h"

namespace telvex::terminal_test {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

inline SystemClock steadyClock;  // the devices' time

// A pseudo-terminal pair; a thread collects everything the slave side sends.
class Pty {
 public:
  Pty(int rows, int cols, bool startReader = true) {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    tcgetattr(slave, &initialModes);
    if (startReader) start();
  }
  ~Pty() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    ::close(master);
    ::close(slave);
  }
  void start() {
    reader_ = std::thread([this] {
      char buf[4096];
      while (!stop_) {
        pollfd pfd{master, POLLIN, 0};
        if (::poll(&pfd, 1, 10) <= 0) continue;
        const ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buf, static_cast<std::size_t>(n));
        cv_.notify_all();
      }
    });
  }
  // Everything new, once at least `total` bytes have arrived in all (bounded wait).
  std::string collect(std::uint64_t total) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, 5s, [&] { return received_.size() >= total; });
    std::string fresh = received_.substr(consumed_);
    consumed_ = received_.size();
    return fresh;
  }
  // Wait (bounded) until `needle` has arrived among the new bytes; they stay unconsumed.
  bool waitFor(const std::string& needle, std::chrono::milliseconds limit = 3000ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, limit, [&] { return received_.find(needle, consumed_) != std::string::npos; });
  }
  void type(const std::string& bytes) const {
    ASSERT_EQ(::write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  void resize(int rows, int cols) const {
    winsize ws{static_cast<unsigned short>(rows), static_cast<unsigned short>(cols), 0, 0};
    ioctl(master, TIOCSWINSZ, &ws);
  }
  termios modes() const {
    termios t{};
    tcgetattr(slave, &t);
    return t;
  }

  int master = -1;
  int slave = -1;
  termios initialModes{};

 private:
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::string received_;
  std::size_t consumed_ = 0;
};

// Sends SIGWINCH now and then once its time is up, so that a key wait under test cannot block forever.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::milliseconds limit) {
    thread_ = std::thread([this, limit] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (cv_.wait_for(lock, limit, [&] { return done_; })) return;
      while (!cv_.wait_for(lock, 100ms, [&] { return done_; })) kill(getpid(), SIGWINCH);
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }

 private:
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

// The Console's key wait: poll, block in the OS, poll again; gives up after `limit`.
inline KeyEvent nextEvent(TerminalDevice& device, std::chrono::milliseconds limit = 2000ms) {
  Watchdog watchdog(limit);
  const auto deadline = Clock::now() + limit;
  for (;;) {
    KeyEvent event = device.pollKey();
    if (event.kind != KeyEvent::Kind::None || Clock::now() > deadline) return event;
    device.waitForInput();
  }
}

inline std::string keyText(const KeyEvent& event) { return event.kind == KeyEvent::Kind::Key ? event.text : "<none>"; }


struct Rig {
  explicit Rig(int rows = 25, int cols = 80, const char* term = "xterm-256color", bool utf8 = true)
      : pty(rows, cols), device(steadyClock, pty.slave, pty.slave, term, utf8, pty.slave) {}
  std::string present(const Screen& screen) {
    const auto writes = device.terminalWrites();
    device.present(screen);
    const std::string bytes = pty.collect(device.bytesSent());
    EXPECT_LE(device.terminalWrites() - writes, 1u) << "more than one write for one present";
    EXPECT_EQ(device.terminalWrites() - writes, bytes.empty() ? 0u : 1u);
    return bytes;
  }
  // A poll as the Console's key wait makes it: the device takes note of signals, and a frame it
  // owes (after a resize or a continue) is drawn from the model when nothing is waiting.
  KeyEvent poll(const Screen& screen) {
    KeyEvent event = device.pollKey();
    if (event.kind == KeyEvent::Kind::None && device.frameOwed()) device.present(screen);
    return event;
  }
  // The device as a command leaves it: a cleared screen drawn, handed over and taken back, the
  // cursor where the command left it (not known).
  void afterCommand() {
    Screen screen;
    screen.clear();
    present(screen);
    device.handOver(screen);
    device.takeBack();
  }
  Pty pty;
  TerminalDevice device;
};

// The modes the device reads keys in, and the start modes given back.
inline void expectKeyModes(const termios& t) {
  EXPECT_FALSE(t.c_lflag & ICANON);
  EXPECT_FALSE(t.c_lflag & ECHO);
  EXPECT_FALSE(t.c_lflag & ISIG);
  EXPECT_FALSE(t.c_lflag & IEXTEN);
  EXPECT_FALSE(t.c_iflag & IXON);
  EXPECT_FALSE(t.c_iflag & ICRNL);
  EXPECT_TRUE(t.c_oflag & OPOST);
  EXPECT_EQ(t.c_cc[VMIN], 1);
  EXPECT_EQ(t.c_cc[VTIME], 0);
}

inline void expectStartModes(const termios& t, const termios& start) {
  EXPECT_EQ(t.c_lflag, start.c_lflag);
  EXPECT_EQ(t.c_iflag, start.c_iflag);
  EXPECT_EQ(t.c_oflag, start.c_oflag);
  EXPECT_EQ(t.c_cc[VMIN], start.c_cc[VMIN]);
}

}  // namespace telvex::terminal_test
