// The 25x80 text screen model: cells, cursor, current colours. It is the truth that the
// terminal device draws; nothing here talks to a terminal.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string_view>

#include "console/Colours.h"

namespace telvex {

constexpr int kRows = 25;
constexpr int kColumns = 80;
constexpr int kTextRows = 24;  // rows 1 to 24 scroll; row 25 never does

// Where a text starts when centred on the screen's width.
constexpr int centredColumn(std::string_view text) { return kColumns / 2 - static_cast<int>(text.size()) / 2; }

// The current colours as passed: text 0 to 31, background 0 to 15. A cell takes the text number's
// lower four bits, blinks for text numbers from 16, and takes the background's lower three bits.
constexpr int kMaxTextNumber = 31;
constexpr int kMaxBackgroundNumber = 15;
constexpr int kTextColourBits = 15;
constexpr int kBlinkingText = 16;

// The index of a 1-based cell in a row-major array of the screen's cells.
constexpr int cellIndex(int row, int column) { return (row - 1) * kColumns + (column - 1); }

struct Cell {
  std::uint8_t ch = ' ';
  std::uint8_t fg = colours::kWhite;  // 0 to 15
  std::uint8_t bg = colours::kBlack;  // 0 to 7
  bool blink = false;
  bool operator==(const Cell&) const = default;
};

enum class CursorShape { Underline, HalfBlock };

class Screen {
 public:
  Screen();

  // Cells and cursor are 1-based; column runs to 81 (the place after column 80).
  const Cell& cell(int row, int column) const { return cells_[cellIndex(row, column)]; }
  int row() const { return row_; }
  int column() const { return column_; }
  bool cursorVisible() const { return cursorVisible_; }
  CursorShape cursorShape() const { return cursorShape_; }

  // Current colours as passed (text 0-31, background 0-15) and as cells get them.
  int textColour() const { return text_; }
  int backgroundColour() const { return background_; }
  Cell blankCell() const;
  // The blank the last clear filled the screen with (at start: the start colours' blank).
  Cell clearedWith() const { return clearedWith_; }

  // The operations assume their arguments were range-checked by the Console.
  void clear();
  void setCursor(int row, int column);
  void setColours(int text, int background);
  void setCursorVisible(bool visible, CursorShape shape = CursorShape::Underline);
  void writeText(std::string_view text, bool fitCheck = true);
  void writeLine(std::string_view text);
  void writeChar(std::uint8_t ch);     // one character, screen controls included
  void putPrintable(std::uint8_t ch);  // store a character, wrapping first at column 81
  void lineEnd();
  void setCell(int row, int column, Cell cell);  // direct store, no cursor change

  // Bumped by every change; a clear also bumps clearCount, so a device can erase at once.
  std::uint64_t revision() const { return revision_; }
  std::uint64_t clearCount() const { return clearCount_; }

  // Called for code 7 (the console bell).
  std::function<void()> onBell;

 private:
  void scrollTextArea();
  void touch() { ++revision_; }

  std::array<Cell, kRows * kColumns> cells_{};
  int row_ = 1;
  int column_ = 1;
  int text_ = colours::kWhite;
  int background_ = colours::kBlack;
  bool cursorVisible_ = false;
  CursorShape cursorShape_ = CursorShape::Underline;
  std::uint64_t revision_ = 0;
  std::uint64_t clearCount_ = 0;
  Cell clearedWith_{};
};

}  // namespace telvex
