// Checks of the end-to-end harness itself, against /bin/sh and small shell scripts.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <system_error>

#include "e2e/support/PtySession.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The script's exit status becomes the session's, so tests can pass results out through exit.
// Everything else keeps its default, including the 25 by 80 screen that several tests count on. In
// scripts a doubled backslash, as in \\033, survives C++ and is turned into ESC by the shell's
// printf.
PtyOptions shell(const std::string& script) {
  PtyOptions options;
  options.argv = {"/bin/sh", "-c", script};
  return options;
}

TEST(PtyHarness, CellColourAndCursorReportReachTheProgram) {
  PtySession s(
      shell("printf '\\033[2;5H\\033[31mX\\033[0m'; stty -echo; printf '\\033[6n'; read -r x; stty echo;"
            " printf '\\r\\nDSR:%s\\r\\n' \"${x#??}\"; exit 3"));
  ASSERT_TRUE(s.waitFor([&] { return s.cell(2, 5).text == "X"; })) << s.screenDump();
  Cell x = s.cell(2, 5);
  // Palette colours are reported by index, and -1 means the terminal's default colour.
  EXPECT_EQ(x.fg, 1);
  EXPECT_EQ(x.bg, -1);
  EXPECT_FALSE(x.bold);
  Cell before = s.cell(2, 4);
  EXPECT_EQ(before.text, " ");
  EXPECT_EQ(before.fg, -1);

  // The query is answered by the terminal model; Enter completes the line the answer started.
  ASSERT_TRUE(s.waitFor([&] { return s.rawOutput().find("\033[6n") != std::string::npos; }));
  // This must follow the wait above: an Enter sent before the query would end the read with an
  // empty line and the answer would be lost.
  s.send("\r");
  ASSERT_TRUE(s.waitForText("DSR:2;6R")) << s.screenDump();
  ExitStatus status = s.waitForExit();
  EXPECT_TRUE(status.exited) << status;
  EXPECT_EQ(status.code, 3);
  EXPECT_FALSE(status.timedOut);
}

TEST(PtyHarness, CellAttributesAndRawBytes) {
  // C++ makes these escapes into real bytes, which the shell passes on in single quotes. The
  // string is also printf's format, so it must hold no percent sign or single quote. Without a
  // newline in it, the terminal adds no carriage return and the raw output can be compared byte
  // for byte.
  const std::string bytes =
      "\033[1;1H\033[1;5;33;44mB\033[0m"
      "\033[93;104mC\033[0m"
      "\033[38;5;200;48;5;17mD\033[0m"
      "E"
      "\342\226\210"
      "\033[7mR\033[0m";
  PtySession s(shell("printf '" + bytes + "'; exit 0"));
  ExitStatus status = s.waitForExit();
  ASSERT_TRUE(status.exited) << status;
  EXPECT_EQ(s.rawOutput(), bytes);

  struct Expect {
    int col;
    const char* text;
    int fg, bg;
    bool bold, blink, reverse;
  };
  // Bright colours continue the palette at 8: 93 gives 8 + 3 = 11 and 104 gives 8 + 4 = 12.
  // Reverse is a flag of its own, so R keeps the default colours unswapped.
  const Expect table[] = {
      {1, "B", 3, 4, true, true, false},          {2, "C", 11, 12, false, false, false},
      {3, "D", 200, 17, false, false, false},     {4, "E", -1, -1, false, false, false},
      {5, "\u2588", -1, -1, false, false, false}, {6, "R", -1, -1, false, false, true},
  };
  for (const auto& e : table) {
    SCOPED_TRACE(e.col);
    Cell c = s.cell(1, e.col);
    EXPECT_EQ(c.text, e.text);
    EXPECT_EQ(c.fg, e.fg);
    EXPECT_EQ(c.bg, e.bg);
    EXPECT_EQ(c.bold, e.bold);
    EXPECT_EQ(c.blink, e.blink);
    EXPECT_EQ(c.reverse, e.reverse);
  }
  EXPECT_EQ(s.rowText(1), "BCDE\u2588R");
  // With false the trailing blanks are kept: 6 characters and 74 spaces make the 80 columns.
  EXPECT_EQ(s.rowText(1, false), "BCDE\u2588R" + std::string(74, ' '));
  EXPECT_EQ(s.rowText(2), "");
  // Rows and columns count from 1, so 26 and 81 are the first values past the default screen.
  EXPECT_THROW(s.cell(26, 1), std::out_of_range);
  EXPECT_THROW(s.cell(1, 81), std::out_of_range);
}

TEST(PtyHarness, CursorVisibilityPositionAndAlternateScreen) {
  // Each read holds the script still until Enter, so the state before the alternate screen can be
  // checked before the switch.
  PtySession s(
      shell("stty -echo; printf '\\033[?25l\\033[5;7H'; read -r x;"
            " printf '\\033[?25h\\033[?1049h\\033[3;9H'; read -r y"));
  ASSERT_TRUE(s.waitFor([&] { return !s.cursorVisible() && s.cursorRow() == 5 && s.cursorCol() == 7; }))
      << s.screenDump();
  EXPECT_FALSE(s.altScreenSeen());
  EXPECT_EQ(s.rawOutput().find("\033[?1049h"), std::string::npos);

  s.send("\r");
  ASSERT_TRUE(s.waitFor([&] { return s.cursorVisible() && s.altScreenActive(); })) << s.screenDump();
  EXPECT_TRUE(s.altScreenSeen());
  EXPECT_EQ(s.cursorRow(), 3);
  EXPECT_EQ(s.cursorCol(), 9);
  EXPECT_NE(s.rawOutput().find("\033[?1049h"), std::string::npos);
  s.send("\r");
  EXPECT_EQ(s.waitForExit().code, 0);
}

TEST(PtyHarness, PipedStdinAndCapturedStdout) {
  struct Case {
    const char* input;
    const char* captured;
    const char* onScreen;
    int code;
  };
  // Empty input still gives the program a pipe, not the terminal: read meets end of file at once
  // and the script exits with 4. In the first case read takes one line and "world" stays unread.
  const Case cases[] = {
      {"hello\nworld\n", "out:hello", "err:hello notty", 0},
      {"", "", "eof notty", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    PtyOptions options = shell(
        "[ -t 0 ] && t=tty || t=notty; read -r a || { printf \"eof $t\" >&2; exit 4; };"
        " printf 'out:%s' \"$a\"; printf 'err:%s %s' \"$a\" \"$t\" >&2");
    options.stdinBytes = c.input;
    options.captureStdout = true;
    PtySession s(std::move(options));
    ExitStatus status = s.waitForExit();
    EXPECT_EQ(status.code, c.code) << status;
    EXPECT_EQ(s.capturedStdout(), c.captured);
    EXPECT_EQ(s.rowText(1), c.onScreen) << s.screenDump();
    EXPECT_EQ(s.rawOutput().find("out:"), std::string::npos);
  }
}

TEST(PtyHarness, EnvironmentWorkingDirectoryAndTempFiles) {
  TemporaryDirectory dir;
  dir.write("probe.txt", "content\r\n");
  ::setenv("TELVEX_E2E_REMOVED", "present", 1);
  ::setenv("LC_ALL", "POSIX", 1);
  // ${NAME-word} without a colon gives the word only for an unset variable, so one that was merely
  // emptied would fail the test. The first printf ends without a newline, which puts the size from
  // stty on the same row.
  PtyOptions options = shell(
      "printf '%s|%s|%s|%s|%s|' \"$TERM\" \"$LANG\" \"$FOO\" \"${TELVEX_E2E_REMOVED-gone}\" \"${LC_ALL-unset}\";"
      " stty size; tr -d '\\r\\n' < probe.txt; pwd > where.txt");
  // A variable mapped to nullopt is removed from the program's environment, not set to empty.
  options.env = {{"FOO", "bar"}, {"TELVEX_E2E_REMOVED", std::nullopt}};
  options.workingDirectory = dir.path();
  PtySession s(std::move(options));
  ExitStatus status = s.waitForExit();
  ::unsetenv("TELVEX_E2E_REMOVED");
  ::unsetenv("LC_ALL");
  // Both variables are unset before this check because a failing ASSERT leaves the test at once
  // and would leak them into later tests.
  ASSERT_EQ(status.code, 0) << status;
  EXPECT_EQ(s.rowText(1), "xterm-256color|C.UTF-8|bar|gone|unset|25 80") << s.screenDump();
  EXPECT_EQ(s.rowText(2), "content");
  EXPECT_EQ(dir.read("where.txt"), std::filesystem::canonical(dir.path()).string() + "\n");
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"probe.txt", "where.txt"}));
  EXPECT_TRUE(dir.exists("probe.txt"));
  EXPECT_FALSE(dir.exists("missing"));
  EXPECT_THROW(dir.read("missing"), std::runtime_error);
}

TEST(PtyHarness, TempDirIsRemoved) {
  std::filesystem::path where;
  {
    TemporaryDirectory dir;
    where = dir.path();
    dir.write("a", "1");
    std::filesystem::create_directory(dir.path("sub"));
    // A file in a subdirectory makes removal recursive; deleting only an empty directory would not
    // be enough.
    dir.write("sub/b", "2");
    ASSERT_TRUE(std::filesystem::is_directory(where));
  }
  EXPECT_FALSE(std::filesystem::exists(where));
}

TEST(PtyHarness, StartFailuresThrow) {
  PtyOptions missing;
  missing.argv = {"/nonexistent/telvex-e2e-program"};
  // A program that cannot be started is reported by the constructor, so it cannot be mistaken for
  // one that ran and failed.
  EXPECT_THROW(PtySession{missing}, std::system_error);

  PtyOptions badDir = shell("exit 0");
  badDir.workingDirectory = "/nonexistent/telvex-e2e-dir";
  EXPECT_THROW(PtySession{badDir}, std::system_error);
}

TEST(PtyHarness, ResizeSignalsTheProgram) {
  // The shell runs a trap only after its current command ends, hence many short sleeps instead of
  // a long one. Without the signal the loop ends after about 200 x 0.05 = 10 seconds with status
  // 9.
  PtyOptions options = shell(
      "trap 'stty size; printf \"\\033[30;95Hedge\"; exit 0' WINCH; stty size;"
      " i=0; while [ $i -lt 200 ]; do sleep 0.05; i=$((i+1)); done; exit 9");
  options.rows = 24;
  options.cols = 70;
  PtySession s(std::move(options));
  // The trap is set before the first size is printed, so seeing that size means the resize cannot
  // come too early.
  ASSERT_TRUE(s.waitForRowText(1, "24 70")) << s.screenDump();
  s.resize(30, 100);
  EXPECT_EQ(s.rows(), 30);
  EXPECT_EQ(s.cols(), 100);
  ASSERT_TRUE(s.waitForText("30 100")) << s.screenDump();
  ExitStatus status = s.waitForExit();
  EXPECT_EQ(status.code, 0) << status;
  // Columns 95 to 98 of row 30 lie outside the old 24 by 70 screen, so the text lands there only
  // if the terminal model was resized too.
  EXPECT_EQ(s.cell(30, 95).text, "e");
  EXPECT_EQ(s.rowText(30), std::string(94, ' ') + "edge");
}

TEST(PtyHarness, TerminalModesAreReadFromTheProgramSide) {
  struct Case {
    const char* script;
    bool onAfterExit;
  };
  const Case cases[] = {
      {"stty -icanon -echo; printf ready; read -r x", false},
      {"stty -icanon -echo; printf ready; read -r x; stty icanon echo", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    PtySession s(shell(c.script));
    ASSERT_TRUE(s.waitForText("ready")) << s.screenDump();
    auto during = s.terminalModes();
    ASSERT_TRUE(during.has_value());
    EXPECT_FALSE(during->c_lflag & ICANON);
    EXPECT_FALSE(during->c_lflag & ECHO);
    s.send("\r");
    ASSERT_EQ(s.waitForExit().code, 0);
    auto after = s.terminalModes();
    // The modes can still be read after the program has ended, and they are as it left them: the
    // first script never restores them, the second does.
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ((after->c_lflag & ICANON) != 0, c.onAfterExit);
    EXPECT_EQ((after->c_lflag & ECHO) != 0, c.onAfterExit);
  }
}

TEST(PtyHarness, KeysFollowTheTerminalCursorMode) {
  // Raw mode delivers each key's bytes at once and unchanged. Each dd takes exactly the bytes of
  // its stage, and od shows them in hex.
  PtySession s(
      shell("stty raw -echo; printf '\\033[?1h'; dd bs=1 count=3 2>/dev/null | od -An -tx1;"
            " printf '\\033[?1l'; dd bs=1 count=3 2>/dev/null | od -An -tx1;"
            " dd bs=1 count=2 2>/dev/null | od -An -tx1; stty sane"));
  // Mode switches leave nothing on the screen, so they are looked for in the raw output. A key is
  // encoded by the mode in force when it is sent, so Up must wait for the switch: ESC O A after
  // ?1h, ESC [ A after ?1l.
  auto seen = [&](const char* bytes) {
    return s.waitFor([&] { return s.rawOutput().find(bytes) != std::string::npos; });
  };
  ASSERT_TRUE(seen("\033[?1h"));
  s.sendKey(VTERM_KEY_UP);
  ASSERT_TRUE(s.waitForText("1b 4f 41")) << s.screenDump();
  ASSERT_TRUE(seen("\033[?1l"));
  s.sendKey(VTERM_KEY_UP);
  ASSERT_TRUE(s.waitForText("1b 5b 41")) << s.screenDump();
  // In raw mode Ctrl+C arrives as byte 03 instead of raising an interrupt, and Enter stays 0d
  // instead of becoming a newline.
  s.sendChar('c', VTERM_MOD_CTRL);
  s.sendKey(VTERM_KEY_ENTER);
  ASSERT_TRUE(s.waitForText("03 0d")) << s.screenDump();
  EXPECT_EQ(s.waitForExit().code, 0);
}

TEST(PtyHarness, WaitsAreBounded) {
  {
    PtySession s(shell("sleep 30"));
    auto start = Clock::now();
    EXPECT_FALSE(s.waitForText("never", 300ms));
    // When the time runs out, waitForExit kills the program, so the status carries both timedOut
    // and SIGKILL.
    ExitStatus status = s.waitForExit(300ms);
    EXPECT_TRUE(status.timedOut) << status;
    EXPECT_FALSE(status.exited);
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_FALSE(s.running());
  }
  {
    // Once the program has ended and its output is read, a wait gives up at once.
    PtySession s(shell("printf done"));
    auto start = Clock::now();
    EXPECT_FALSE(s.waitForText("never", 10s));
    // Less than the 10 seconds allowed above, so passing shows that the wait ended early.
    EXPECT_LT(Clock::now() - start, 5s);
    EXPECT_TRUE(s.screenContains("done"));
    EXPECT_TRUE(s.settle(100ms, 1s));
  }
  {
    // The destructor kills a program that is still running.
    pid_t pid;
    auto start = Clock::now();
    {
      PtySession s(shell("sleep 30"));
      pid = s.pid();
      EXPECT_TRUE(s.running());
    }
    EXPECT_LT(Clock::now() - start, 5s);
    // Signal 0 only asks whether the process exists. A killed but unreaped child would still be
    // found, so this also checks that the destructor collected it.
    EXPECT_NE(::kill(pid, 0), 0);
  }
}

}  // namespace
}  // namespace telvex::e2e
