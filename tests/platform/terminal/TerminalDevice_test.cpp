/*
 * Runs TerminalDevice on pseudo-terminals and pipes and checks it from both sides: the bytes it
 * sends and the events it returns. In most drawing tests a Screen is presented, the bytes go into
 * a VirtualTerminal, and the two are compared, so a wrong sequence shows as a wrong cell. A resize
 * follows a fixed order: change the terminal's size, raise SIGWINCH, then poll, since the poll
 * sends the redraw. The hand-over tests go through suspend, resume and cursorPosition, while a
 * second thread plays the terminal that answers the cursor query.
 */
#include "platform/terminal/TerminalDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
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
#include "console/Screen.h"
#include "keyboard/KeyDecoder.h"
#include "platform/posix/SystemClock.h"
#include "platform/terminal/DeviceTestSupport.h"
#include "platform/terminal/TerminalTestSupport.h"
#include "rules/Errors.h"

namespace telvex {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using namespace terminal_test;

// One string gathers the output of each stage (first drawing, hand-over, return, redraw, restore),
// so a forbidden sequence is found wherever it was sent.
TEST(TerminalDeviceDrawing, NeverTheAlternateScreenNorKeypadMode) {
  Rig rig;
  Screen screen;
  screen.clear();
  screen.writeText("abc");
  std::string all = rig.present(screen);
  rig.device.suspend(screen);
  all += rig.pty.collect(rig.device.bytesSent());
  // Nothing in this test answers a cursor query, so the timeout is cut short to keep any wait for
  // a reply brief.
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
  // The notice is fed to the virtual terminal too: the comparison after the last resize then also
  // proves that its text was drawn over.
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
  // The signal is taken up inside pollKey, which sends the new notice and returns None, because a
  // resize is no key.
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
  const std::string second = rig.pty.collect(rig.device.bytesSent());
  EXPECT_NE(second.find("(now 90x23)"), std::string::npos) << printable(second);
  term.feed(second);

  // 81 columns and 26 rows pass the 80x24 minimum, so the whole model is drawn, with the " more"
  // that was written while only the notice showed.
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
    // The old value is copied into a string at once, because setenv and unsetenv may invalidate
    // the pointer that getenv gives.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~ScopedEnvironment() {
    // An entry that was absent before is removed again, not left as an empty string.
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the callers pass literals.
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
  // Each size falls back on its own: COLUMNS of 70 without LINES gives 70x25, too narrow although
  // the rows fit. 24 rows are enough and 23 are not. Words instead of numbers act like entries
  // that are not set, so the model is drawn.
  const Case cases[] = {
      {"neither set", nullptr, nullptr, nullptr},         {"both set, large enough", "30", "100", nullptr},
      {"both set, too short", "23", "80", "(now 80x23)"}, {"only COLUMNS, too narrow", nullptr, "70", "(now 70x25)"},
      {"both set, 24 rows", "24", "80", nullptr},
      {"not numbers", "many", "wide", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both entries stand before the Rig is built, and as they are declared first they are put back
    // only after it is gone.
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
  // The device has not seen the junk, so sending only the cells that changed in the model would
  // leave it standing; the new size has to bring a full repaint.
  rig.pty.resize(30, 90);
  term.resize(30, 90);
  raise(SIGWINCH);
  rig.device.waitForInput();  // wakes at once: a signal is waiting
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None);
  term.feed(rig.pty.collect(rig.device.bytesSent()));
  EXPECT_EQ(firstDifference(term, screen), "");
  // The corner lies outside the drawn model, yet it must carry the current background. Colour 2
  // has the same number in the model and in ANSI.
  EXPECT_EQ(term.cell(30, 90).bg, 2);
}

TEST(TerminalDeviceDrawing, HeadlessAndCursorlessTerminalsDrawNothing) {
  Pty pty(25, 80);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    // Output -1 means no terminal to draw on, which is no problem to report; TERM=dumb is one.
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
    // The text has 8 bytes. Reading exactly these first also shows that present and bell put
    // nothing into the pipe, and the zeroed buffer ends the string for the comparison.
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
    // These streams are a terminal, but another one than the device draws on, so being a terminal
    // is not enough to count as the console.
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
    // Each case is typed only after the keys of the one before have been read, and the poll after
    // the loop checks that no byte of a sequence is left as an extra key.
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
    // If the wait returns in time, the predicate turns true and no z is typed. Otherwise z arrives
    // after 3 s, which is well over the 1.0 s limit checked below.
    if (!done.wait_for(lock, 3s, [&] { return returned; })) rig.pty.type("z");
  });
  const auto start = Clock::now();
  rig.device.waitForInput();
  const double waited = std::chrono::duration<double>(Clock::now() - start).count();
  {
    // The flag changes under the mutex, so the rescue thread cannot check it, miss the
    // notification and then sleep out its 3 s.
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
  // The three keys are readable but not yet read by the device, so the discard has to empty the
  // terminal's own input queue.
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
    // The pause makes it likely that the signal lands while nextEvent is already waiting, not
    // before.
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
  // The model's cursor moved to row 8 while hidden, so the terminal's cursor is brought there only
  // now, after the attributes are reset and before it is shown.
  EXPECT_EQ(printable(handOver), printable(kSgr0 + "\x1b[8d" + kCnorm));  // vpa: down to row 8
  expectStartModes(rig.pty.modes(), rig.pty.initialModes);

  // The terminal answers the cursor query; keys typed meanwhile stay keys.
  std::thread answer([&] {
    // The reply waits for the query to appear in the output, so it cannot come before it is asked
    // for. It stands between x and y to show that the report is cut out of the typed keys without
    // losing either or their order.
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
  // The device never sees these bytes, as with a real command, so its picture of the rows can be
  // out of date.
  term.feed(command);
  std::thread answer([&] {
    if (rig.pty.waitFor("\x1b[6n")) rig.pty.type("\x1b[7;1R");
  });
  rig.device.resume();
  ASSERT_TRUE(rig.device.cursorPosition().has_value());
  answer.join();
  term.feed(rig.pty.collect(rig.device.bytesSent()));
  // With false the row keeps its trailing blanks, which the comparisons below need.
  auto rowText = [&term](int row, int width) { return term.rowText(row, false).substr(0, width); };

  // The next drawing blanks row 25 again (the end step's row) and repaints nothing else.
  for (int c = 1; c <= kColumns; ++c) screen.setCell(25, c, screen.blankCell());
  term.feed(rig.present(screen));
  EXPECT_EQ(rowText(25, 11), "           ");
  EXPECT_EQ(rowText(6, 20), "command output here ");
  EXPECT_EQ(rowText(5, 7), "prompt ");

  // A text written over the command's output shows whole, blanks included.
  screen.setCursor(6, 1);
  // The model's row 6 is still blank, so the spaces in this text change nothing in it. Were they
  // left out, letters of "command output" would show through at columns 5, 10 and 13, as in
  // "Diskafulluinux".
  screen.writeText("Disk full in x");
  const std::string bytes = rig.present(screen);
  term.feed(bytes);
  EXPECT_EQ(rowText(6, 20), "Disk full in x here ");
  EXPECT_EQ(bytes.find("prompt"), std::string::npos);
}

}  // namespace
}  // namespace telvex
