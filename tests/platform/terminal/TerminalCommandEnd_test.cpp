// The end of the program after a command, on a real pseudo-terminal: row 25 blanked without
// moving the command's cursor and without asking where it is, the shell on a row of its own,
// and a cursor report still owed read and dropped before the end.
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "console/Console.h"
#include "console/Errors.h"
#include "platform/terminal/DeviceTestSupport.h"
#include "platform/terminal/TerminalTestSupport.h"
#include "support/ForkedChild.h"

namespace telvex {
namespace {

using namespace terminal_test;

struct EndCase {
  const char* name;
  const char* term;
  bool xenl;  // the entry's wrap: late (the cursor waits at the margin) or at once
  int rows;
  std::string command;  // what the command writes
  int row, column;      // where the shell goes on
  bool row25Drawn;
  std::string answer = {};  // the terminal's answer to a cursor query, for an entry without sc and rc
};

// clang-format off
const EndCase kEnds[] = {
    {"line ended", "xterm-256color", true, 25, "\x1b[6;1Hdone\r\n", 7, 1, true},
    {"in the middle of a row", "xterm-256color", true, 25, "\x1b[6;1Hrz waiting to receive.", 7, 1, true},
    {"at the last column", "xterm-256color", true, 25, "\x1b[6;1H" + std::string(80, 'x'), 7, 1, true},
    {"on the last row", "xterm-256color", true, 24, "\x1b[24;1Hlast", 24, 1, false},
    {"24 rows, line ended", "xterm-256color", true, 24, "\x1b[6;1Hdone\r\n", 7, 1, false},
    {"wrap at once, line ended", "cons25", false, 25, "\x1b[6;1Hdone\r\n", 7, 1, true},
    {"wrap at once, mid-row", "cons25", false, 25, "\x1b[6;1Hdone", 7, 1, true},
    {"no sc and rc: asked", "ansi", false, 25, "\x1b[6;1Hdone", 7, 1, true, "\x1b[6;5R"},
};
// clang-format on

TEST(TerminalCommandEnd, RowOf25BlankedAtTheCommandsCursorAndTheShellOnARowOfItsOwn) {
  for (const EndCase& c : kEnds) {
    SCOPED_TRACE(c.name);
    Rig rig(c.rows, 80, c.term);
    VirtualTerminal term = terminalFor(c.rows, 80, c.xenl, true);
    Console console(rig.device);
    console.setColours(7, 1);
    console.clearScreen();
    console.moveCursor(25, 1);
    console.writeText("row 25 before");
    console.moveCursor(5, 1);
    console.writeText("prompt");
    console.present();
    console.suspendForCommand();
    term.feed(rig.pty.collect(rig.device.bytesSent()));
    term.feed(c.command);
    console.resumeAfterCommand();
    std::thread answer([&] {
      if (!c.answer.empty() && rig.pty.waitFor("\x1b[6n")) rig.pty.type(c.answer);
    });
    EXPECT_THROW(console.endProgram(), ProgramEnd);
    answer.join();
    const std::string end = rig.pty.collect(rig.device.bytesSent());
    term.feed(end);
    EXPECT_EQ(end.find("\x1b[6n") != std::string::npos, !c.answer.empty()) << "asked: " << printable(end);
    const int scrolled = c.row == c.rows && c.command.find(std::to_string(c.rows) + ";1H") != std::string::npos;
    EXPECT_EQ(term.rowText(5 - scrolled), "prompt") << "a line end on the last row scrolls once";
    EXPECT_EQ(term.rowText(c.row - 1).empty(), false) << "the command's output stays";
    if (c.row25Drawn) {
      EXPECT_EQ(term.rowText(25), "") << printable(end);
      EXPECT_EQ(term.cell(25, 1).bg, 4) << "blank in the current colours (background 1 is ANSI 4)";
    }
    EXPECT_EQ(term.cursorRow(), c.row) << printable(end);
    EXPECT_EQ(term.cursorCol(), c.column);
    EXPECT_TRUE(term.cursorVisible());
    EXPECT_EQ(unknownSequences(term), std::vector<std::string>{});
    expectStartModes(rig.pty.modes(), rig.pty.initialModes);
  }
}

// What is left on the terminal's input for the shell, without waiting.
std::string leftOnInput(const Pty& pty) {
  std::string left;
  char buf[256];
  pollfd pfd{pty.slave, POLLIN, 0};
  while (::poll(&pfd, 1, 0) > 0) {
    const ssize_t n = ::read(pty.slave, buf, sizeof buf);
    if (n <= 0) break;
    left.append(buf, static_cast<std::size_t>(n));
  }
  return left;
}

TEST(TerminalCommandEnd, AnAnswerStillOwedAtTheEndIsReadAndDropped) {
  struct Case {
    const char* name;
    std::string answer;  // typed after the wait ("" for none)
    std::string left;    // what stays for the shell
  };
  const Case cases[] = {
      {"the answer comes during the end", "\x1b[12;1R", ""},
      {"a key before it goes with it", "k\x1b[12;1R", ""},
      {"typed after it", "\x1b[12;1Rls\r", "ls\r"},
      {"no answer at all: the end waits the bound, no longer", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.device.cursorReplyTimeout = 0.05;
    rig.device.lateReplyBound = 0.6;
    Screen screen;
    screen.clear();
    rig.present(screen);
    rig.device.suspend(screen);
    rig.device.resume();
    EXPECT_FALSE(rig.device.cursorPosition().has_value());
    std::thread late([&] {
      std::this_thread::sleep_for(200ms);
      if (!c.answer.empty()) rig.pty.type(c.answer);
    });
    const auto before = std::chrono::steady_clock::now();
    rig.device.restore();
    const auto took = std::chrono::steady_clock::now() - before;
    late.join();
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(printable(leftOnInput(rig.pty)), printable(c.left));
    if (c.answer.empty()) {
      EXPECT_LT(took, 2s) << "the end did not stop waiting";
    } else {
      EXPECT_GE(took, 150ms) << "the end did not wait for the answer";
    }
  }
}

// The terminal's quit key (a SIGQUIT the kernel sends) is the command's from the moment the
// terminal is handed over until it is taken back; a SIGQUIT sent with kill still ends the program.
TEST(TerminalCommandEnd, TheQuitKeyIsTheCommandsFromTheHandOverOn) {
  struct Case {
    const char* name;
    bool handedOver;
    bool fromTheTerminal;  // si_code SI_KERNEL, as the terminal's key gives it; else kill's
    int diesOf;            // 0: it goes on
  };
  const Case cases[] = {
      {"the key during the hand-over", true, true, 0},
      {"kill -QUIT during the hand-over", true, false, SIGQUIT},
      {"the key's signal while telvex reads keys", false, true, SIGQUIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty pty(25, 80);
    const auto outcome = testing::runInChild(
        [&] {
          TerminalDevice device(steadyClock, pty.slave, pty.slave, "xterm-256color", true, pty.slave);
          Screen screen;
          screen.clear();
          device.present(screen);
          if (c.handedOver) device.suspend(screen);
          siginfo_t info{};
          info.si_signo = SIGQUIT;
          info.si_code = c.fromTheTerminal ? SI_KERNEL : SI_USER;
          info.si_pid = getpid();
          if (c.fromTheTerminal) {
            syscall(SYS_rt_sigqueueinfo, getpid(), SIGQUIT, &info);
          } else {
            kill(getpid(), SIGQUIT);
          }
          if (c.handedOver) device.resume();
          return 0;
        },
        10.0);
    if (c.diesOf == 0) {
      EXPECT_TRUE(outcome.finished) << outcome.report();
    } else {
      EXPECT_EQ(outcome.signal, c.diesOf) << outcome.report();
    }
  }
}

}  // namespace
}  // namespace telvex
