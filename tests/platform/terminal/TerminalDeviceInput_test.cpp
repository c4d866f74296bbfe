// The terminal device's key input at volume, and bracketed paste.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "console/Screen.h"
#include "platform/terminal/DeviceTestSupport.h"
#include "platform/terminal/TerminalTestSupport.h"

namespace telvex {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace terminal_test;

// Writer and reader must run side by side: a pty buffers far less than 1 MiB, so the writer only
// gets on as keys are taken. The deadline ends both loops, and the join cannot block for long.
TEST(TerminalDeviceKeys, ABurstFarLargerThanAReadIsHeldAPieceAtATime) {
  Rig rig;
  constexpr std::size_t kBurst = 1 << 20;  // 1 MiB of keys, typed while the program reads
  const auto deadline = Clock::now() + 20s;
  fcntl(rig.pty.master, F_SETFL, fcntl(rig.pty.master, F_GETFL) | O_NONBLOCK);  // a writer that cannot hang
  std::thread writer([&] {
    const std::string piece(4096, 'x');
    for (std::size_t sent = 0; sent < kBurst && Clock::now() < deadline;) {
      pollfd pfd{rig.pty.master, POLLOUT, 0};
      if (::poll(&pfd, 1, 100) != 1) continue;
      // A write may take only part of the piece or fail, so only the bytes accepted are counted
      // and the loop tries again.
      const ssize_t n = ::write(rig.pty.master, piece.data(), std::min(piece.size(), kBurst - sent));
      if (n > 0) sent += static_cast<std::size_t>(n);
    }
  });
  std::size_t keys = 0, most = 0;
  while (keys < kBurst && Clock::now() < deadline) {
    const KeyEvent event = rig.device.pollKey();
    // Sampled after every poll, as the number held goes down again while keys are taken.
    most = std::max(most, rig.device.keysHeld());
    if (event.kind == KeyEvent::Kind::Key && event.text == "x") ++keys;
    else if (event.kind == KeyEvent::Kind::None) rig.device.waitForInput();
  }
  writer.join();
  EXPECT_EQ(keys, kBurst);
  EXPECT_LE(most, 4096u) << "keys held at a time";
}

// The first frame is collected before the first poll, so the exact comparison shows that the poll,
// not the present, switches paste on.
TEST(TerminalDeviceKeys, BracketedPasteIsOnWhileKeysAreReadAndOffWhileACommandRunsAndAtTheEnd) {
  const std::string on = "\x1b[?2004h", off = "\x1b[?2004l";
  Rig rig;
  Screen screen;
  screen.clear();
  rig.present(screen);
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
  EXPECT_EQ(printable(rig.pty.collect(rig.device.bytesSent())), printable(on)) << "on at the first poll";
  // Inside the markers the bytes of an arrow key come as three plain keys, Esc, [ and A, each with
  // paste 1; U follows the end marker and has 0. The markers themselves give no key.
  rig.pty.type("\x1b[200~D\x1b[A\x1b[201~U");
  const std::vector<std::pair<std::string, std::uint32_t>> expected = {
      {"D", 1}, {"\x1b", 1}, {"[", 1}, {"A", 1}, {"U", 0}};
  for (const auto& [text, paste] : expected) {
    const KeyEvent event = nextEvent(rig.device);
    EXPECT_EQ(keyText(event), text);
    EXPECT_EQ(event.paste, paste) << text;
  }
  rig.device.suspend(screen);
  EXPECT_NE(rig.pty.collect(rig.device.bytesSent()).find(off), std::string::npos) << "off for a command";
  rig.device.resume();
  // What resume sent is dropped here, so the comparison below sees the poll's bytes alone.
  rig.pty.collect(rig.device.bytesSent());
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
  EXPECT_EQ(printable(rig.pty.collect(rig.device.bytesSent())), printable(on)) << "on again after it";
  rig.device.restore();
  const std::string end = rig.pty.collect(rig.device.bytesSent());
  EXPECT_NE(end.find(off), std::string::npos) << printable(end);

  // An entry without the strings: never on, and the markers are keys like any others.
  Rig plain(25, 80, "vt100");
  EXPECT_EQ(plain.device.pollKey().kind, KeyEvent::Kind::None);
  plain.device.restore();
  // The bare number matches both the on and the off string.
  EXPECT_EQ(plain.pty.collect(plain.device.bytesSent()).find("2004"), std::string::npos);
}

}  // namespace
}  // namespace telvex
