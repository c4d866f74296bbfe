/*
 * Applies console output to the cell array and cursor, so a device can redraw by comparing
 * revisions. Text passes from writeText through writeChar, which acts on control codes, to
 * putPrintable, which stores cells in the current colours. Row overflow goes through lineEnd,
 * which scrolls rows 1 to 24 when there is no row below.
 */
#include "console/Screen.h"

#include "console/ControlCodes.h"

namespace telvex {

Screen::Screen() { cells_.fill(Cell{}); }

Cell Screen::blankCell() const {
  // Text number 20 gives foreground 4 (20 & 15) with blink on, since 20 >= 16.
  return Cell{' ', static_cast<std::uint8_t>(text_ & kTextColourBits),
              static_cast<std::uint8_t>(colours::baseColour(background_)), text_ >= kBlinkingText};
}

void Screen::clear() {
  clearedWith_ = blankCell();
  cells_.fill(clearedWith_);
  row_ = 1;
  column_ = 1;
  ++clearCount_;
  touch();
}

void Screen::setCursor(int row, int column) {
  row_ = row;
  column_ = column;
  touch();
}

// Leaves revision_ alone: colours affect only cells stored later.
void Screen::setColours(int text, int background) {
  text_ = text;
  background_ = background;
}

void Screen::setCursorVisible(bool visible, CursorShape shape) {
  cursorVisible_ = visible;
  cursorShape_ = shape;
  touch();
}

void Screen::setCell(int row, int column, Cell cell) {
  cells_[cellIndex(row, column)] = cell;
  touch();
}

void Screen::writeText(std::string_view text, bool fitCheck) {
  if (fitCheck && column_ != 1 && !text.empty()) {
    // At column 78, 3 cells remain, so a 4-character text starts on the next row. The size test
    // comes first, so a huge length never reaches the int cast.
    const int remaining = kColumns - column_ + 1;
    if (text.size() >= 256 || static_cast<int>(text.size()) > remaining) lineEnd();
  }
  for (char c : text) writeChar(static_cast<std::uint8_t>(c));
}

void Screen::writeLine(std::string_view text) {
  writeText(text);
  lineEnd();
}

void Screen::putPrintable(std::uint8_t ch) {
  // Wrapping waits for the next character: filling column 80 leaves the cursor at 81 without
  // scrolling.
  if (column_ > kColumns) lineEnd();
  Cell c = blankCell();
  c.ch = ch;
  cells_[cellIndex(row_, column_)] = c;
  ++column_;
  touch();
}

void Screen::writeChar(std::uint8_t ch) {
  switch (ch) {
    case controls::kBell:
      if (onBell) onBell();
      return;
    case controls::kTab:
      do putPrintable(' ');
      while ((column_ - 1) % controls::kTabWidth != 0);
      return;
    case controls::kLineFeed:
    case controls::kCarriageReturn: lineEnd(); return;
    case controls::kHome: setCursor(1, 1); return;
    case controls::kFormFeed: clear(); return;
    case controls::kCursorRight:  // right, wrapping to the next row inside the text area
      if (row_ > kTextRows) return;
      if (column_ < kColumns) ++column_;
      else if (row_ < kTextRows) {
        ++row_;
        column_ = 1;
      }
      touch();
      return;
    case controls::kCursorLeft:  // left, wrapping to the row above
      if (row_ > kTextRows) return;
      if (column_ > 1) --column_;
      else if (row_ > 1) {
        --row_;
        column_ = kColumns;
      }
      touch();
      return;
    case controls::kCursorUp:
      if (row_ > 1 && row_ <= kTextRows) --row_;
      touch();
      return;
    case controls::kCursorDown:
      if (row_ < kTextRows) ++row_;
      touch();
      return;
    default: putPrintable(ch);
  }
}

void Screen::lineEnd() {
  // Row 25 also lands here: the text area scrolls and the cursor moves to row 24.
  if (row_ >= kTextRows) {
    scrollTextArea();
    row_ = kTextRows;
  } else {
    ++row_;
  }
  column_ = 1;
  touch();
}

void Screen::scrollTextArea() {
  // Runs top down, so each row is copied before it is overwritten.
  for (int r = 1; r < kTextRows; ++r)
    for (int c = 1; c <= kColumns; ++c) cells_[cellIndex(r, c)] = cells_[cellIndex(r + 1, c)];
  const Cell blank = blankCell();
  for (int c = 1; c <= kColumns; ++c) cells_[cellIndex(kTextRows, c)] = blank;
}

}  // namespace telvex
