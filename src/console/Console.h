// The Console: one screen model, one cursor, one pair of current colours for the whole run,
// drawn through a ConsoleDevice. Dialogs and actions draw and read keys only through it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/Device.h"
#include "console/Screen.h"
#include "rules/Errors.h"

namespace telvex {

class Console {
 public:
  explicit Console(ConsoleDevice& device);

  // The model; after a command its cursor is first taken from the terminal.
  Screen& screen() {
    settleCursor();
    return screen_;
  }
  const Screen& screen() const { return screen_; }

  // Drawing. Arguments are rounded to whole numbers first, then range-checked.
  void clearScreen();
  void moveCursor(double row, double column);       // row 1-25, column 1-80
  void setColours(double text, double background);  // text 0-31, background 0-15
  void writeText(std::string_view text);
  void writeLine(std::string_view text);
  void bell();

  // The line editor's drawing, unchecked: the cursor's place (column up to 81, after a full row),
  // text written from it without the fit check, a character stored in a cell in the current
  // colours without moving the cursor, a line end, the cursor shown in a shape or hidden.
  int cursorRow();
  int cursorColumn();
  void placeCursor(int row, int column);
  void writeUnfitted(std::string_view text);
  void putCharacter(int row, int column, std::uint8_t ch);
  void lineEnd();
  void showCursor(CursorShape shape);
  void hideCursor();

  // A key text, or "" when nothing is waiting; never blocks. The model is drawn only when no
  // key is waiting, so keys typed ahead are applied together and shown once. Pasted text is
  // passed over.
  std::string pollKey();
  // The dialogs' key wait: pollKey until it gives a key text, blocking in the OS between polls.
  std::string nextKey();
  // The next event for the line editor: Key, Unmappable, Break or Ended (Dropped keys are
  // skipped), pasted characters marked; drawn, like pollKey, only before it waits.
  KeyEvent nextEvent();
  // Drop every key already waiting (type-ahead).
  void discardTypeahead();
  // Whether keys come from the console's keyboard, not from redirected standard input.
  bool inputIsConsole() const;

  // Standard output: drawn through the model when it is the console, else passed on as bytes
  // (CR returns to column 1, LF is a line end).
  void writeStandardOutput(std::string_view bytes);
  // "Hit any key to return to system" and its key wait, when input and output are the console.
  void hitAnyKeyStep();

  // Draw the model now (the key waits do this by themselves).
  void present();

  // The terminal handed over to a command, and taken back after it.
  void handOver();
  void takeBack();

  [[noreturn]] void endProgram();
  [[noreturn]] void errorStop(int number, std::uint32_t address = 0);

  // Silences a sounding tone; set by whoever owns the tone generator.
  std::function<void()> silenceTone;
  // Seconds between "Hit any key to return to system" and its key wait.
  double hitAnyKeyPause = 0.3;

 private:
  // After a command the cursor stands where the command left it, asked of the device only when
  // something needs it; moveCursor and clearScreen place it without asking.
  void settleCursor();

  ConsoleDevice& device_;
  Screen screen_;
  bool cursorUnknown_ = false;
  std::uint64_t presentedRevision_ = ~std::uint64_t{0};
};

}  // namespace telvex
