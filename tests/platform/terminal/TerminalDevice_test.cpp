#include "platform/terminal/TerminalDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/Console.h"
#include "console/Errors.h"
#include "console/KeyDecoder.h"
#include "console/Screen.h"
#include "platform/posix/SystemClock.h"
#include "platform/terminal/DeviceTestSupport.h"
#include "platform/terminal/TerminalTestSupport.h"
#include "support/ForkedChild.h"

namespace telvex {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using namespace terminal_test;
using testing::ChildOutcome;
using testing::ForkedChild;

TEST(TerminalDeviceDrawing, NeverTheAlternateScreenNorKeypadMode) {
  Rig rig;
  Screen screen;
  screen.clear();
  screen.writeText("abc");
  std::string all = rig.present(screen);
  rig.device.suspend(screen);
  all += rig.pty.collect(rig.device.bytesSent());
  rig.device.cursorReplyTimeout = 0.02;
  rig.device.resume();
  screen.clear();
  all += rig.present(screen);
  rig.device.restore();
  all += rig.pty.collect(rig.device.bytesSent());
  EXPECT_EQ(all.find(kAltScreen), std::string::npos);
  EXPECT_EQ(all.find("\x1b[?1047h"), std::string::npos);
  EXPECT_EQ(all.find(kKeypadMode), std::string::npos);
  EXPECT_EQ(all.find("\x1b[3J"), std::string::npos);
}

TEST(TerminalDeviceDrawing, TooSmallShowsANoticeAndAResizeRedraws) {
  Rig rig(20, 70);
  VirtualTerminal term = terminalFor(20, 70, true, true);
  Screen screen;
  screen.setColours(7, 1);
  screen.clear();
  screen.setCursor(12, 30);
  screen.writeText("Model text");
  const std::string notice = rig.present(screen);
  term.feed(notice);
  EXPECT_NE(notice.find("Please enlarge the terminal to at least 80x24 (now 70x20)"), std::string::npos)
      << printable(notice);
  EXPECT_EQ(notice.find("Model"), std::string::npos);
  screen.writeText(" more");
  EXPECT_EQ(rig.present(screen), "") << "nothing of the model while too small";

  // Still too small, but another size: the notice says so.
  rig.pty.resize(23, 90);
  term.resize(23, 90);
  raise(SIGWINCH);
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
  const std::string second = rig.pty.collect(rig.device.bytesSent());
  EXPECT_NE(second.find("(now 90x23)"), std::string::npos) << printable(second);
  term.feed(second);

  rig.pty.resize(26, 81);
  term.resize(26, 81);
  raise(SIGWINCH);
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
  term.feed(rig.pty.collect(rig.device.bytesSent()));
  EXPECT_EQ(firstDifference(term, screen), "");
  for (int c = 1; c <= 81; ++c) EXPECT_EQ(term.cell(26, c).text, " ") << "no stale notice text";
  EXPECT_EQ(unknownSequences(term), std::vector<std::string>{});
}

// Sets or removes an environment entry for the life of the object.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(TerminalDeviceDrawing, AnUnknownSizeTakesLinesAndColumnsElseTheModelFits) {
  struct Case {
    const char* name;
    const char* lines;
    const char* columns;
    const char* notice;  // nullptr: the model is drawn
  };
  const Case cases[] = {
      {"neither set", nullptr, nullptr, nullptr},         {"both set, large enough", "30", "100", nullptr},
      {"both set, too short", "23", "80", "(now 80x23)"}, {"only COLUMNS, too narrow", nullptr, "70", "(now 70x25)"},
      {"both set, 24 rows", "24", "80", nullptr},
      {"not numbers", "many", "wide", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnvironment lines("LINES", c.lines);
    ScopedEnvironment columns("COLUMNS", c.columns);
    Rig rig(0, 0);  // a terminal that does not know its size
    VirtualTerminal term = terminalFor(25, 80, true, true);
    Screen screen;
    screen.clear();
    screen.setCursor(3, 5);
    screen.writeText("model");
    const std::string bytes = rig.present(screen);
    term.feed(bytes);
    if (c.notice) {
      EXPECT_NE(bytes.find(c.notice), std::string::npos) << printable(bytes);
      EXPECT_EQ(bytes.find("model"), std::string::npos);
    } else {
      EXPECT_EQ(bytes.find("enlarge"), std::string::npos) << printable(bytes);
      EXPECT_EQ(firstDifference(term, screen), "");
    }
  }
  // Once the terminal knows a size that is too small, the notice says so.
  ScopedEnvironment lines("LINES", nullptr);
  ScopedEnvironment columns("COLUMNS", nullptr);
  Rig rig(0, 0);
  Screen screen;
  screen.clear();
  screen.writeText("model");
  rig.present(screen);
  rig.pty.resize(20, 70);
  raise(SIGWINCH);
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
  EXPECT_NE(rig.pty.collect(rig.device.bytesSent()).find("(now 70x20)"), std::string::npos);
}

TEST(TerminalDeviceDrawing, ResizeRedrawsFromTheModel) {
  Rig rig(25, 80);
  VirtualTerminal term = terminalFor(25, 80, true, true);
  Screen screen;
  screen.setColours(15, 2);
  screen.clear();
  screen.setCursor(5, 5);
  screen.writeText("kept");
  term.feed(rig.present(screen));
  // The terminal mangles its content (as a resize may do); the redraw brings the model back.
  term.feed("\x1b[5;3Hjunk\x1b[20;1Hmore junk");
  rig.pty.resize(30, 90);
  term.resize(30, 90);
  raise(SIGWINCH);
  rig.device.waitForInput();  // wakes at once: a signal is waiting
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
  term.feed(rig.pty.collect(rig.device.bytesSent()));
  EXPECT_EQ(firstDifference(term, screen), "");
  EXPECT_EQ(term.cell(30, 90).bg, 2);
}

TEST(TerminalDeviceDrawing, HeadlessAndCursorlessTerminalsDrawNothing) {
  Pty pty(25, 80);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    TerminalDevice headless(steadyClock, pipeFds[0], -1, "xterm-256color", true, pipeFds[1]);
    TerminalDevice dumb(steadyClock, pty.slave, pty.slave, "dumb", true, pty.slave);
    EXPECT_EQ(headless.problem(), "");
    EXPECT_NE(dumb.problem().find("TERM=dumb"), std::string::npos) << dumb.problem();
    EXPECT_EQ(dumb.problem().find('\n'), std::string::npos) << "one line";
    expectStartModes(pty.modes(), pty.initialModes);  // no key modes on a terminal it cannot use
    Screen screen;
    screen.clear();
    screen.writeText("invisible");
    for (TerminalDevice* d : {&headless, &dumb}) {
      d->present(screen);
      d->bell();
      EXPECT_FALSE(d->drawing());
      EXPECT_EQ(d->bytesSent(), 0u);
      EXPECT_FALSE(d->inputIsConsole());
      EXPECT_FALSE(d->outputIsConsole());
    }
    headless.writeStandardOutput("report\r\n");
    char buf[16] = {};
    ASSERT_EQ(::read(pipeFds[0], buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "report\r\n");
  }
  expectStartModes(pty.modes(), pty.initialModes);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(TerminalDeviceDrawing, UnknownOrMissingTermFallsBackToAnEntryThatDraws) {
  for (const char* name : {"", "no-such-terminal-type"}) {
    SCOPED_TRACE(name);
    Rig rig(25, 80, name);
    EXPECT_EQ(rig.device.problem(), "");
    EXPECT_EQ(rig.device.entryName(), "xterm-256color");
    Screen screen;
    screen.clear();
    screen.writeText("drawn");
    VirtualTerminal term = terminalFor(25, 80, true, true);
    term.feed(rig.present(screen));
    EXPECT_EQ(firstDifference(term, screen), "");
  }
}

TEST(TerminalDeviceDrawing, StandardStreamsAreTheConsoleOnlyOnThatTerminal) {
  Pty pty(25, 80);
  Pty other(25, 80);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    TerminalDevice same(steadyClock, pty.slave, pty.slave, "xterm-256color", true, pty.slave);
    EXPECT_TRUE(same.inputIsConsole());
    EXPECT_TRUE(same.outputIsConsole());
  }
  {
    TerminalDevice elsewhere(steadyClock, other.slave, pty.slave, "xterm-256color", true, other.slave);
    EXPECT_FALSE(elsewhere.inputIsConsole());
    EXPECT_FALSE(elsewhere.outputIsConsole());
  }
  {
    TerminalDevice piped(steadyClock, pipeFds[0], pty.slave, "xterm-256color", true, pipeFds[1]);
    EXPECT_FALSE(piped.inputIsConsole());
    EXPECT_FALSE(piped.outputIsConsole());
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// ---- keys ----

TEST(TerminalDeviceKeys, BytesFromTheTerminalArriveAsKeyTexts) {
  Rig rig;
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None) << "nothing waiting: at once";
  struct Case {
    std::string bytes;
    std::vector<std::string> keys;
  };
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
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
}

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
  rig.pty.type(
      "\x1b"
      "9x");  // Alt+9 gives no key text; the x comes in the same read
  pollfd pfd{rig.pty.slave, POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 2000), 1);
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::Dropped);
  // Should the wait block, a later key ends it, so a fault shows as a long wait, not a hang.
  std::mutex mutex;
  std::condition_variable done;
  bool returned = false;
  std::thread rescue([&] {
    std::unique_lock lock(mutex);
    if (!done.wait_for(lock, 3s, [&] { return returned; })) rig.pty.type("z");
  });
  const auto start = Clock::now();
  rig.device.waitForInput();
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  {
    std::lock_guard lock(mutex);
    returned = true;
  }
  done.notify_all();
  rescue.join();
  EXPECT_LT(waited, 1.0);
  EXPECT_EQ(keyText(rig.device.pollKey()), "x");
}

TEST(TerminalDeviceKeys, DiscardDropsWaitingKeys) {
  Rig rig;
  rig.pty.type("abc");
  pollfd pfd{rig.pty.slave, POLLIN, 0};
  ASSERT_EQ(::poll(&pfd, 1, 2000), 1);
  rig.device.discardTypeahead();
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
  rig.pty.type("d");
  EXPECT_EQ(keyText(nextEvent(rig.device)), "d");
}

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
      for (int i = 0; i < 200 && !done; ++i) std::this_thread::sleep_for(10ms);
      if (!done) {
        [[maybe_unused]] ssize_t n = ::write(pipeFds[1], "z", 1);  // the interrupt was lost
      }
    });
    device.waitForInput();
    const KeyEvent event = device.pollKey();
    done = true;
    sender.join();
    EXPECT_EQ(event.kind, KeyEvent::Kind::Break);
  }
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

TEST(TerminalDeviceHandOver, SuspendGivesShellModesAndResumeTakesThemBack) {
  Rig rig;
  expectKeyModes(rig.pty.modes());
  Screen screen;
  screen.setColours(14, 1);
  screen.clear();
  screen.setCursor(8, 1);
  rig.present(screen);

  rig.device.suspend(screen);
  const std::string handOver = rig.pty.collect(rig.device.bytesSent());
  EXPECT_EQ(printable(handOver), printable(kSgr0 + "\x1b[8d" + kCnorm));  // vpa: down to row 8
  expectStartModes(rig.pty.modes(), rig.pty.initialModes);

  // The terminal answers the cursor query; keys typed meanwhile stay keys.
  std::thread answer([&] {
    if (rig.pty.waitFor("\x1b[6n")) rig.pty.type("x\x1b[12;34Ry");
  });
  rig.device.resume();
  const auto position = rig.device.cursorPosition();
  answer.join();
  expectKeyModes(rig.pty.modes());
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->row, 12);
  EXPECT_EQ(position->column, 34);
  const std::string back = rig.pty.collect(rig.device.bytesSent());
  EXPECT_EQ(printable(back), printable(kCivis + "\x1b[6n"));
  EXPECT_EQ(keyText(nextEvent(rig.device)), "x");
  EXPECT_EQ(keyText(nextEvent(rig.device)), "y");
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None) << "the report is no key";
}

TEST(TerminalDeviceHandOver, ResumeClampsTheReportedPosition) {
  Rig rig;
  Screen screen;
  screen.clear();
  rig.present(screen);
  rig.device.suspend(screen);
  std::thread answer([&] {
    if (rig.pty.waitFor("\x1b[6n")) rig.pty.type("\x1b[40;100R");
  });
  rig.device.resume();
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
    Screen screen;
    screen.clear();
    rig.present(screen);
    rig.device.suspend(screen);
    rig.device.resume();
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
    rig.device.suspend(screen);
    rig.device.resume();
    const auto before = Clock::now();
    EXPECT_FALSE(rig.device.cursorPosition().has_value());
    EXPECT_LT(Clock::now() - before, 25ms);
    EXPECT_EQ(rig.pty.collect(rig.device.bytesSent()).find("\x1b[6n"), std::string::npos) << "asked again";
  }
}

TEST(TerminalDeviceHandOver, AStartThatDoesNotGoOnIsTypedInputAfterItsHold) {
  Rig rig;
  rig.device.cursorReplyTimeout = 0.02;
  rig.device.lateReplyHold = 0.1;
  Screen screen;
  screen.clear();
  rig.present(screen);
  rig.device.suspend(screen);
  rig.device.resume();
  EXPECT_FALSE(rig.device.cursorPosition().has_value());
  rig.pty.type("\x1b");  // a lone Esc: held for a while, then a key
  EXPECT_EQ(keyText(nextEvent(rig.device)), std::string(1, '\x1b'));
}

TEST(TerminalDeviceHandOver, AfterACommandOnlyWhatTheProgramDrawsIsSent) {
  Rig rig;
  VirtualTerminal term = terminalFor(25, 80, true, true);
  Screen screen;
  screen.setColours(7, 0);
  screen.clear();
  screen.setCursor(5, 1);
  screen.writeText("prompt");
  term.feed(rig.present(screen));
  rig.device.suspend(screen);
  term.feed(rig.pty.collect(rig.device.bytesSent()));
  // The command prints over rows 6 and 25.
  const std::string command = "\x1b[6;1Hcommand output here\x1b[25;1Hstatus line";
  term.feed(command);
  std::thread answer([&] {
    if (rig.pty.waitFor("\x1b[6n")) rig.pty.type("\x1b[7;1R");
  });
  rig.device.resume();
  ASSERT_TRUE(rig.device.cursorPosition().has_value());
  answer.join();
  term.feed(rig.pty.collect(rig.device.bytesSent()));
  auto rowText = [&term](int row, int width) { return term.rowText(row, false).substr(0, width); };

  // The next drawing blanks row 25 again (the end step's row) and repaints nothing else.
  for (int c = 1; c <= kColumns; ++c) screen.setCell(25, c, screen.blankCell());
  term.feed(rig.present(screen));
  EXPECT_EQ(rowText(25, 11), "           ");
  EXPECT_EQ(rowText(6, 20), "command output here ");
  EXPECT_EQ(rowText(5, 7), "prompt ");

  // A text written over the command's output shows whole, blanks included.
  screen.setCursor(6, 1);
  screen.writeText("Disk full in x");
  const std::string bytes = rig.present(screen);
  term.feed(bytes);
  EXPECT_EQ(rowText(6, 20), "Disk full in x here ");
  EXPECT_EQ(bytes.find("prompt"), std::string::npos);
}

TEST(TerminalDeviceHandOver, RestoreGivesTheTerminalBack) {
  Pty pty(25, 80);
  {
    TerminalDevice device(steadyClock, pty.slave, pty.slave, "xterm-256color", true, pty.slave);
    Screen screen;
    screen.setColours(3, 4);
    screen.clear();
    screen.setCursorVisible(true, CursorShape::HalfBlock);
    screen.setCursor(10, 20);
    device.present(screen);
    screen.setCursorVisible(false);
    device.present(screen);
    pty.collect(device.bytesSent());
    screen.setCursor(20, 10);
    device.present(screen);  // a hidden cursor moved: nothing sent yet
    EXPECT_EQ(printable(pty.collect(device.bytesSent())), "");

    device.restore();
    // The shell goes on at the start of a row of its own.
    EXPECT_EQ(printable(pty.collect(device.bytesSent())),
              printable(kSgr0 + "\x1b[2 q" + cup(20, 10) + "\r\r\n" + kCnorm));
    expectStartModes(pty.modes(), pty.initialModes);
    const auto sent = device.bytesSent();
    device.restore();
    device.present(screen);
    EXPECT_EQ(device.bytesSent(), sent) << "restore once; nothing drawn after it";
  }
  expectStartModes(pty.modes(), pty.initialModes);
}

TEST(TerminalDeviceHandOver, ProgramEndBlanksRow25AndLeavesTheRest) {
  Rig rig;
  VirtualTerminal term = terminalFor(25, 80, true, true);
  Console console(rig.device);
  console.setColours(14, 1);
  console.clearScreen();
  console.moveCursor(3, 10);
  console.writeText("stays");
  console.moveCursor(25, 1);
  console.writeText("row 25 text");
  console.present();
  console.setColours(7, 4);
  console.moveCursor(12, 40);
  EXPECT_THROW(console.endProgram(), ProgramEnd);
  term.feed(rig.pty.collect(rig.device.bytesSent()));
  for (int c = 1; c <= kColumns; ++c) {
    ASSERT_EQ(term.cell(25, c).text, " ");
    ASSERT_EQ(term.cell(25, c).bg, 1) << "blank in the current colours (background 4 is ANSI 1)";
  }
  EXPECT_EQ(term.cell(3, 10).text, "s");
  EXPECT_EQ(term.cell(3, 10).bg, 4);
  EXPECT_TRUE(term.cursorVisible());
  EXPECT_EQ(term.cursorRow(), 13) << "a line end after row 12, column 40";
  EXPECT_EQ(term.cursorCol(), 1);
  EXPECT_EQ(unknownSequences(term), std::vector<std::string>{});
  expectStartModes(rig.pty.modes(), rig.pty.initialModes);
}

TEST(TerminalDeviceHandOver, EveryWayOutRestoresModesAndCursor) {
  enum class Way { Signal, Crash, Exception, Exit, ClosedOutput };
  struct Case {
    const char* name;
    Way way;
    int sig;              // the signal the child dies of; 0: it exits with status 0
    std::string restore;  // what follows the drawing
  };
  // Signals restore what can be prepared in advance; the others restore in full, cursor placed.
  // Every signal whose default ends the process ends it so, by that signal, after the restore.
  const std::string prepared = kSgr0 + kCnorm;
  const std::string full = kSgr0 + cup(12, 40) + "\r\r\n" + kCnorm;  // the shell on a row of its own
  const Case cases[] = {
      {"SIGTERM", Way::Signal, SIGTERM, prepared},
      {"SIGHUP", Way::Signal, SIGHUP, prepared},
      {"SIGQUIT", Way::Signal, SIGQUIT, prepared},
      {"SIGUSR1", Way::Signal, SIGUSR1, prepared},
      {"SIGUSR2", Way::Signal, SIGUSR2, prepared},
      {"SIGALRM", Way::Signal, SIGALRM, prepared},
      {"SIGXCPU", Way::Signal, SIGXCPU, prepared},
      {"SIGXFSZ", Way::Signal, SIGXFSZ, prepared},
      {"SIGVTALRM", Way::Signal, SIGVTALRM, prepared},
      {"SIGABRT", Way::Signal, SIGABRT, prepared},
      {"a realtime signal", Way::Signal, SIGRTMIN + 2, prepared},
      {"a crash", Way::Crash, SIGSEGV, prepared},
      {"uncaught exception", Way::Exception, SIGABRT, full},
      {"exit", Way::Exit, 0, full},
      {"standard output closed", Way::ClosedOutput, 0, full},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(25, 80, false);
    ForkedChild child([&](std::string&) -> int {
      const int devNull = ::open("/dev/null", O_WRONLY);
      dup2(devNull, 2);  // the terminate handler's message
      rlimit noCore{0, 0};
      setrlimit(RLIMIT_CORE, &noCore);
      int output = pty.slave;
      if (c.way == Way::ClosedOutput) {  // a pipe nobody reads any more
        int ends[2];
        if (pipe(ends) != 0) _exit(90);
        ::close(ends[0]);
        output = ends[1];
      }
      static TerminalDevice* device =
          new TerminalDevice(steadyClock, pty.slave, pty.slave, "xterm-256color", true, output);
      Screen screen;
      screen.clear();
      screen.writeText("drawn");
      screen.setCursor(12, 40);  // hidden: the terminal cursor stays after the text
      device->present(screen);
      if (c.way == Way::Signal) raise(c.sig);
      if (c.way == Way::Crash) {  // a write to a page that cannot be written: a real fault
        void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
      }
      if (c.way == Way::ClosedOutput) device->writeStandardOutput("\r\nreport\r\n");
      if (c.way == Way::Exception) {  // escapes its thread: nothing catches it
        std::thread([] { throw std::runtime_error("uncaught"); }).join();
      }
      std::exit(0);
    });
    pty.start();
    const ChildOutcome outcome = child.wait(10.0);
    if (c.sig != 0) {
      EXPECT_EQ(outcome.signal, c.sig) << outcome.report();
    } else {
      ASSERT_TRUE(outcome.finished) << outcome.report();
      EXPECT_EQ(outcome.exitCode, 0);
    }
    EXPECT_TRUE(pty.waitFor("drawn" + c.restore)) << printable(pty.collect(0));
    expectStartModes(pty.modes(), pty.initialModes);
  }
}

}  // namespace
}  // namespace telvex
