// Where a command left the cursor, asked of the terminal: the answer, its clamping, a terminal
// that does not answer in time and the late answer taken out of the keys.
#include "platform/terminal/TerminalDevice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/Screen.h"
#include "platform/terminal/DeviceTestSupport.h"
#include "platform/terminal/TerminalTestSupport.h"

namespace telvex {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using namespace terminal_test;

TEST(TerminalDeviceHandOver, ResumeClampsTheReportedPosition) {
  Rig rig;
  rig.afterCommand();
  std::thread answer([&] {
    if (rig.pty.waitFor("\x1b[6n")) rig.pty.type("\x1b[40;100R");
  });
  const auto position = rig.device.cursorPosition();
  answer.join();
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->row, 25);
  EXPECT_EQ(position->column, 80);
}

TEST(TerminalDeviceHandOver, ASilentTerminalIsAskedOnceAndItsLateReportIsDroppedWhole) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;  // arriving apart, slower than a key sequence
    std::vector<std::string> keys;    // what the keys are
  };
  const Case cases[] = {
      {"whole (it looks like Shift+F3)", {"\x1b[1;2R"}, {}},
      {"in pieces over a slow line", {"\x1b", "[1", "2;", "5R"}, {}},
      {"with keys around it", {"a\x1b[3", ";4Rb"}, {"a", "b"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.device.cursorReplyTimeout = 0.05;
    rig.afterCommand();
    EXPECT_FALSE(rig.device.cursorPosition().has_value());
    std::vector<std::string> keys;
    for (const std::string& piece : c.pieces) {
      rig.pty.type(piece);
      const auto until = Clock::now() + 120ms;  // more than the Esc timeout
      while (Clock::now() < until) {
        const KeyEvent event = rig.device.pollKey();
        if (event.kind == KeyEvent::Kind::Key) keys.push_back(event.text);
        EXPECT_NE(event.kind, KeyEvent::Kind::Dropped) << "nothing of the report reaches the decoder";
        std::this_thread::sleep_for(5ms);
      }
    }
    rig.pty.type("q");
    for (KeyEvent event = nextEvent(rig.device); event.kind == KeyEvent::Kind::Key; event = nextEvent(rig.device)) {
      keys.push_back(event.text);
      if (event.text == "q") break;
    }
    std::vector<std::string> want = c.keys;
    want.push_back("q");
    EXPECT_EQ(keys, want);

    // The next command's end asks nothing and waits for nothing.
    rig.pty.collect(rig.device.bytesSent());
    Screen screen;
    screen.clear();
    rig.device.handOver(screen);
    rig.device.takeBack();
    const auto before = Clock::now();
    EXPECT_FALSE(rig.device.cursorPosition().has_value());
    EXPECT_LT(Clock::now() - before, 25ms);
    EXPECT_EQ(rig.pty.collect(rig.device.bytesSent()).find("\x1b[6n"), std::string::npos) << "asked again";
  }
}

// A flood typed while the answer is awaited is read a piece at a time and no further while its
// keys are not taken; the report behind it is still taken out of the keys, whole.
TEST(TerminalDeviceHandOver, AFloodDuringTheWaitIsHeldInPiecesAndItsReportStillTakenOut) {
  Rig rig;
  rig.device.cursorReplyTimeout = 0.2;
  rig.afterCommand();
  constexpr std::size_t kFlood = 64 * 1024;
  std::thread typist([&] {
    if (!rig.pty.waitFor("\x1b[6n")) return;
    rig.pty.type(std::string(kFlood, 'x') + "\x1b[3;4Rq");
  });
  rig.device.cursorPosition();  // behind the flood the answer may come too late
  EXPECT_LE(rig.device.keysHeld(), 2u * 4096) << "the wait held what arrived";
  std::size_t floodKeys = 0, mostHeld = 0;
  std::string others;
  const auto deadline = Clock::now() + 5s;
  while (!others.ends_with("q") && Clock::now() < deadline) {
    const KeyEvent event = rig.device.pollKey();
    mostHeld = std::max(mostHeld, rig.device.keysHeld());
    if (event.kind == KeyEvent::Kind::None) {
      std::this_thread::sleep_for(1ms);
    } else if (event.kind == KeyEvent::Kind::Key && event.text == "x") {
      ++floodKeys;
    } else {
      others += event.kind == KeyEvent::Kind::Key ? event.text : "<other>";
    }
  }
  EXPECT_LE(mostHeld, 2u * 4096);
  typist.join();
  EXPECT_EQ(floodKeys, kFlood);
  EXPECT_EQ(others, "q") << "nothing of the report among the keys";
}

TEST(TerminalDeviceHandOver, AStartThatDoesNotGoOnIsTypedInputAfterItsHold) {
  Rig rig;
  rig.device.cursorReplyTimeout = 0.02;
  rig.device.lateReplyHold = 0.1;
  rig.afterCommand();
  EXPECT_FALSE(rig.device.cursorPosition().has_value());
  rig.pty.type("\x1b");  // a lone Esc: held for a while, then a key
  EXPECT_EQ(keyText(nextEvent(rig.device)), std::string(1, '\x1b'));
}

}  // namespace
}  // namespace telvex
