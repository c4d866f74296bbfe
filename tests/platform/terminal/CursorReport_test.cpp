/*
 * Feeds byte strings to CursorReport and checks where it sees a terminal's reply with the cursor
 * position. One table covers whole replies found by matchReply, the other replies still cut off,
 * for which unfinishedStart gives the place where they begin. The reply's form comes from a
 * capability string or, without a readable one, from the usual Esc [ row ; column R.
 */
#include "platform/terminal/CursorReport.h"

#include <gtest/gtest.h>

#include <string>

namespace telvex {
namespace {

TEST(CursorReport, FindsTheFirstReportInTheBytes) {
  struct Case {
    const char* name;
    const char* form;  // the u6 capability; nullptr: none
    std::string bytes;
    bool found;
    // The range ends just past the report: with one key before Esc [7;1R, the Esc is byte 1 and
    // the R byte 6, so it runs from 1 to 7.
    std::size_t start, end;
    int row, column;
  };
  const Case cases[] = {
      {"xterm's form", "\x1b[%i%d;%dR", "\x1b[12;34R", true, 0, 8, 12, 34},
      {"no form: the usual one", nullptr, "\x1b[3;4R", true, 0, 6, 3, 4},
      {"keys around it stay outside", nullptr, "x\x1b[7;1Ry", true, 1, 7, 7, 1},
      {"clamped to the screen", nullptr, "\x1b[40;100R", true, 0, 9, 25, 80},
      {"zero clamps to 1", nullptr, "\x1b[0;0R", true, 0, 6, 1, 1},
      {"numbers from 0 without %i", "\x1b[%d;%dR", "\x1b[4;9R", true, 0, 6, 5, 10},
      {"a form of its own", "\x1b[%i%d;%dcursor", "\x1b[2;2cursor", true, 0, 11, 2, 2},
      {"unreadable form: the usual one", "\x1b[%x", "\x1b[5;6R", true, 0, 6, 5, 6},
      {"a cut-off report", nullptr, "\x1b[12;", false, 0, 0, 0, 0},
      {"a key sequence first, then the report", nullptr, "\x1b[A\x1b[2;3R", true, 3, 9, 2, 3},
      {"the first of two", nullptr, "\x1b[1;2R\x1b[3;4R", true, 0, 6, 1, 2},
      {"more than six digits is no report", nullptr, "\x1b[1234567;1R", false, 0, 0, 0, 0},
      {"a form that starts with a number is never found", "%d;%dR", "1;2R", false, 0, 0, 0, 0},
      {"nothing", nullptr, "", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto match = CursorReport(c.form).matchReply(c.bytes);
    ASSERT_EQ(match.has_value(), c.found);
    // Without a match there is nothing to dereference; the numbers in such a row are fillers.
    if (!c.found) continue;
    EXPECT_EQ(match->start, c.start);
    EXPECT_EQ(match->end, c.end);
    EXPECT_EQ(match->position.row, c.row);
    EXPECT_EQ(match->position.column, c.column);
  }
}

TEST(CursorReport, FindsTheStartOfAReportThatIsNotWholeYet) {
  // unfinishedStart answers npos when no report is under way at the end of the bytes.
  constexpr std::size_t kNone = std::string::npos;
  struct Case {
    const char* name;
    const char* form;
    std::string bytes;
    // Counts from the start of all the bytes: a whole report Esc [1;1R takes bytes 0 to 5, so the
    // unfinished one after it starts at 6.
    std::size_t start;
  };
  const Case cases[] = {
      {"a lone Esc", nullptr, "\x1b", 0},
      {"up to the first number", nullptr, "\x1b[12", 0},
      {"up to the separator", nullptr, "ab\x1b[12;", 2},
      {"up to the second number", nullptr, "\x1b[12;3", 0},
      {"a form of its own, cut in its last literal", "\x1b[%i%d;%dcursor", "x\x1b[2;2cur", 1},
      {"a whole report is no start", nullptr, "\x1b[12;3R", kNone},
      {"a whole report, then a start", nullptr, "\x1b[1;1R\x1b[", 6},
      {"a cursor key", nullptr, "\x1b[A", kNone},
      {"a function key", nullptr, "\x1b[15~", kNone},
      {"plain keys", nullptr, "abc", kNone},
      {"nothing", nullptr, "", kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CursorReport(c.form).unfinishedStart(c.bytes), c.start);
  }
}

}  // namespace
}  // namespace telvex
