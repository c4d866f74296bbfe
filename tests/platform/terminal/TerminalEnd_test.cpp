// The ends of the program on a real pseudo-terminal: the restore, the end step, every way out; after
// a command row 25 blanked without moving the command's cursor and without asking where it is, the
// shell on a row of its own, a cursor report still owed read and dropped, the quit key the command's.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/Console.h"
#include "platform/terminal/Descriptors.h"
#include "platform/terminal/DeviceTestSupport.h"
#include "platform/terminal/TerminalTestSupport.h"
#include "rules/Errors.h"
#include "support/ForkedChild.h"

namespace telvex {
namespace {

using namespace terminal_test;
using testing::ExitStatus;
using testing::ForkedChild;

struct EndCase {
  const char* name;
  const char* term;
  bool xenl;  // the entry's wrap: late (the cursor waits at the margin) or at once
  int rows;
  std::string command;  // what the command writes
  int row, column;      // where the shell goes on
  bool row25Drawn;  // no sc and rc: the cursor cannot come back from row 25, which is left alone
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
    {"no sc and rc, mid-row", "ansi", false, 25, "\x1b[6;1Hdone", 7, 1, false},
    {"no sc and rc, line ended", "ansi", false, 25, "\x1b[6;1Hdone\r\n", 7, 1, false},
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
    console.handOver();
    term.feed(rig.pty.collect(rig.device.bytesSent()));
    term.feed(c.command);
    console.takeBack();
    EXPECT_THROW(console.endProgram(), ProgramEnd);
    const std::string end = rig.pty.collect(rig.device.bytesSent());
    term.feed(end);
    EXPECT_EQ(end.find("\x1b[6n"), std::string::npos) << "the end asks nothing: " << printable(end);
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
    rig.afterCommand();
    EXPECT_FALSE(rig.device.cursorPosition().has_value());
    std::thread late([&] {
      std::this_thread::sleep_for(200ms);
      if (!c.answer.empty()) rig.pty.type(c.answer);
    });
    const auto before = std::chrono::steady_clock::now();
    rig.device.giveBack();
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
          if (c.handedOver) device.handOver(screen);
          siginfo_t info{};
          info.si_signo = SIGQUIT;
          info.si_code = c.fromTheTerminal ? SI_KERNEL : SI_USER;
          info.si_pid = getpid();
          if (c.fromTheTerminal) {
            syscall(SYS_rt_sigqueueinfo, getpid(), SIGQUIT, &info);
          } else {
            kill(getpid(), SIGQUIT);
          }
          if (c.handedOver) device.takeBack();
          return 0;
        },
        10.0);
    if (c.diesOf == 0) {
      EXPECT_TRUE(outcome.exited) << outcome.report();
    } else {
      EXPECT_EQ(outcome.signal, c.diesOf) << outcome.report();
    }
  }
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

    device.giveBack();
    // The shell goes on at the start of a row of its own, the cursor in the terminal's own shape.
    EXPECT_EQ(printable(pty.collect(device.bytesSent())),
              printable(kSgr0 + "\x1b[0 q" + cup(20, 10) + "\r\r\n" + kCnorm));
    expectStartModes(pty.modes(), pty.initialModes);
    const auto sent = device.bytesSent();
    device.giveBack();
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
  // Signals restore what can be prepared in advance, the cursor on a new row below the model; the
  // others restore in full, cursor placed. Every signal whose default ends the process ends it so,
  // by that signal, after the restore.
  const std::string prepared = kSgr0 + cup(25, 1) + "\r\n" + kCnorm;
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
    const ExitStatus outcome = child.wait(10.0);
    if (c.sig != 0) {
      EXPECT_EQ(outcome.signal, c.sig) << outcome.report();
    } else {
      ASSERT_TRUE(outcome.exited) << outcome.report();
      EXPECT_EQ(outcome.code, 0);
    }
    EXPECT_TRUE(pty.waitFor("drawn" + c.restore)) << printable(pty.collect(0));
    expectStartModes(pty.modes(), pty.initialModes);
  }
}

// A signal that ends the program while a command has the terminal (the command ended first by the
// forwarding) leaves the shell a row of its own below the command's output, from wherever the
// command left the cursor.
TEST(TerminalDeviceHandOver, ASignalDuringACommandEndsBelowTheCommandsOutput) {
  Pty pty(25, 80, false);
  ForkedChild child([&](std::string&) -> int {
    static TerminalDevice* device =
        new TerminalDevice(steadyClock, pty.slave, pty.slave, "xterm-256color", true, pty.slave);
    Screen screen = screenWith("drawn", 5, 1);
    device->present(screen);
    device->handOver(screen);
    writeAll(pty.slave, "\x1b[10;1Hcommand output");
    raise(SIGTERM);
    return 0;
  });
  pty.start();
  const ExitStatus outcome = child.wait(10.0);
  EXPECT_EQ(outcome.signal, SIGTERM) << outcome.report();
  ASSERT_TRUE(pty.waitFor("command output"));
  std::this_thread::sleep_for(100ms);
  VirtualTerminal term = terminalFor(25, 80, true, true);
  const std::string all = pty.collect(0);
  term.feed(all);
  EXPECT_EQ(term.rowText(10), "command output") << printable(all);
  EXPECT_EQ(term.cursorRow(), 11) << printable(all);
  EXPECT_EQ(term.cursorCol(), 1);
  EXPECT_TRUE(term.cursorVisible());
  expectStartModes(pty.modes(), pty.initialModes);
}

}  // namespace
}  // namespace telvex
