// The real program where the terminal's state matters most: a resize on terminals without
// background colour erase (inside tmux or screen), the end after a transfer on terminals that
// cannot save their cursor, the suspend key under a wrapper that does not exec the program, the
// end by a signal, and the cursor shape given back.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "e2e/support/Processes.h"
#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"
#include "e2e/support/TerminalModes.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;

PtyOptions telvexOn(const TemporaryDirectory& dir, const char* term, int rows) {
  PtyOptions options = telvexIn(dir, rows, 80);
  options.env["TERM"] = term;
  options.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
  return options;
}

// The first cell of rows 1 to `rows` where the two terminals show something else, or the
// cursor; "" when they show the same.
std::string firstDifference(const PtySession& want, const PtySession& got, int rows) {
  for (int r = 1; r <= rows; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell a = want.cell(r, c), b = got.cell(r, c);
      const bool blank = a.text == " " || a.text.empty();  // only its background shows
      if (a.text != b.text || (!blank && (a.fg != b.fg || a.bold != b.bold)) || a.bg != b.bg || a.reverse != b.reverse)
        return "row " + std::to_string(r) + " column " + std::to_string(c) + ": \"" + b.text + "\" instead of \"" +
               a.text + "\"";
    }
  }
  if (want.cursorVisible() != got.cursorVisible()) return "cursor visibility";
  if (want.cursorVisible() && (want.cursorRow() != got.cursorRow() || want.cursorCol() != got.cursorCol()))
    return "cursor at " + std::to_string(got.cursorRow()) + "," + std::to_string(got.cursorCol());
  return "";
}

// ---- a resize ----

class ResizeE2E : public ::testing::TestWithParam<const char*> {};

// A resize shows what a fresh start at the new size shows: also after a shrink below the row of
// a hidden cursor, which makes tmux and screen scroll everything up by one row.
TEST_P(ResizeE2E, TheScreenAfterAResizeIsAFreshDraw) {
  struct Screen {
    const char* name;
    std::string keys;
  };
  const Screen screens[] = {
      {"menu", ""}, {"colour picker", "SF"}, {"Download Path form", "SDc:"}, {"Upload File prompt", "Uab"}};
  struct Resize {
    int from, to;
  };
  const Resize resizes[] = {{25, 24}, {30, 24}, {24, 25}};
  for (const Screen& screen : screens) {
    for (const Resize& resize : resizes) {
      SCOPED_TRACE(std::string(screen.name) + ", " + std::to_string(resize.from) + " to " + std::to_string(resize.to));
      TemporaryDirectory dir;
      standInTelvaro(dir, "");
      PtySession fresh(telvexOn(dir, GetParam(), resize.to));
      PtySession resized(telvexOn(dir, GetParam(), resize.from));
      for (PtySession* s : {&fresh, &resized}) {
        ASSERT_TRUE(s->waitForText("Exit TELVARO", kWait)) << s->screenDump();
        ASSERT_TRUE(s->settle(200ms, kWait));
        s->send(screen.keys);
        ASSERT_TRUE(s->settle(300ms, kWait));
      }
      resized.resize(resize.to, 80);
      ASSERT_TRUE(resized.settle(300ms, kWait));
      EXPECT_EQ(firstDifference(fresh, resized, resize.to), "") << "fresh:\n"
                                                                << fresh.screenDump() << "resized:\n"
                                                                << resized.screenDump();
      // And it goes on as the fresh one does.
      for (PtySession* s : {&fresh, &resized}) {
        s->send("\x1b[B");
        ASSERT_TRUE(s->settle(200ms, kWait));
      }
      EXPECT_EQ(firstDifference(fresh, resized, resize.to), "") << resized.screenDump();
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Terminals, ResizeE2E, ::testing::Values("tmux-256color", "screen", "xterm-256color"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

// ---- the end ----

// On terminals that cannot save their cursor (sc, rc), whose cursor reports never come here, the
// end after a transfer asks nothing and moves the cursor nowhere: the transfer's output stays and
// the shell goes on below it. (The test terminal does not speak vt52's cursor addressing: there
// the bytes after the output are looked at.)
TEST(EndE2E, AfterATransferWithoutScAndRcTheShellGoesOnBelowTheOutput) {
  for (const std::string term : {"ansi", "vt52"}) {
    SCOPED_TRACE(term);
    TemporaryDirectory dir;
    standInTelvaro(dir, "printf 'sent 1\\nsent 2\\nsent 3\\n'\n");
    PtyOptions options = telvexOn(dir, term.c_str(), 25);
    options.cursorReportDelay = 20s;  // no answer while the program runs
    PtySession s(options);
    ASSERT_TRUE(s.waitForText("Upload", kWait)) << s.screenDump();
    s.send("U");
    ASSERT_TRUE(s.settle(300ms, kWait));
    s.send("a.zip\r");
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
    EXPECT_EQ(s.rawOutput().find("\x1b[6n"), std::string::npos) << "the terminal was asked";
    const auto output = s.rawOutput().rfind("sent 3\r\n");
    ASSERT_NE(output, std::string::npos);
    if (term == "vt52") {
      EXPECT_EQ(s.rawOutput().find("\x1bY", output), std::string::npos) << "the cursor moved after the output";
      EXPECT_TRUE(hasFreshModes(s));
      continue;
    }
    int last = 0;
    for (int r = 1; r <= 25; ++r)
      if (s.rowText(r) == "sent 3") last = r;
    ASSERT_GE(last, 3) << s.screenDump();
    EXPECT_EQ(s.rowText(last - 1), "sent 2") << s.screenDump();
    EXPECT_EQ(s.rowText(last - 2), "sent 1") << s.screenDump();
    EXPECT_GT(s.cursorRow(), last) << s.screenDump();
    EXPECT_EQ(s.cursorCol(), 1) << s.screenDump();
    EXPECT_EQ(s.rowText(s.cursorRow()), "") << "the shell's row is its own\n" << s.screenDump();
    EXPECT_TRUE(hasFreshModes(s));
  }
}

// An end by a signal puts the cursor on a row of its own below the menu, as a stop does.
TEST(EndE2E, ASignalAtTheMenuLeavesTheCursorBelowTheScreen) {
  TemporaryDirectory dir;
  PtySession s(telvexOn(dir, "xterm-256color", 25));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  ASSERT_EQ(::kill(s.pid(), SIGTERM), 0);
  const ExitStatus status = s.waitForExit(kWait);
  EXPECT_EQ(status.signal, SIGTERM) << status;
  EXPECT_EQ(s.cursorCol(), 1) << s.screenDump();
  EXPECT_EQ(s.rowText(s.cursorRow()), "") << s.screenDump();
  for (int r = s.cursorRow(); r <= 25; ++r) EXPECT_EQ(s.rowText(r), "") << "row " << r << "\n" << s.screenDump();
  EXPECT_TRUE(s.screenContains("Exit TELVARO")) << "the menu stays above\n" << s.screenDump();
  EXPECT_TRUE(s.cursorVisible());
}

// After a line form the cursor gets the terminal's own shape back (Ss 0), not a fixed one (Se).
TEST(EndE2E, TheCursorShapeIsGivenBackAfterAForm) {
  TemporaryDirectory dir;
  PtySession s(telvexOn(dir, "xterm-256color", 25));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("SD");
  ASSERT_TRUE(s.waitForText("Current Download path : ", kWait)) << s.screenDump();
  s.send("\r");
  ASSERT_TRUE(s.waitForText("Telvaro Path", kWait)) << s.screenDump();
  s.send("E");
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("E");
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  const std::string& out = s.rawOutput();
  const auto set = out.rfind("\x1b[3 q");
  ASSERT_NE(set, std::string::npos) << "the form set no shape";
  const auto back = out.rfind("\x1b[0 q");
  ASSERT_NE(back, std::string::npos) << "the shape is not given back";
  EXPECT_GT(back, set);
  EXPECT_EQ(out.find("\x1b[2 q"), std::string::npos) << "a fixed block (Se)";
}

// ---- the suspend key ----

// Under a wrapper that does not exec the program (sh -c "telvex; ..."), in a job of a shell with
// job control, the suspend key stops the job, as it stops any other program there.
TEST(SuspendE2E, TheSuspendKeyStopsTheJobThroughAWrapper) {
  TemporaryDirectory dir;
  standInTelvaro(dir, "");
  PtyOptions options = telvexOn(dir, "xterm-256color", 25);
  options.argv = {FOREGROUND_JOB, "/bin/sh", "-c", std::string(TELVEX_BINARY) + "; echo wrapper done"};
  PtySession s(options);
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  const pid_t job = foregroundJob(s);  // the wrapper's group
  const pid_t telvex = childOf(job);
  ASSERT_GT(telvex, 0);
  s.send("\x1a");  // a fresh pseudo-terminal's suspend character
  ASSERT_TRUE(s.waitFor([&] { return processState(telvex) == 'T' && processState(job) == 'T'; }, kWait))
      << "not stopped: " << processState(telvex) << processState(job) << "\n"
      << s.screenDump();
  s.settle(100ms, kWait);
  EXPECT_TRUE(hasFreshModes(s)) << "while stopped";
  s.showOutput("\x1b[H\x1b[2J$ fg\r\n");
  ASSERT_EQ(::kill(-job, SIGCONT), 0);
  ASSERT_TRUE(s.waitFor([&] { return menuWithHighlight(s, 1); }, kWait)) << "not redrawn\n" << s.screenDump();
  s.send("E");
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  EXPECT_TRUE(s.screenContains("wrapper done")) << s.screenDump();
}

}  // namespace
}  // namespace telvex::e2e
