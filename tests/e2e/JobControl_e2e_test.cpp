// The real program under a shell's job control: the terminal's suspend key stops it wherever it
// waits for a key, a command that runs owns the terminal (its stop and continue, its quit key),
// and a signal that ends telvex during a command ends the command first.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <functional>
#include <string>

#include "e2e/support/Processes.h"
#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"
#include "e2e/support/TerminalModes.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;

// Settings that name `bin/` for the transfer program and TELVTUNE, silent tones.
void prepare(const TemporaryDirectory& dir, const std::string& telvaro, const std::string& telvtune) {
  standInTelvaro(dir, telvaro);
  dir.write("bin/TELVTUNE", "#!/bin/sh\n" + telvtune);
  ::chmod(dir.path("bin/TELVTUNE").c_str(), 0755);
}

// telvex as a job of a shell with job control, or straight on the terminal (no job control: the
// session's leader, whose parent is in another session).
PtyOptions telvexIn(const TemporaryDirectory& dir, bool asJob) {
  PtyOptions options = e2e::telvexIn(dir);
  options.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
  if (asJob) options.argv = {FOREGROUND_JOB, TELVEX_BINARY};
  return options;
}

constexpr char kSuspendKey = '\x1a';  // a fresh pseudo-terminal's VSUSP

// The suspend key stops the program at the menu and in a form: the terminal is given back while
// it is stopped, and the continue redraws the screen as it was.
TEST(JobControlE2E, TheSuspendKeyStopsTheProgramWhereverItWaitsForAKey) {
  struct Case {
    const char* name;
    std::string keys;  // typed before the suspend key
    std::function<bool(const PtySession&)> shown;
  };
  const Case cases[] = {
      {"main menu", "\x1b[B", [](const PtySession& s) { return menuWithHighlight(s, 2); }},
      {"Setup", "S", [](const PtySession& s) { return s.screenContains("Telvaro Path"); }},
      {"Download Path form", "SDab",
       [](const PtySession& s) { return s.screenContains("Current Download path : ") && s.screenContains("ab"); }},
      {"Upload File prompt", "Uxy", [](const PtySession& s) { return s.rowText(7) == at(16, "? xy"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    prepare(dir, "", "");
    PtySession s(telvexIn(dir, true));
    ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
    s.send(c.keys);
    ASSERT_TRUE(s.waitFor([&] { return c.shown(s); }, kWait)) << s.screenDump();
    const pid_t job = foregroundJob(s);
    s.send(std::string(1, kSuspendKey));
    ASSERT_TRUE(s.waitFor([&] { return processState(job) == 'T'; }, kWait)) << "not stopped\n" << s.screenDump();
    s.settle(100ms, kWait);
    EXPECT_TRUE(hasFreshModes(s)) << "while stopped";
    EXPECT_TRUE(s.cursorVisible());
    s.showOutput("\x1b[H\x1b[2J$ fg\r\n");
    ASSERT_EQ(::kill(job, SIGCONT), 0);
    ASSERT_TRUE(s.waitFor([&] { return c.shown(s); }, kWait)) << "not redrawn\n" << s.screenDump();
    EXPECT_NE(s.rowText(1), "$ fg");
    const auto modes = s.terminalModes();
    ASSERT_TRUE(modes.has_value());
    EXPECT_FALSE(modes->c_lflag & (ICANON | ECHO)) << "key modes again";
    ASSERT_EQ(::kill(job, SIGTERM), 0);
    s.waitForExit(kWait);
    EXPECT_TRUE(hasFreshModes(s));
  }
}

// Only a typed suspend key stops: inside a paste it is text, which does nothing at the menu and
// nothing in a line form (control characters of a paste are dropped there).
TEST(JobControlE2E, ASuspendKeyInsideAPasteDoesNotStop) {
  const std::string pasted = "\x1b[200~a" + std::string(1, kSuspendKey) + "b\x1b[201~";
  TemporaryDirectory dir;
  prepare(dir, "", "");
  PtySession s(telvexIn(dir, true));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  const pid_t job = foregroundJob(s);
  s.send(pasted);
  s.send("\x1b[B");
  ASSERT_TRUE(s.waitFor([&] { return menuWithHighlight(s, 2); }, kWait)) << s.screenDump();
  EXPECT_NE(processState(job), 'T') << "stopped at the menu";
  s.send("U");
  ASSERT_TRUE(s.waitForRowText(7, at(16, "?"), kWait)) << s.screenDump();
  s.send(pasted + "c");
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(7) == at(16, "? abc"); }, kWait)) << s.screenDump();
  EXPECT_NE(processState(job), 'T') << "stopped in the form";
  ASSERT_EQ(::kill(job, SIGTERM), 0);
  s.waitForExit(kWait);
}

// Without job control a stop would never come back: the key does what it did on the PC.
TEST(JobControlE2E, WithoutJobControlTheSuspendKeyIsACharacter) {
  TemporaryDirectory dir;
  prepare(dir, "", "");
  PtySession s(telvexIn(dir, false));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send(std::string("U") + kSuspendKey);
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(7) == at(16, "? \u2192"); }, kWait)) << s.screenDump();
  EXPECT_TRUE(s.running());
}

// A command that reads a line, stopped and continued with telvex: it still reads its line in its
// own modes, and telvex takes the terminal back only when it has ended.
TEST(JobControlE2E, ACommandStoppedAndContinuedStillReadsItsLine) {
  TemporaryDirectory dir;
  prepare(dir, "", "printf 'line> '; read line; echo \"got $line\" > got.txt\n");
  PtySession s(telvexIn(dir, true));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  const pid_t job = foregroundJob(s);
  s.send("C");
  ASSERT_TRUE(s.waitForText("line>", kWait)) << s.screenDump();
  s.send(std::string(1, kSuspendKey));  // the terminal's own: it stops the whole job
  ASSERT_TRUE(s.waitFor([&] { return processState(job) == 'T'; }, kWait)) << "not stopped";
  ASSERT_EQ(::kill(-job, SIGCONT), 0);  // fg
  ASSERT_TRUE(s.waitFor([&] { return processState(job) != 'T'; }, kWait));
  s.settle(200ms, kWait);
  const auto modes = s.terminalModes();
  ASSERT_TRUE(modes.has_value());
  EXPECT_TRUE(modes->c_lflag & ICANON) << "telvex's key modes under the command";
  EXPECT_TRUE(modes->c_lflag & ISIG);
  s.send("hello\r");
  ASSERT_TRUE(waitForHighlight(s, 1)) << "the menu after the command\n" << s.screenDump();
  EXPECT_EQ(dir.read("got.txt"), "got hello\n");
  s.send("E");
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  EXPECT_TRUE(hasFreshModes(s));
}

// The terminal's quit key during a command is the command's: telvex goes on when it has ended.
TEST(JobControlE2E, TheQuitKeyDuringACommandEndsOnlyTheCommand) {
  TemporaryDirectory dir;
  prepare(dir, "", "echo started > started.txt; exec sleep 30\n");
  PtySession s(telvexIn(dir, false));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("C");
  ASSERT_TRUE(s.waitFor([&] { return dir.exists("started.txt"); }, kWait));
  s.send("\x1c");  // Ctrl+\ .
  ASSERT_TRUE(waitForHighlight(s, 1)) << "telvex did not go on\n" << s.screenDump();
  EXPECT_TRUE(s.running());
  s.send("E");
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  EXPECT_EQ(status.code, 0);
}

// A signal that ends telvex while a command runs ends the command with it, first.
TEST(JobControlE2E, ASignalToTelvexDuringACommandEndsTheCommandFirst) {
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT, SIGUSR1}) {
    SCOPED_TRACE(strsignal(sig));
    TemporaryDirectory dir;
    prepare(dir, "echo $$ > started.txt; while :; do echo printing; sleep 0.1; done\n", "");
    PtySession s(telvexIn(dir, false));
    ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
    s.send("Ua.zip\r");
    ASSERT_TRUE(s.waitFor([&] { return dir.exists("started.txt"); }, kWait));
    const pid_t command = childOf(s.pid());
    ASSERT_GT(command, 0);
    ASSERT_EQ(::kill(s.pid(), sig), 0);
    const ExitStatus status = s.waitForExit(kWait);
    EXPECT_EQ(status.signal, sig) << status;
    EXPECT_EQ(processState(command), '?') << "the command outlived telvex";
    const pid_t transfer = std::stoi(dir.read("started.txt"));
    const char state = processState(transfer);
    EXPECT_TRUE(state == '?' || state == 'Z') << "the transfer the command started goes on: " << state;
    EXPECT_TRUE(hasFreshModes(s));
    EXPECT_TRUE(s.cursorVisible());
  }
}

}  // namespace
}  // namespace telvex::e2e
