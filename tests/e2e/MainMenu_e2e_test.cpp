// The first main menu of the real program on a pseudo-terminal: layout, default colours,
// highlight movement, the ways out, the terminal state after the end, and terminal sizes.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;

// The whole visible screen blank: every cell a blank, in the cleared background.
bool screenBlank(const PtySession& s, int bg) {
  // Rows and columns count from 1, as on the terminal. The first cell with another glyph or
  // background settles the answer, so a screen cleared in the wrong colour fails just as leftover
  // text does.
  for (int r = 1; r <= s.rows(); ++r)
    for (int c = 1; c <= s.cols(); ++c) {
      const Cell cell = s.cell(r, c);
      if (cell.text != " " || cell.bg != bg) return false;
    }
  return true;
}

// Meant for after the program has ended. It tests that four flags are set instead of comparing
// with a snapshot taken earlier, so other mode changes go unnoticed here.
void expectModesRestored(const PtySession& s) {
  auto modes = s.terminalModes();
  // A failed ASSERT leaves only this helper, so the calling test goes on. It has to come first
  // because the lines below dereference the optional.
  ASSERT_TRUE(modes.has_value());
  EXPECT_TRUE(modes->c_lflag & ICANON);
  EXPECT_TRUE(modes->c_lflag & ECHO);
  EXPECT_TRUE(modes->c_lflag & ISIG);
  EXPECT_TRUE(modes->c_iflag & ICRNL);
}

TEST(MainMenuE2E, FirstMenuLayoutAndDefaultColours) {
  TemporaryDirectory dir;
  PtySession s(telvexIn(dir));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  // The highlight can be seen before the last output has arrived. Waiting for quiet lets the
  // checks below also judge what must not be on the screen.
  ASSERT_TRUE(s.settle(200ms, kWait));

  // 26 entries make the index equal the row number, and entry 0 stays unused. Rows that are not
  // filled in keep an empty string, so the loop also demands that they show nothing.
  std::vector<std::string> want(26);
  want[1] = at(26, kTitle);
  want[2] = at(26, std::string(29, '-'));
  for (const auto& item : kMainItems) want[item.row] = at(item.column, item.text);
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.rowText(r), want[r]) << "row " << r << "\n" << s.screenDump();

  // The 29 dashes start at column 26 and so end at 26 + 29 - 1 = 54. The title row is checked over
  // the same columns, including those where it may have only blanks.
  for (int c = 26; c <= 54; ++c) {
    SCOPED_TRACE(c);
    for (int r : {1, 2}) {
      const Cell cell = s.cell(r, c);
      EXPECT_EQ(cell.fg, kNormalFg);
      EXPECT_EQ(cell.bg, kNormalBg);
      EXPECT_FALSE(cell.blink);
      EXPECT_FALSE(cell.reverse);
    }
  }
  // The blanks around the text are in the menu's background too.
  for (auto [r, c] : {std::pair{1, 1}, {1, 80}, {9, 40}, {13, 1}, {18, 33}, {18, 46}, {24, 80}, {25, 1}, {25, 80}}) {
    EXPECT_EQ(s.cell(r, c).bg, kNormalBg) << r << "," << c;
  }
  EXPECT_TRUE(s.cell(8, 34).text == "D" && !s.cell(8, 34).reverse);
  EXPECT_FALSE(s.cursorVisible());
  EXPECT_FALSE(s.altScreenSeen());
  EXPECT_EQ(s.bellCount(), 0);
  EXPECT_TRUE(s.running());
}

TEST(MainMenuE2E, KeysMoveTheHighlight) {
  TemporaryDirectory dir;
  PtySession s(telvexIn(dir));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();

  // Keys that must do nothing are each followed by a Down, so a wrong move (or an end) shows.
  struct Step {
    const char* what;
    std::vector<VTermKey> keys;
    const char* text;  // sent before the keys
    int highlighted;
  };
  // All steps share one session, so each expected item depends on the step before, and inserting
  // or reordering steps changes the later numbers. The last one starts at item 5: three Downs give
  // 6, then 1 by wrapping, then 2.
  const Step steps[] = {
      {"Down", {VTERM_KEY_DOWN}, "", 2},
      {"Down", {VTERM_KEY_DOWN}, "", 3},
      {"Up", {VTERM_KEY_UP}, "", 2},
      {"Up", {VTERM_KEY_UP}, "", 1},
      {"Up on the first wraps", {VTERM_KEY_UP}, "", 6},
      {"Down on the last wraps", {VTERM_KEY_DOWN}, "", 1},
      {"End", {VTERM_KEY_END}, "", 6},
      {"Home", {VTERM_KEY_HOME}, "", 1},
      {"Page Down", {VTERM_KEY_PAGEDOWN}, "", 6},
      {"Page Up", {VTERM_KEY_PAGEUP}, "", 1},
      {"lower-case e, then Down", {VTERM_KEY_DOWN}, "e", 2},
      {"H (code 72 as one character), then Down", {VTERM_KEY_DOWN}, "H", 3},
      {"d and u, then Down", {VTERM_KEY_DOWN}, "du", 4},
      {"F1 and Insert, then Down",
       {static_cast<VTermKey>(VTERM_KEY_FUNCTION(1)), VTERM_KEY_INS, VTERM_KEY_DOWN},
       "",
       5},
      {"Down Down Down in one go", {VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_DOWN}, "", 2},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // The text goes out before the keys so that the closing Down reveals a wrong move. If "H"
    // moved the highlight up from item 2, the Down would bring it back to 2 and the wait for 3
    // would fail.
    s.send(step.text);
    for (VTermKey key : step.keys) s.sendKey(key);
    ASSERT_TRUE(waitForHighlight(s, step.highlighted)) << s.screenDump();
    ASSERT_TRUE(s.running());
  }
  // The title and dashes are not touched by the movement.
  EXPECT_EQ(s.rowText(1), at(26, kTitle));
  EXPECT_EQ(s.rowText(2), at(26, std::string(29, '-')));
  EXPECT_FALSE(s.cursorVisible());
}

TEST(MainMenuE2E, EveryWayOutEndsOnAClearedScreen) {
  struct Way {
    const char* what;
    std::vector<VTermKey> keys;
    const char* text;
  };
  // Five Downs lead from item 1 to item 6, and a single Up gets there by wrapping. Esc comes last
  // where it is used, because bytes right after it could be read as one key sequence with it.
  const Way ways[] = {
      {"Down x5 and Enter on Exit TELVARO",
       {VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_ENTER},
       ""},
      {"Up to the last item and Enter", {VTERM_KEY_UP, VTERM_KEY_ENTER}, ""},
      {"E", {}, "E"},
      {"a lone Esc", {VTERM_KEY_ESCAPE}, ""},
      {"Esc from another item", {VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_ESCAPE}, ""},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    // Each way ends the program, so each needs a new directory and a new session.
    TemporaryDirectory dir;
    PtyOptions options = telvexIn(dir);
    // Has to be set before the options are moved into the session. The menu must still appear on
    // the terminal while the captured output stays empty, which shows that drawing does not go
    // through standard output.
    options.captureStdout = true;
    PtySession s(std::move(options));
    ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
    s.send(way.text);
    for (VTermKey key : way.keys) s.sendKey(key);
    const ExitStatus status = s.waitForExit(kWait);
    // The exit code below means something only after a normal exit, so a timeout or a death by
    // signal stops the test here.
    ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(screenBlank(s, kNormalBg)) << s.screenDump();
    EXPECT_EQ(s.cursorRow(), 1);
    EXPECT_EQ(s.cursorCol(), 1);
    EXPECT_TRUE(s.cursorVisible());
    EXPECT_FALSE(s.altScreenSeen());
    // Searches the bytes themselves for the switch to the alternate screen, in addition to what
    // the emulator noticed.
    EXPECT_EQ(s.rawOutput().find("\x1b[?1049h"), std::string::npos);
    EXPECT_EQ(s.capturedStdout(), "");
    expectModesRestored(s);
    // Without a settings file nothing is written to the directory.
    EXPECT_TRUE(dir.names().empty());
  }
}

TEST(MainMenuE2E, SigtermWhileTheMenuWaitsRestoresTheTerminal) {
  TemporaryDirectory dir;
  PtySession s(telvexIn(dir));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  // Shows that the menu really changes the modes. Without this, the check after the signal would
  // also pass for a program that never touched them.
  auto during = s.terminalModes();
  ASSERT_TRUE(during.has_value());
  EXPECT_FALSE(during->c_lflag & ICANON);
  EXPECT_FALSE(during->c_lflag & ECHO);

  ASSERT_EQ(::kill(s.pid(), SIGTERM), 0);
  const ExitStatus status = s.waitForExit(kWait);
  EXPECT_FALSE(status.timedOut) << status;
  // The process must die of the signal itself, not exit with a code, so that its parent sees the
  // true cause, and the terminal must be restored all the same.
  EXPECT_EQ(status.signal, SIGTERM) << status;
  expectModesRestored(s);
  EXPECT_TRUE(s.cursorVisible());
}

TEST(MainMenuE2E, SmallTerminalShowsANoticeUntilResized) {
  TemporaryDirectory dir;
  // The arguments are rows, then columns, while the notice prints columns first: 20 and 60 show as
  // 60x20.
  PtySession s(telvexIn(dir, 20, 60));
  ASSERT_TRUE(s.waitForText("(now 60x20)", kWait)) << s.screenDump();
  EXPECT_TRUE(s.screenContains("80x24"));
  EXPECT_FALSE(s.screenContains(kTitle));
  EXPECT_FALSE(s.screenContains("Download"));

  // Still too small in one direction: the notice follows the size.
  s.resize(23, 80);
  // 80 columns are enough now, but 23 rows are one short of 24, so the notice must stay and show
  // the new size.
  ASSERT_TRUE(s.waitForText("(now 80x23)", kWait)) << s.screenDump();
  EXPECT_FALSE(s.screenContains(kTitle));

  s.resize(25, 80);
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  ASSERT_TRUE(s.settle(200ms, kWait));
  EXPECT_FALSE(s.screenContains("80x23"));
  EXPECT_EQ(s.rowText(1), at(26, kTitle));
  EXPECT_EQ(s.rowText(2), at(26, std::string(29, '-')));
  // The menu has no text on these rows, so anything found here would be left over from the notice.
  for (int r : {3, 9, 19, 24, 25}) EXPECT_EQ(s.rowText(r), "") << "row " << r << "\n" << s.screenDump();

  // The menu is live: keys work as on a terminal that had the right size from the start.
  s.sendKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(waitForHighlight(s, 2)) << s.screenDump();
  s.send("E");
  const ExitStatus status = s.waitForExit(kWait);
  EXPECT_EQ(status.code, 0) << status;
  EXPECT_TRUE(screenBlank(s, kNormalBg)) << s.screenDump();
}

TEST(MainMenuE2E, LargerTerminalHasTheScreenTopLeft) {
  TemporaryDirectory dir;
  PtySession s(telvexIn(dir, 30, 100));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  ASSERT_TRUE(s.settle(200ms, kWait));
  EXPECT_EQ(s.rowText(1), at(26, kTitle));
  EXPECT_EQ(s.rowText(2), at(26, std::string(29, '-')));
  for (const auto& item : kMainItems) EXPECT_EQ(s.rowText(item.row), at(item.column, item.text));
  // Nothing beyond the 25x80 area.
  for (int r = 26; r <= 30; ++r) EXPECT_EQ(s.rowText(r), "") << "row " << r;
  // Passing false keeps the trailing blanks, so the row is 100 characters long and substr(80)
  // yields columns 81 to 100, which are 20 blanks. On a trimmed row shorter than 80, substr would
  // throw.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.rowText(r, false).substr(80), std::string(20, ' ')) << "row " << r;

  s.sendKey(VTERM_KEY_END);
  ASSERT_TRUE(waitForHighlight(s, 6)) << s.screenDump();
  s.sendKey(VTERM_KEY_ENTER);
  const ExitStatus status = s.waitForExit(kWait);
  EXPECT_EQ(status.code, 0) << status;
  // The exit must clear the menu's area on a larger terminal too, and leave the cursor in its top
  // left corner.
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.rowText(r), "") << "row " << r;
  EXPECT_EQ(s.cursorRow(), 1);
  EXPECT_EQ(s.cursorCol(), 1);
}

}  // namespace
}  // namespace telvex::e2e
