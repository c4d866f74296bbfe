// The terminal device's key input: key texts, the Esc timeout, type-ahead, redirected input, the
// interrupt; input at volume, and bracketed paste.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/Screen.h"
#include "keyboard/KeyDecoder.h"
#include "platform/terminal/DeviceTestSupport.h"
#include "platform/terminal/TerminalTestSupport.h"

namespace telvex {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace terminal_test;

// The burst is 256 pieces of 4096 bytes, far more than a terminal queues, so it has to be written
// from a second thread while this one reads.
TEST(TerminalDeviceKeys, ABurstFarLargerThanAReadIsHeldAPieceAtATime) {
  Rig rig;
  constexpr std::size_t kBurst = 1 << 20;  // 1 MiB of keys, typed while the program reads
  const auto deadline = Clock::now() + 20s;
  fcntl(rig.pty.master, F_SETFL, fcntl(rig.pty.master, F_GETFL) | O_NONBLOCK);  // a writer that cannot hang
  std::thread writer([&] {
    const std::string piece(4096, 'x');
    for (std::size_t sent = 0; sent < kBurst && Clock::now() < deadline;) {
      pollfd pfd{rig.pty.master, POLLOUT, 0};
      // The wait for room is limited to 100 ms, so the loop gets back to its deadline even when
      // the reader has stopped.
      if (::poll(&pfd, 1, 100) != 1) continue;
      const ssize_t n = ::write(rig.pty.master, piece.data(), std::min(piece.size(), kBurst - sent));
      // A write may take only part of the piece or fail for lack of room. Only bytes really
      // written count, and the rest goes out in a later round.
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
  });
  std::size_t keys = 0, most = 0;
  while (keys < kBurst && Clock::now() < deadline) {
    const KeyEvent event = rig.device.pollKey();
    most = std::max(most, rig.device.keysHeld());
    // The wait comes only after a poll that found nothing; until then the keys already held are
    // taken first.
    if (event.kind == KeyEvent::Kind::Key && event.text == "x") ++keys;
    else if (event.kind == KeyEvent::Kind::None) rig.device.waitForInput();
  }
  writer.join();
  EXPECT_EQ(keys, kBurst);
  EXPECT_LE(most, 4096u) << "keys held at a time";
}

// Follows the mode through its whole life: first poll, paste, hand-over, take-back, next poll and
// the end.
TEST(TerminalDeviceKeys, BracketedPasteIsOnWhileKeysAreReadAndOffWhileACommandRunsAndAtTheEnd) {
  const std::string on = "\x1b[?2004h", off = "\x1b[?2004l";
  Rig rig;
  Screen screen;
  screen.clear();
  rig.present(screen);
  // It is the poll that turns the mode on, not the drawing, whose bytes were already collected by
  // the present above.
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
  EXPECT_EQ(printable(rig.pty.collect(rig.device.bytesSent())), printable(on)) << "on at the first poll";
  rig.pty.type("\x1b[200~D\x1b[A\x1b[201~U");
  // The markers themselves give no events. Inside the paste the bytes of an Up key stay three
  // separate keys, so pasted text cannot act as a cursor key; U comes after the end marker and has
  // paste number 0.
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {"D", 1}, {"\x1b", 1}, {"[", 1}, {"A", 1}, {"U", 0}};
  for (const auto& [text, paste] : expected) {
    const KeyEvent event = nextEvent(rig.device);
    EXPECT_EQ(keyText(event), text);
    EXPECT_EQ(event.paste, paste) << text;
  }
  rig.device.handOver(screen);
  EXPECT_NE(rig.pty.collect(rig.device.bytesSent()).find(off), std::string::npos) << "off for a command";
  rig.device.takeBack();
  // What the take-back sent is collected and dropped, so that the next collection holds the bytes
  // of the poll alone.
  rig.pty.collect(rig.device.bytesSent());
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
  EXPECT_EQ(printable(rig.pty.collect(rig.device.bytesSent())), printable(on)) << "on again after it";
  rig.device.giveBack();
  const std::string end = rig.pty.collect(rig.device.bytesSent());
  EXPECT_NE(end.find(off), std::string::npos) << printable(end);

  // An entry without the strings: never on, and the markers are keys like any others.
  Rig plain(25, 80, "vt100");
  EXPECT_EQ(plain.device.pollKey().kind, KeyEvent::Kind::None);
  plain.device.giveBack();
  EXPECT_EQ(plain.pty.collect(plain.device.bytesSent()).find("2004"), std::string::npos);
}

TEST(TerminalDeviceKeys, BytesFromTheTerminalArriveAsKeyTexts) {
  Rig rig;
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None) << "nothing waiting: at once";
  struct Case {
    std::string bytes;
    std::vector<std::string> keys;
  };
  // The length is given because the text starts with a NUL, at which a plain C string would end.
  // The NUL is also what tells the Up key from a typed H, which a case below expects as one
  // character.
  const std::string up("\0H", 2);
  const Case cases[] = {
      {"\x1b[A", {up}},                            // normal cursor keys
      {"\x1bOA", {up}},                            // application cursor keys
      {"xH\x03\x1a", {"x", "H", "\x03", "\x1a"}},  // Ctrl+C and Ctrl+Z are keys, in order
      {"\r", {"\r"}},
  };
  for (const Case& c : cases) {
    rig.pty.type(c.bytes);
    for (const std::string& want : c.keys) EXPECT_EQ(keyText(nextEvent(rig.device)), want) << printable(c.bytes);
  }
  // Nothing may be left over: each sequence gave just the keys listed for it.
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
}

// A lone Esc may be the start of a key sequence, so it can be delivered only once nothing has
// followed it for the timeout. The clock starts before the byte is typed, so the measured time
// covers the device's whole wait.
TEST(TerminalDeviceKeys, LoneEscArrivesAfterItsTimeout) {
  Rig rig;
  const auto start = Clock::now();
  rig.pty.type("\x1b");
  EXPECT_EQ(keyText(nextEvent(rig.device)), "\x1b");
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GE(waited, KeyDecoder::kEscTimeout * 0.9) << "delivered before the timeout";
}

TEST(TerminalDeviceKeys, AKeyQueuedBehindADroppedOneIsNotWaitedFor) {
  Rig rig;
  // The literal is split because a hex escape takes in every hex digit that follows, and the 9
  // would become part of it.
  rig.pty.type(
      "\x1b"
      "9x");  // Alt+9 gives no key text; the x comes in the same read
  // A poll for a key does not block, so the test first waits until the bytes can be read.
  pollfd pfd{rig.pty.slave, POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 2000), 1);
  // The x has now left the terminal's queue and is held by the device. A wait that looked only at
  // the descriptor would sleep although a key is there.
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::Dropped);
  // Should the wait block, a later key ends it, so a fault shows as a long wait, not a hang.
  std::mutex mutex;
  std::condition_variable done;
  bool returned = false;
  std::thread rescue([&] {
    std::unique_lock lock(mutex);
    // The result is false only if the flag is still unset after 3 seconds; only then is the extra
    // key typed.
    if (!done.wait_for(lock, 3s, [&] { return returned; })) rig.pty.type("z");
  });
  const auto start = Clock::now();
  rig.device.waitForInput();
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  {
    // The flag is set under the mutex, so the change cannot fall between the other thread's check
    // and its sleep, where the notification would be missed.
    std::lock_guard lock(mutex);
    returned = true;
  }
  done.notify_all();
  rescue.join();
  // The limit lies well below the 3 seconds of the rescue, so a wait that needed the extra key
  // fails here.
  EXPECT_LT(waited, 1.0);
  EXPECT_EQ(keyText(rig.device.pollKey()), "x");
}

TEST(TerminalDeviceKeys, DiscardDropsWaitingKeys) {
  Rig rig;
  rig.pty.type("abc");
  pollfd pfd{rig.pty.slave, POLLIN, 0};
  // The keys must have arrived before the discard; any coming later would rightly be kept and fail
  // the test.
  ASSERT_EQ(::poll(&pfd, 1, 2000), 1);
  rig.device.discardTypeahead();
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
  rig.pty.type("d");
  EXPECT_EQ(keyText(nextEvent(rig.device)), "d");
}

// Redirected bytes are not decoded, so the bytes of an Up key come out as three keys. The write
// end is closed beforehand, so the input ends after the fourth byte and stays ended on further
// polls.
TEST(TerminalDeviceKeys, RedirectedInputGivesOneByteAKeyThenEnds) {
  Pty pty(25, 80);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  ASSERT_EQ(::write(pipeFds[1], "a\x1b[A", 4), 4);
  ::close(pipeFds[1]);
  {
    TerminalDevice device(steadyClock, pipeFds[0], pty.slave, "xterm-256color", true, pty.slave);
    EXPECT_FALSE(device.inputIsConsole());
    for (const char* want : {"a", "\x1b", "[", "A"}) EXPECT_EQ(keyText(device.pollKey()), want);
    EXPECT_EQ(device.pollKey().kind, KeyEvent::Kind::Ended);
    EXPECT_EQ(device.pollKey().kind, KeyEvent::Kind::Ended);
  }
  ::close(pipeFds[0]);
}

TEST(TerminalDeviceKeys, InterruptIsBreak) {
  Rig rig;
  raise(SIGINT);
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::Break);
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None) << "once";

  // An interrupt wakes the key wait.
  std::thread sender([] {
    // The pause lets the main thread get into its wait first, so that the signal has a wait to
    // interrupt.
    std::this_thread::sleep_for(50ms);
    kill(getpid(), SIGINT);
  });
  const KeyEvent event = nextEvent(rig.device);
  sender.join();
  EXPECT_EQ(event.kind, KeyEvent::Kind::Break);
}

// With redirected input too, a poll never blocks; the wait does, and an interrupt ends it.
TEST(TerminalDeviceKeys, InterruptWakesAWaitOnRedirectedInput) {
  Pty pty(25, 80);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    TerminalDevice device(steadyClock, pipeFds[0], pty.slave, "xterm-256color", true, pty.slave);
    EXPECT_EQ(device.pollKey().kind, KeyEvent::Kind::None) << "no byte has arrived: at once";
    std::atomic<bool> done{false};
    std::thread sender([&] {
      std::this_thread::sleep_for(50ms);
      kill(getpid(), SIGINT);
      // Gives the wait up to 2 seconds (200 times 10 ms) to end by itself. After that a byte ends
      // it, and the test fails on a key instead of hanging.
      for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(10ms);
      if (!done) {
        [[maybe_unused]] ssize_t n = ::write(pipeFds[1], "z", 1);  // the interrupt was lost
      }
    });
    device.waitForInput();
    const KeyEvent event = device.pollKey();
    // Set before the join, or the sender would sit out its full 2 seconds and then write its byte.
    done = true;
    sender.join();
    EXPECT_EQ(event.kind, KeyEvent::Kind::Break);
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

}  // namespace
}  // namespace telvex
