// TELVEX.DAT as the real program reads it at start: colours that reach the first menu, and
// files that stop the program with the error report on standard output or on the screen.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kHitAnyKey = "Hit any key to return to system";

const std::string kDefaultPaths = "c:\\\r\nc:\\pcplus\\\r\n";

TEST(SettingsE2E, ColoursFromTheFileDrawTheFirstMenu) {
  struct Case {
    const char* what;
    std::string file;
    int fg, bg;  // PC colour numbers as the console applies them
  };
  const Case cases[] = {
      {"yellow on blue", " 14 \r\n 1 \r\n" + kDefaultPaths, 14, 1},
      {"fields on one line, separated by commas", "2,5,c:\\,c:\\pcplus\\\r\n", 2, 5},
      {"fractions round halves to even", " 12.5 \r\n .5 \r\n" + kDefaultPaths, 12, 0},
      {"a background above 7 shows as its low three bits", " 7 \r\n 9 \r\n" + kDefaultPaths, 7, 9},
      {"a word as a number reads as 0", " Black \r\n 3 \r\n" + kDefaultPaths, 0, 3},
      {"a Ctrl-Z after the four lines is harmless", " 10 \r\n 4 \r\n" + kDefaultPaths + "\x1a junk", 10, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory dir;
    dir.write("TELVEX.DAT", c.file);
    PtySession s(telvexIn(dir));
    const int fg = textIndex(c.fg), bg = backgroundIndex(c.bg);
    // The highlight swaps the numbers: text `background`, background `foreground`.
    const int hiFg = textIndex(c.bg), hiBg = backgroundIndex(c.fg);
    ASSERT_TRUE(s.waitFor([&] { return itemInColours(s, kMainItems[0], hiFg, hiBg); }, kWait)) << s.screenDump();
    ASSERT_TRUE(s.settle(200ms, kWait));
    EXPECT_EQ(s.rowText(1), std::string(25, ' ') + kTitle);
    for (int col = 26; col <= 54; ++col) {
      EXPECT_EQ(s.cell(1, col).fg, fg) << col;
      EXPECT_EQ(s.cell(1, col).bg, bg) << col;
      EXPECT_EQ(s.cell(2, col).fg, fg) << col;
    }
    for (int i = 1; i < 6; ++i) EXPECT_TRUE(itemInColours(s, kMainItems[i], fg, bg)) << kMainItems[i].text;
    for (auto [r, col] : {std::pair{1, 1}, {13, 40}, {24, 80}, {25, 1}})
      EXPECT_EQ(s.cell(r, col).bg, bg) << r << "," << col;

    // Leaving clears the screen in the same colours.
    s.send("E");
    const ExitStatus status = s.waitForExit(kWait);
    EXPECT_EQ(status.code, 0) << status;
    for (int r = 1; r <= 25; ++r) {
      EXPECT_EQ(s.rowText(r), "") << "row " << r;
      EXPECT_EQ(s.cell(r, 80).bg, bg) << "row " << r;
    }
    // The file is only read, never rewritten.
    EXPECT_EQ(dir.read("TELVEX.DAT"), c.file);
  }
}

struct FailingFile {
  const char* what;
  std::string file;
  const char* message;
  bool menuDrawn;  // the menu was drawn (in the model) before the refusal
};

const FailingFile kFailingFiles[] = {
    {"foreground 99", " 99 \r\n 0 \r\n" + kDefaultPaths, "Illegal function call", false},
    {"foreground -1", "-1 \r\n 0 \r\n" + kDefaultPaths, "Illegal function call", false},
    {"background 16", " 11 \r\n 16 \r\n" + kDefaultPaths, "Illegal function call", false},
    {"blinking foreground 27, refused as the highlight's background", " 27 \r\n 0 \r\n" + kDefaultPaths,
     "Illegal function call", true},
    {"empty file", "", "Input past end of file", false},
    {"three lines", " 11 \r\n 0 \r\nc:\\\r\n", "Input past end of file", false},
    {"LF alone as line end", " 11 \n 0 \nc:\\\nc:\\pcplus\\\n", "Input past end of file", false},
    {"Ctrl-Z before the fourth field",
     " 11 \r\n 0 \r\nc:\\\r\n\x1a"
     "c:\\pcplus\\\r\n",
     "Input past end of file", false},
    {"a number beyond the double range", " 1E+999 \r\n 0 \r\n" + kDefaultPaths, "Overflow", false},
};

TEST(SettingsE2E, FailingFileReportsOnStandardOutputAndEndsWithStatus0) {
  for (const auto& f : kFailingFiles) {
    SCOPED_TRACE(f.what);
    TemporaryDirectory dir;
    dir.write("TELVEX.DAT", f.file);
    PtyOptions options = telvexIn(dir);
    options.captureStdout = true;
    PtySession s(std::move(options));
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
    EXPECT_EQ(status.code, 0);
    // Standard output is not the console: the report alone, with no key wait.
    EXPECT_TRUE(isReport(s.capturedStdout(), f.message, "\r\n"))
        << "stdout: " << ::testing::PrintToString(s.capturedStdout());
    EXPECT_FALSE(s.screenContains(f.message)) << s.screenDump();
    EXPECT_FALSE(s.screenContains(kHitAnyKey));
    EXPECT_EQ(s.screenContains(kTitle), f.menuDrawn) << s.screenDump();
    EXPECT_EQ(s.rowText(25), "");
    EXPECT_TRUE(s.cursorVisible());
    auto modes = s.terminalModes();
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(modes->c_lflag & ICANON);
    EXPECT_TRUE(modes->c_lflag & ECHO);
    EXPECT_EQ(dir.read("TELVEX.DAT"), f.file);
  }
}

TEST(SettingsE2E, FailingFileReportsOnTheScreenAndWaitsForAKey) {
  struct Case {
    const FailingFile& file;
    std::string key;
  };
  const Case cases[] = {
      {kFailingFiles[0], "x"},
      {kFailingFiles[4], "\r"},
      {kFailingFiles[8], "\x1b[B"},  // an extended key (Down) counts as a key as well
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file.what);
    TemporaryDirectory dir;
    dir.write("TELVEX.DAT", c.file.file);
    PtySession s(telvexIn(dir));
    ASSERT_TRUE(s.waitForText(kHitAnyKey, kWait)) << s.screenDump();
    // The screen was cleared at start with the cursor at 1,1: CR LF, the report (wrapped
    // after column 80 when it is longer), CR LF, an empty row, the prompt.
    const int reportLength = static_cast<int>(std::string(c.file.message).size()) + 63;
    const int reportRows = (reportLength + 79) / 80;
    const int hitRow = 3 + reportRows;
    auto report = [&] {
      std::string text;
      for (int r = 2; r < 2 + reportRows; ++r) text += s.rowText(r, r == 1 + reportRows);
      return text;
    };
    EXPECT_EQ(s.rowText(1), "");
    EXPECT_TRUE(isReport(report(), c.file.message)) << s.screenDump();
    EXPECT_EQ(s.rowText(hitRow - 1), "");
    EXPECT_EQ(s.rowText(hitRow), kHitAnyKey);
    EXPECT_FALSE(s.screenContains(kTitle));

    // Nothing ends it but a key: wait past the pause (keys typed during it are discarded).
    ASSERT_TRUE(s.settle(600ms, kWait));
    ASSERT_TRUE(s.running()) << s.screenDump();
    s.send(c.key);
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 0);
    // The key is not shown and the report stays; the end blanks only row 25.
    EXPECT_TRUE(isReport(report(), c.file.message)) << s.screenDump();
    EXPECT_EQ(s.rowText(hitRow), kHitAnyKey);
    for (int r = hitRow + 1; r <= 25; ++r) EXPECT_EQ(s.rowText(r), "") << "row " << r << "\n" << s.screenDump();
    EXPECT_EQ(s.cursorRow(), hitRow + 1);
    EXPECT_EQ(s.cursorCol(), 1);
    EXPECT_TRUE(s.cursorVisible());
  }
}

}  // namespace
}  // namespace telvex::e2e
