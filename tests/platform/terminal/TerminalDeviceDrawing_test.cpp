// The terminal device drawing on a pseudo-terminal: never the alternate screen, the notice while it
// is too small, the size when the terminal does not know it, resizes, terminals it cannot draw on.
#include "platform/terminal/TerminalDevice.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Screen.h"
#include "platform/terminal/DeviceTestSupport.h"
#include "platform/terminal/TerminalTestSupport.h"
#include "support/ScopedEnvironment.h"

namespace telvex {
namespace {

using namespace terminal_test;

// The bytes of a whole run are gathered in one string: drawing, hand-over, take-back, a redraw
// after a clear, and the end. A sequence sent at any of these steps is found by the searches
// below.
TEST(TerminalDeviceDrawing, NeverTheAlternateScreenNorKeypadMode) {
  Rig rig;
  Screen screen = screenWith("abc");
  std::string all = rig.present(screen);
  rig.device.handOver(screen);
  all += rig.pty.collect(rig.device.bytesSent());
  // Nothing in this test answers a cursor query, so the wait for a reply is kept to 20 ms.
  rig.device.cursorReplyTimeout = 0.02;
  rig.device.takeBack();
  screen.clear();
  all += rig.present(screen);
  rig.device.giveBack();
  all += rig.pty.collect(rig.device.bytesSent());
  EXPECT_EQ(all.find(kAltScreen), std::string::npos);
  EXPECT_EQ(all.find("\x1b[?1047h"), std::string::npos);
  EXPECT_EQ(all.find(kKeypadMode), std::string::npos);
  // On xterm-like terminals this sequence erases the scrollback. A cleared model must not cost the
  // user the history above the screen.
  EXPECT_EQ(all.find("\x1b[3J"), std::string::npos);
}

// Goes through three sizes in turn: too small, too small in another way, and large enough. The
// model changes meanwhile, and the last redraw must show it as it then stands.
TEST(TerminalDeviceDrawing, TooSmallShowsANoticeAndAResizeRedraws) {
  Rig rig(20, 70);
  VirtualTerminal term = terminalFor(20, 70, true, true);
  Screen screen = screenWith("Model text", 12, 30, 7, 1);
  const std::string notice = rig.present(screen);
  term.feed(notice);
  EXPECT_NE(notice.find("Please enlarge the terminal to at least 80x24 (now 70x20)"), std::string::npos)
      << printable(notice);
  EXPECT_EQ(notice.find("Model"), std::string::npos);
  // The notice already on the terminal still holds, so a changed model gives no bytes at all. The
  // added text first shows in the redraw at 26 rows, where the whole model is compared.
  screen.writeText(" more");
  EXPECT_EQ(rig.present(screen), "") << "nothing of the model while too small";

  // Still too small, but another size: the notice says so.
  rig.pty.resize(23, 90);
  // The emulator does not follow the pseudo-terminal, so both are resized by hand. The signal
  // comes after them, so the poll it wakes finds the new size in place.
  term.resize(23, 90);
  raise(SIGWINCH);
  // A resize is dealt with inside the poll and is not handed on as a key; its drawing is collected
  // from the terminal afterwards.
  EXPECT_EQ(rig.poll(screen).kind, KeyEvent::Kind::None);
  const std::string second = rig.pty.collect(rig.device.bytesSent());
  EXPECT_NE(second.find("(now 90x23)"), std::string::npos) << printable(second);
  term.feed(second);

  rig.pty.resize(26, 81);
  term.resize(26, 81);
  raise(SIGWINCH);
  EXPECT_EQ(rig.poll(screen).kind, KeyEvent::Kind::None);
  term.feed(rig.pty.collect(rig.device.bytesSent()));
  EXPECT_EQ(firstDifference(term, screen), "");
  // Row 26 lies below the 25 rows of the model, so the redraw has to blank it as well as paint the
  // model.
  for (int c = 1; c <= 81; ++c) EXPECT_EQ(term.cell(26, c).text, " ") << "no stale notice text";
  EXPECT_EQ(unknownSequences(term), std::vector<std::string>{});
}

// A size of 0 by 0 means the terminal cannot tell. Each dimension then comes from its variable,
// and from the model's 25 rows or 80 columns where that is unset or not a number.
TEST(TerminalDeviceDrawing, AnUnknownSizeTakesLinesAndColumnsElseTheModelFits) {
  struct Case {
    const char* name;
    const char* lines;
    const char* columns;
    const char* notice;  // nullptr: the model is drawn
  };
  // The limit is 80x24, so 24 rows still draw the model while 23 bring the notice. With only
  // COLUMNS at 70 the rows fall back to 25, hence "70x25".
  const Case cases[] = {
      {"neither set", nullptr, nullptr, nullptr},         {"both set, large enough", "30", "100", nullptr},
      {"both set, too short", "23", "80", "(now 80x23)"}, {"only COLUMNS, too narrow", nullptr, "70", "(now 70x25)"},
      {"both set, 24 rows", "24", "80", nullptr},
      {"not numbers", "many", "wide", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both variables are set before the device exists, so it cannot start out with the values of
    // the surrounding environment.
    testing::ScopedEnvironment lines("LINES", c.lines);
    testing::ScopedEnvironment columns("COLUMNS", c.columns);
    Rig rig(0, 0);  // a terminal that does not know its size
    VirtualTerminal term = terminalFor(25, 80, true, true);
    Screen screen = screenWith("model", 3, 5);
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
  testing::ScopedEnvironment lines("LINES", nullptr);
  testing::ScopedEnvironment columns("COLUMNS", nullptr);
  // The first drawing has only the model's size to go by. The size the terminal reports later must
  // replace that assumption, or the model would be drawn on 20 rows of 70 columns.
  Rig rig(0, 0);
  Screen screen = screenWith("model");
  rig.present(screen);
  rig.pty.resize(20, 70);
  raise(SIGWINCH);
  EXPECT_EQ(rig.poll(screen).kind, KeyEvent::Kind::None);
  EXPECT_NE(rig.pty.collect(rig.device.bytesSent()).find("(now 70x20)"), std::string::npos);
}

// The emulator's content is spoilt behind the device's back, so a redraw that sent only the
// differences from the last frame would leave the junk standing.
TEST(TerminalDeviceDrawing, ResizeRedrawsFromTheModel) {
  Rig rig(25, 80);
  VirtualTerminal term = terminalFor(25, 80, true, true);
  Screen screen = screenWith("kept", 5, 5, 15, 2);
  term.feed(rig.present(screen));
  // The terminal mangles its content (as a resize may do); the redraw brings the model back.
  term.feed("\x1b[5;3Hjunk\x1b[20;1Hmore junk");
  rig.pty.resize(30, 90);
  term.resize(30, 90);
  raise(SIGWINCH);
  rig.device.waitForInput();  // wakes at once: a signal is waiting
  EXPECT_EQ(rig.poll(screen).kind, KeyEvent::Kind::None);
  term.feed(rig.pty.collect(rig.device.bytesSent()));
  EXPECT_EQ(firstDifference(term, screen), "");
  // The corner cell lies outside the 25x80 model and must still carry the model's background.
  // Colour 2 has the same number in ANSI, unlike 1, which shows as 4.
  EXPECT_EQ(term.cell(30, 90).bg, 2);
}

TEST(TerminalDeviceDrawing, HeadlessAndCursorlessTerminalsDrawNothing) {
  Pty pty(25, 80);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  {
    // The pipe's read end is the input and its write end the standard output, so what the device
    // writes there can be read back below.
    TerminalDevice headless(steadyClock, pipeFds[0], -1, "xterm-256color", true, pipeFds[1]);
    TerminalDevice dumb(steadyClock, pty.slave, pty.slave, "dumb", true, pty.slave);
    EXPECT_EQ(headless.problem(), "");
    // Having no terminal at all is no problem to report, but a terminal whose entry cannot
    // position the cursor is, and the message names it.
    EXPECT_NE(dumb.problem().find("TERM=dumb"), std::string::npos) << dumb.problem();
    EXPECT_EQ(dumb.problem().find('\n'), std::string::npos) << "one line";
    expectStartModes(pty.modes(), pty.initialModes);  // no key modes on a terminal it cannot use
    Screen screen = screenWith("invisible");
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
    // "report" and the line end make 8 bytes. The zeroed buffer of 16 ends the string for the
    // comparison.
    ASSERT_EQ(::read(pipeFds[0], buf, sizeof buf), 8);
    EXPECT_STREQ(buf, "report\r\n");
  }
  // Checked again once both devices are destroyed: their end must not change the modes of a
  // terminal they never took over.
  expectStartModes(pty.modes(), pty.initialModes);
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

// An empty or unknown name is not reported as a problem, unlike "dumb", which names an entry that
// exists but cannot draw.
TEST(TerminalDeviceDrawing, UnknownOrMissingTermFallsBackToAnEntryThatDraws) {
  for (const char* name : {"", "no-such-terminal-type"}) {
    SCOPED_TRACE(name);
    Rig rig(25, 80, name);
    EXPECT_EQ(rig.device.problem(), "");
    EXPECT_EQ(rig.device.entryName(), "xterm-256color");
    Screen screen = screenWith("drawn");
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
    // Being a terminal is not enough: input and output are on a second pseudo-terminal, not on the
    // one the device draws on.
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

}  // namespace
}  // namespace telvex
