/*
 * Checks the text screen's rules for cursor movement, wrapping, scrolling, control characters and
 * colours. The first tests write straight to a Screen, where rows 1 to 24 scroll and row 25 stays
 * fixed. The later ones go through Console, which rounds fractional numbers, refuses those out of
 * range and passes the rest on to its Screen. Tables of cases feed the parameterised tests, with
 * printers and name functions that make a failing case recognisable.
 */
#include "console/Screen.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>

#include "console/Console.h"
#include "rules/Rounding.h"
#include "support/ErrorOf.h"
#include "support/MemoryDevice.h"
#include "support/ScreenText.h"

namespace telvex {
namespace {

using testing::errorOf;
using testing::rowText;
using testing::trimmedRow;

// One write from a known cursor position. An end column of 81 means that the row is full and the
// move to the next row is still pending.
struct WriteCase {
  const char* name;
  int row, column;  // cursor before
  std::string text;
  bool line;                // writeLine instead of writeText
  int endRow, endColumn;    // cursor after
  int textRow, textColumn;  // where the first character landed (0: nothing stored)
};

// A failing case shows by its name.
void PrintTo(const WriteCase& c, std::ostream* out) { *out << c.name; }

class WriteRule : public ::testing::TestWithParam<WriteCase> {};

// The screen is cleared first so that nothing left over affects the result. Checking the first
// character tells whether the text began at the cursor or was moved to the next row as a whole.
TEST_P(WriteRule, PlacesTextAndCursor) {
  const WriteCase& c = GetParam();
  Screen screen;
  screen.clear();
  screen.setCursor(c.row, c.column);
  if (c.line) screen.writeLine(c.text);
  else screen.writeText(c.text);
  EXPECT_EQ(screen.row(), c.endRow);
  EXPECT_EQ(screen.column(), c.endColumn);
  if (c.textRow > 0) {
    EXPECT_EQ(screen.cell(c.textRow, c.textColumn).ch, static_cast<std::uint8_t>(c.text[0]));
  }
}

// Text that starts past column 1 and does not fit the rest of the row moves down whole: from
// column 46, 35 characters end at 81, while 36 go to row 6 and end at column 37. From column 1
// there is no such check and the text wraps after 80. The 256 characters begin on row 2, fill
// three rows (240) and put 16 on row 5, so the cursor ends in column 17. A line end at column 81
// moves down one row, not two. Tab stops are at 9, 17 and so on.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteRule,
    ::testing::Values(WriteCase{"EmptyLineAtRow5", 5, 30, "", true, 6, 1, 0, 0},
                      WriteCase{"Exactly80FillsRow", 3, 1, std::string(80, 'x'), false, 3, 81, 3, 1},
                      WriteCase{"Exactly80ThenLineEndMovesOneRow", 3, 1, std::string(80, 'x'), true, 4, 1, 3, 1},
                      WriteCase{"ThirtyFiveFitsAfterColumn46", 5, 46, std::string(35, 'p'), false, 5, 81, 5, 46},
                      WriteCase{"ThirtySixMovesToNextRow", 5, 46, std::string(36, 'p'), false, 6, 37, 6, 1},
                      WriteCase{"LongTextFromColumn1Wraps", 1, 1, std::string(100, 'w'), false, 2, 21, 1, 1},
                      WriteCase{"Text256NeverFits", 1, 2, std::string(256, 'z'), false, 5, 17, 2, 1},
                      WriteCase{"ColumnOneNoFitCheck", 4, 1, std::string(90, 'q'), false, 5, 11, 4, 1},
                      WriteCase{"NoRoomAtColumn81", 7, 1, std::string(80, 'a') + "b", false, 8, 2, 7, 1},
                      WriteCase{"TabToNextStop", 2, 3, "\t", false, 2, 9, 0, 0},
                      WriteCase{"TabAtStopWritesEight", 2, 9, "\t", false, 2, 17, 0, 0},
                      WriteCase{"CarriageReturnIsLineEnd", 2, 10, "\r", false, 3, 1, 0, 0},
                      WriteCase{"LineFeedIsLineEnd", 2, 10, "\n", false, 3, 1, 0, 0},
                      WriteCase{"VerticalTabHomes", 9, 10, "\x0b", false, 1, 1, 0, 0},
                      WriteCase{"RightWrapsToNextRow", 2, 80, "\x1c", false, 3, 1, 0, 0},
                      WriteCase{"RightStaysAtEndOfTextArea", 24, 80, "\x1c", false, 24, 80, 0, 0},
                      WriteCase{"LeftWrapsToRowAbove", 3, 1, "\x1d", false, 2, 80, 0, 0},
                      WriteCase{"LeftStaysAtHome", 1, 1, "\x1d", false, 1, 1, 0, 0},
                      WriteCase{"UpStopsAtRow1", 1, 5, "\x1e", false, 1, 5, 0, 0},
                      WriteCase{"DownStopsAtRow24", 24, 5, "\x1f", false, 24, 5, 0, 0},
                      WriteCase{"UpStaysOnRow25", 25, 5, "\x1e", false, 25, 5, 0, 0},
                      WriteCase{"OtherControlIsAGlyph", 4, 4, "\x01", false, 4, 5, 4, 4}),
    [](const auto& info) { return std::string(info.param.name); });

// A line end on the last text row moves rows 2 to 24 up by one and loses row 1, while the status
// text on row 25 stays.
TEST(Screen, LineEndOnRow24ScrollsTextAreaOnly) {
  Screen screen;
  screen.clear();
  screen.setCursor(1, 1);
  screen.writeText("top");
  screen.setCursor(24, 1);
  screen.writeText("bottom");
  screen.setCursor(25, 1);
  screen.writeText("status");
  // Set after the texts are written and before the scroll, so that the new row can be told from
  // the old ones by its background.
  screen.setColours(7, 1);
  screen.setCursor(24, 10);
  screen.lineEnd();
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(screen.column(), 1);
  EXPECT_EQ(trimmedRow(screen, 1), "");
  EXPECT_EQ(trimmedRow(screen, 23), "bottom");
  EXPECT_EQ(trimmedRow(screen, 24), "");
  EXPECT_EQ(screen.cell(24, 1).bg, 1);  // the new row takes the current colours
  EXPECT_EQ(trimmedRow(screen, 25), "status");
}

// From row 25 the text area scrolls as well, "second" moving from row 2 to row 1, but the cursor
// goes to row 24 and the text on row 25 is untouched.
TEST(Screen, LineEndOnRow25ScrollsAndLandsOnRow24) {
  Screen screen;
  screen.clear();
  screen.setCursor(2, 1);
  screen.writeText("second");
  screen.setCursor(25, 1);
  screen.writeText("x");
  screen.lineEnd();
  EXPECT_EQ(screen.row(), 24);
  EXPECT_EQ(trimmedRow(screen, 1), "second");
  EXPECT_EQ(trimmedRow(screen, 25), "x");
}

// The 80 characters fill row 24 without scrolling. It is the "b" that needs a new row and pushes
// them up to row 23.
TEST(Screen, WritingPastRow24ScrollsText) {
  Screen screen;
  screen.clear();
  screen.setCursor(24, 1);
  screen.writeText(std::string(80, 'a') + "bc");
  EXPECT_EQ(trimmedRow(screen, 23), std::string(80, 'a'));
  EXPECT_EQ(trimmedRow(screen, 24), "bc");
}

TEST(Screen, BellAndFormFeed) {
  Screen screen;
  int bells = 0;
  screen.onBell = [&] { ++bells; };
  screen.setCursor(3, 3);
  // The bell calls onBell and takes no cell, so the cursor moves for the "a" alone, from column 3
  // to 4.
  screen.writeText("a\x07");
  EXPECT_EQ(bells, 1);
  EXPECT_EQ(screen.column(), 4);
  screen.setColours(2, 4);
  // A form feed clears the screen in the current colours and homes the cursor. The cell that held
  // the "a" must come back blank, in 2 on 4.
  screen.writeText("\x0c");
  EXPECT_EQ(screen.row(), 1);
  EXPECT_EQ(screen.cell(3, 3), (Cell{' ', 2, 4, false}));
}

// Colour numbers as a caller passes them, fractions allowed, and the cell they should produce. The
// last member of the cell is the blink flag.
struct ColourCase {
  double text, background;
  Cell cell;
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << "text " << c.text << " on " << c.background; }

// "Text1_5On0" for text colour 1.5 on background 0.
std::string colourCaseName(const ::testing::TestParamInfo<ColourCase>& info) {
  // GoogleTest accepts letters, digits and underscores in these names, so the decimal point has to
  // be replaced.
  const auto number = [](double value) {
    std::string text = ::testing::PrintToString(value);
    std::replace(text.begin(), text.end(), '.', '_');
    return text;
  };
  return "Text" + number(info.param.text) + "On" + number(info.param.background);
}

class ColourMapping : public ::testing::TestWithParam<ColourCase> {};

// Clearing must use the mapped colours too, so the far corner, row 25 and column 80, is compared
// as well as the written letter.
TEST_P(ColourMapping, CellsGetMappedColours) {
  MemoryDevice device;
  Console console(device);
  console.setColours(GetParam().text, GetParam().background);
  console.clearScreen();
  console.writeText("A");
  Cell expected = GetParam().cell;
  EXPECT_EQ(console.screen().cell(1, 1), expected);
  expected.ch = ' ';
  EXPECT_EQ(console.screen().cell(25, 80), expected);
  // The screen reports the rounded number before mapping: text colour 31 is still 31 here although
  // its cell shows 15 with blink.
  EXPECT_EQ(console.screen().textColour(), toWhole(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(Cases, ColourMapping,
                         ::testing::Values(ColourCase{7, 15, {'A', 7, 7, false}}, ColourCase{0, 11, {'A', 0, 3, false}},
                                           ColourCase{31, 0, {'A', 15, 0, true}}, ColourCase{16, 8, {'A', 0, 0, true}},
                                           ColourCase{11, 1, {'A', 11, 1, false}},
                                           ColourCase{1.5, 0, {'A', 2, 0, false}},
                                           ColourCase{2.5, 0, {'A', 2, 0, false}},
                                           ColourCase{0.5, 3.5, {'A', 0, 4, false}}),
                         colourCaseName);

// A refused call must leave colours and cursor as they were, even if one of its two values is
// valid: {7, 16} may not set the text colour to 7.
TEST(Console, RangeChecksRaiseIllegalFunctionCallAndChangeNothing) {
  MemoryDevice device;
  Console console(device);
  console.setColours(3, 2);
  console.moveCursor(25, 80);
  // The ranges are 0 to 31 for text and 0 to 15 for background, tested after rounding, so -0.6
  // fails as -1.
  const std::pair<double, double> badColours[] = {{32, 0}, {7, 16}, {-1, 0}, {40, 0}, {0, -0.6}};
  for (auto [text, background] : badColours) {
    EXPECT_EQ(errorOf([&] { console.setColours(text, background); }), kIllegalFunctionCall)
        << "setColours(" << text << ", " << background << ")";
  }
  EXPECT_EQ(console.screen().textColour(), 3);
  EXPECT_EQ(console.screen().backgroundColour(), 2);
  // Column 81 can be reached by filling a row but cannot be asked for. A row of 0.4 rounds to 0
  // and is refused.
  const std::pair<double, double> badPositions[] = {{0, 1}, {26, 1}, {1, 0}, {1, 81}, {0.4, 1}};
  for (auto [row, column] : badPositions) {
    EXPECT_EQ(errorOf([&] { console.moveCursor(row, column); }), kIllegalFunctionCall)
        << "moveCursor(" << row << ", " << column << ")";
  }
  EXPECT_EQ(console.screen().row(), 25);
  EXPECT_EQ(console.screen().column(), 80);
  EXPECT_THROW(console.moveCursor(0.5, 1.5), RuntimeError);  // 0.5 rounds to 0, which is refused
}

}  // namespace
}  // namespace telvex
