// The real program on an 80x24 terminal, the default of most terminal emulators: every screen
// shows rows 1 to 24 of the model exactly as an 80x25 terminal does; a resize between 24 and 25
// rows redraws; below 80x24 the notice is a pause in which keys do nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"
#include "e2e/support/TerminalModes.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;

// Settings that name a transfer program printing three lines, silent tones.
void prepare(const TemporaryDirectory& dir) { standInTelvaro(dir, "printf 'sent 1\\nsent 2\\nsent 3\\n'\n"); }

PtyOptions telvexOn(const TemporaryDirectory& dir, int rows) {
  PtyOptions options = telvexIn(dir, rows, 80);
  options.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
  return options;
}

// The first cell of rows 1 to 24 where the two terminals show something else (glyph or colours),
// or the cursor; "" when they show the same.
std::string firstDifference(const PtySession& want, const PtySession& got) {
  for (int r = 1; r <= 24; ++r) {
    for (int c = 1; c <= 80; ++c) {
      const Cell a = want.cell(r, c), b = got.cell(r, c);
      const bool blank = a.text == " " || a.text.empty();  // only its background shows
      if (a.text != b.text || (!blank && (a.fg != b.fg || a.bold != b.bold)) || a.bg != b.bg || a.reverse != b.reverse)
        return "row " + std::to_string(r) + " column " + std::to_string(c) + ": \"" + b.text + "\" " +
               std::to_string(b.fg) + "/" + std::to_string(b.bg) + " instead of \"" + a.text + "\" " +
               std::to_string(a.fg) + "/" + std::to_string(a.bg);
    }
  }
  if (want.cursorVisible() != got.cursorVisible()) return "cursor visibility";
  if (want.cursorVisible() && (want.cursorRow() != got.cursorRow() || want.cursorCol() != got.cursorCol()))
    return "cursor at " + std::to_string(got.cursorRow()) + "," + std::to_string(got.cursorCol());
  return "";
}

struct ScreenCase {
  const char* name;
  std::string keys;   // typed at the main menu
  const char* shows;  // a text of the screen
  bool ends;          // the program ends after them
};

// Every screen of the program, reached from the main menu.
const ScreenCase kScreens[] = {
    {"main menu", "", "Download Files in TEMP.FIL", false},
    {"main menu, highlight moved", "\x1b[B\x1b[B", "Exit TELVARO", false},
    {"Setup menu", "S", "Telvaro Path", false},
    {"text colour picker", "SF", "Foreground Colour", false},
    {"background colour picker", "SB\x1b[B", "Background Colour", false},
    {"Download Path form", "SDc:", "Current Download path : ", false},
    {"Telvaro Path form", "ST", "Current Telvaro path : ", false},
    {"Ctrl+T in a form (no label row)", "SD\x14", "Enter new Path", false},
    {"Upload File prompt", "Uab", "ab", false},
    {"a command's end", "Ua.zip\r", "sent 3", true},
    {"Exit", "E", "", true},
};

TEST(Rows24E2E, EveryScreenShowsTheModelsRows1To24) {
  for (const ScreenCase& c : kScreens) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    prepare(dir);
    PtySession tall(telvexOn(dir, 25));
    PtySession small(telvexOn(dir, 24));
    for (PtySession* s : {&tall, &small}) {
      ASSERT_TRUE(waitForHighlight(*s, 1)) << s->screenDump();
      s->send(c.keys);
      if (!c.ends) {
        ASSERT_TRUE(s->settle(300ms, kWait));
        continue;
      }
      const ExitStatus status = s->waitForExit(kWait);
      ASSERT_TRUE(status.exited) << status << "\n" << s->screenDump();
      EXPECT_EQ(status.code, 0);
    }
    EXPECT_TRUE(small.screenContains(c.shows)) << small.screenDump();
    EXPECT_EQ(firstDifference(tall, small), "") << "25 rows:\n"
                                                << tall.screenDump() << "24 rows:\n"
                                                << small.screenDump();
    if (c.ends) {
      EXPECT_TRUE(hasFreshModes(small));
    }
  }
}

TEST(Rows24E2E, GrowingTo25RowsAndShrinkingBackRedraws) {
  TemporaryDirectory dir;
  prepare(dir);
  PtySession reference(telvexOn(dir, 25));
  PtySession s(telvexOn(dir, 24));
  for (PtySession* p : {&reference, &s}) {
    ASSERT_TRUE(waitForHighlight(*p, 1)) << p->screenDump();
    p->send("SD");
    ASSERT_TRUE(p->settle(300ms, kWait));
  }
  s.resize(25, 80);
  ASSERT_TRUE(s.settle(300ms, kWait));
  EXPECT_EQ(firstDifference(reference, s), "") << s.screenDump();
  EXPECT_EQ(s.rowText(25), "") << "row 25 drawn blank";
  s.resize(24, 80);
  ASSERT_TRUE(s.settle(300ms, kWait));
  EXPECT_EQ(firstDifference(reference, s), "") << s.screenDump();
  // The form goes on as on the other terminal.
  for (PtySession* p : {&reference, &s}) {
    p->send("x");
    ASSERT_TRUE(p->settle(200ms, kWait));
  }
  EXPECT_EQ(firstDifference(reference, s), "") << s.screenDump();
}

// Below 80x24 the notice stands alone: keys typed meanwhile are dropped, without a bell.
TEST(Rows24E2E, KeysAtTheNoticeDoNothing) {
  struct Case {
    const char* name;
    std::string keys;
  };
  const Case cases[] = {
      {"two Downs", "\x1b[B\x1b[B"}, {"Enter", "\r"}, {"Esc", "\x1b"}, {"a first letter", "E"}, {"Ctrl+C", "\x03"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    prepare(dir);
    PtySession s(telvexOn(dir, 23));
    ASSERT_TRUE(s.waitForText("(now 80x23)", kWait)) << s.screenDump();
    EXPECT_TRUE(s.screenContains("Please enlarge the terminal to at least 80x24")) << s.screenDump();
    s.send(c.keys);
    ASSERT_TRUE(s.settle(300ms, kWait));
    EXPECT_TRUE(s.running()) << "a key at the notice ended the program";
    EXPECT_EQ(s.bellCount(), 0);
    s.resize(24, 80);
    ASSERT_TRUE(waitForHighlight(s, 1)) << "a key at the notice moved the highlight\n" << s.screenDump();
    ASSERT_TRUE(s.settle(200ms, kWait));
    EXPECT_TRUE(menuWithHighlight(s, 1)) << s.screenDump();
    s.send("E");
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status;
  }
}

// An end while the notice is up erases it: the shell starts on a clean screen.
TEST(Rows24E2E, AnEndAtTheNoticeLeavesACleanScreen) {
  struct Case {
    const char* name;
    int sig;
  };
  const Case cases[] = {{"SIGTERM", SIGTERM}, {"SIGHUP", SIGHUP}, {"SIGUSR1", SIGUSR1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TemporaryDirectory dir;
    prepare(dir);
    PtySession s(telvexOn(dir, 20));
    ASSERT_TRUE(s.waitForText("(now 80x20)", kWait)) << s.screenDump();
    ASSERT_EQ(::kill(s.pid(), c.sig), 0);
    const ExitStatus status = s.waitForExit(kWait);
    EXPECT_EQ(status.signal, c.sig) << status;
    for (int r = 1; r <= 20; ++r) EXPECT_EQ(s.rowText(r), "") << "row " << r << "\n" << s.screenDump();
    EXPECT_EQ(s.cursorRow(), 1);
    EXPECT_EQ(s.cursorCol(), 1);
    EXPECT_TRUE(s.cursorVisible());
    EXPECT_TRUE(hasFreshModes(s));
  }
}

}  // namespace
}  // namespace telvex::e2e
