// The real program on the terminals a user brings: terminal types with and without a terminfo
// entry, no controlling terminal, a job-control stop and continue, and the cursor after a command
// run with redirected standard input.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/Processes.h"
#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"
#include "e2e/support/TerminalModes.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;

// The whole first menu in its places (texts only: the colours differ between terminals).
bool menuTextsShown(const PtySession& s) {
  if (s.rowText(1) != at(26, kTitle)) return false;
  for (const MenuItem& item : kMainItems)
    if (s.rowText(item.row) != at(item.column, item.text)) return false;
  return true;
}

// Whether the highlighted item's first cell looks different from another item's first cell.
bool highlightVisible(const PtySession& s, int highlighted, int other) {
  const Cell a = s.cell(kMainItems[highlighted - 1].row, kMainItems[highlighted - 1].column);
  const Cell b = s.cell(kMainItems[other - 1].row, kMainItems[other - 1].column);
  return a.fg != b.fg || a.bg != b.bg || a.reverse != b.reverse || a.bold != b.bold || a.underline != b.underline;
}

// ---- terminal types ----

struct TerminalCase {
  const char* name;
  std::optional<std::string> term;  // nullopt: TERM unset
  bool draws;                       // false: one line on standard error, exit status 1
  bool withoutControllingTerminal = false;
  bool monochrome = false;  // the highlight in reverse video, the other items not
};

// One row per kind of terminal; a new terminal type is one more row.
const TerminalCase kTerminals[] = {
    {"TERM unset", std::nullopt, true},
    {"unknown name", "no-such-terminal", true},
    {"dumb", "dumb", false},
    {"linux", "linux", true},
    {"vt100 (no colours)", "vt100", true, false, true},
    {"xterm-mono", "xterm-mono", true, false, true},
    {"screen-256color", "screen-256color", true},
    {"xterm-256color", "xterm-256color", true},
    {"no controlling terminal (setsid)", "xterm-256color", true, true},
};

class TerminalTypes : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(TerminalTypes, DrawTheMenuOrAreRefusedInOneLine) {
  const TerminalCase& c = GetParam();
  {
    TemporaryDirectory dir;
    PtyOptions options = telvexIn(dir);
    options.env["TERM"] = c.term;
    if (c.withoutControllingTerminal) options.argv = {"setsid", "--wait", TELVEX_BINARY};
    options.captureStdout = !c.withoutControllingTerminal && !c.draws;
    PtySession s(std::move(options));
    if (!c.draws) {
      const ExitStatus status = s.waitForExit(kWait);
      ASSERT_TRUE(status.exited) << status;
      EXPECT_EQ(status.code, 1);
      // Standard error (the terminal here) has the line, standard output nothing.
      EXPECT_EQ(s.rawOutput().find('\x1b'), std::string::npos) << "no drawing at all";
      EXPECT_EQ(s.rawOutput().rfind("telvex: ", 0), 0u) << s.rawOutput();
      EXPECT_NE(s.rawOutput().find("TERM=" + c.term.value_or("")), std::string::npos) << s.rawOutput();
      ASSERT_GE(s.rawOutput().size(), 2u);
      EXPECT_EQ(s.rawOutput().find("\r\n"), s.rawOutput().size() - 2) << "one line";
      EXPECT_EQ(s.capturedStdout(), "");
      EXPECT_TRUE(hasFreshModes(s));
      return;
    }
    ASSERT_TRUE(s.waitFor([&] { return menuTextsShown(s); }, kWait)) << s.screenDump();
    EXPECT_TRUE(highlightVisible(s, 1, 2)) << s.screenDump();
    s.sendKey(VTERM_KEY_DOWN);
    ASSERT_TRUE(s.waitFor([&] { return highlightVisible(s, 2, 1) && highlightVisible(s, 2, 3); }, kWait))
        << s.screenDump();
    if (c.monochrome) {
      for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(s.cell(kMainItems[i - 1].row, kMainItems[i - 1].column).reverse, i == 2) << "item " << i;
    }
    s.send("E");
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(s.cursorVisible());
    EXPECT_TRUE(hasFreshModes(s));
  }
}

// The case's name with every character that is not a letter or a digit as "_".
std::string caseName(const ::testing::TestParamInfo<TerminalCase>& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(TerminalsE2E, TerminalTypes, ::testing::ValuesIn(kTerminals), caseName);

// ---- job control ----

// The menu on the terminal again: key modes, Down moves the highlight, E ends with the modes restored.
void expectMenuTakesKeysAndEndsRestored(PtySession& s) {
  auto going = s.terminalModes();
  ASSERT_TRUE(going.has_value());
  EXPECT_FALSE(going->c_lflag & (ICANON | ECHO)) << "key modes again";
  s.sendKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(waitForHighlight(s, 2)) << s.screenDump();
  s.send("E");
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  EXPECT_EQ(status.code, 0);
  EXPECT_TRUE(hasFreshModes(s));
}

TEST(TerminalsE2E, AStopInTheLineEditorComesBackWithTheLineAndItsCursor) {
  TemporaryDirectory dir;
  PtyOptions options = telvexIn(dir);
  options.argv = {FOREGROUND_JOB, TELVEX_BINARY};
  PtySession s(std::move(options));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("Uab");
  auto editing = [&] { return s.rowText(7) == at(16, "? ab") && s.cursorVisible() && s.cursorCol() == 20; };
  ASSERT_TRUE(s.waitFor(editing, kWait)) << s.screenDump();
  const pid_t job = foregroundJob(s);
  ASSERT_EQ(::kill(job, SIGTSTP), 0);
  ASSERT_TRUE(s.waitFor([&] { return processState(job) == 'T'; }, kWait)) << "not stopped";
  s.showOutput("\x1b[H\x1b[2J$ fg\r\n");
  ASSERT_EQ(::kill(job, SIGCONT), 0);
  ASSERT_TRUE(s.waitFor([&] { return editing() && s.cursorRow() == 7; }, kWait)) << s.screenDump();
  EXPECT_EQ(s.rowText(1), "") << s.screenDump();
  s.send("c\r");  // the line goes on where it was
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(s.rowText(7), at(16, "? abc")) << s.screenDump();
}

TEST(TerminalsE2E, StopGivesTheTerminalBackAndContinueRedrawsIt) {
  TemporaryDirectory dir;
  PtyOptions options = telvexIn(dir);
  options.argv = {FOREGROUND_JOB, TELVEX_BINARY};
  PtySession s(std::move(options));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  const pid_t job = foregroundJob(s);
  ASSERT_GT(job, 0);
  ASSERT_NE(job, s.pid()) << "the program runs as a job of its own";

  ASSERT_EQ(::kill(job, SIGTSTP), 0);
  ASSERT_TRUE(s.waitFor([&] { return processState(job) == 'T'; }, kWait)) << "not stopped";
  s.settle(100ms, kWait);
  EXPECT_TRUE(hasFreshModes(s)) << "while stopped";
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(s.cursorRow(), 25);
  EXPECT_EQ(s.cursorCol(), 1);
  EXPECT_EQ(s.rowText(25), "") << "below the model, on a row of its own\n" << s.screenDump();
  EXPECT_FALSE(menuWithHighlight(s, 1)) << "the menu moved up a row for the shell";

  // Something else draws meanwhile, as the shell and other programs do.
  s.showOutput("\x1b[H\x1b[2J$ jobs\r\n[1]+  Stopped  telvex\r\n$ fg\r\n");
  ASSERT_EQ(::kill(job, SIGCONT), 0);
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  ASSERT_TRUE(s.settle(200ms, kWait));
  EXPECT_TRUE(menuTextsShown(s)) << s.screenDump();
  for (int r : {3, 4, 5, 19, 24, 25}) EXPECT_EQ(s.rowText(r), "") << "row " << r << "\n" << s.screenDump();
  EXPECT_FALSE(s.cursorVisible());
  expectMenuTakesKeysAndEndsRestored(s);
}

TEST(TerminalsE2E, StartedInTheBackgroundItWaitsStoppedUntilFg) {
  TemporaryDirectory dir;
  PtyOptions options = telvexIn(dir);
  options.argv = {FOREGROUND_JOB, "--background", TELVEX_BINARY};
  PtySession s(std::move(options));
  // The job is the one child of the shell.
  pid_t job = 0;
  ASSERT_TRUE(s.waitFor(
      [&] {
        job = childOf(s.pid());
        return job != 0 && processState(job) == 'T';
      },
      kWait))
      << "not stopped in the background";
  s.settle(100ms, kWait);
  EXPECT_EQ(s.rawOutput(), "") << "nothing drawn from the background";
  EXPECT_TRUE(hasFreshModes(s));

  ASSERT_EQ(::kill(s.pid(), SIGUSR1), 0);  // fg
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  expectMenuTakesKeysAndEndsRestored(s);
}

// ---- the cursor after a command ----

TEST(TerminalsE2E, WithRedirectedInputTheEndLeavesTheCursorAfterTheCommandsOutput) {
  TemporaryDirectory dir;
  standInTelvaro(dir, "for n in 1 2 3 4 5; do echo \"output line $n\"; done\n");
  PtyOptions options = telvexIn(dir);
  options.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
  options.stdinBytes = "Ua.zip\r";  // Upload File, then its line
  PtySession s(std::move(options));
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
  EXPECT_EQ(status.code, 0);
  // The command started on row 8 below the prompt; its five lines stay, and the cursor stands
  // after them, where the shell's prompt comes next.
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(s.rowText(7 + n), "output line " + std::to_string(n)) << s.screenDump();
  EXPECT_EQ(s.cursorRow(), 13) << s.screenDump();
  EXPECT_EQ(s.cursorCol(), 1);
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_TRUE(hasFreshModes(s));
}

}  // namespace
}  // namespace telvex::e2e
