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
    if (!c.found) continue;
    EXPECT_EQ(match->start, c.start);
    EXPECT_EQ(match->end, c.end);
    EXPECT_EQ(match->position.row, c.row);
    EXPECT_EQ(match->position.column, c.column);
  }
}

}  // namespace
}  // namespace telvex
