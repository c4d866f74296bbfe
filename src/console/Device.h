// The narrow interface between the Console and what it runs on: a real terminal
// (platform/terminal) or memory (the tests' MemoryDevice).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/Screen.h"

namespace telvex {

// One event taken from the keyboard.
struct KeyEvent {
  enum class Kind {
    None,        // nothing waiting
    Key,         // text holds a key text of one or two characters
    Dropped,     // a key that gives no key text (an unknown sequence, Alt+9, ...)
    Unmappable,  // a typed character that has no PC code (a euro sign, an emoji, ...)
    Break,       // Ctrl+Break (SIGINT on a terminal)
    Ended,       // redirected standard input has ended
    Suspend,     // the terminal's suspend key, typed (the device stops the program on it)
  };
  Kind kind = Kind::None;
  std::string text;
  // 0 for a typed key; for a character of pasted text the number of its paste (each paste one
  // of its own).
  std::uint32_t paste = 0;
};

struct CursorPosition {
  int row;
  int column;
};

class ConsoleDevice {
 public:
  virtual ~ConsoleDevice() = default;

  // Bring what the terminal shows in line with the model (cells, cursor, its visibility).
  virtual void present(const Screen& screen) = 0;
  // Whether the next present draws even an unchanged model (the terminal was resized, or the
  // program continued after a stop). Taken note of by pollKey, which itself never draws.
  virtual bool frameOwed() const = 0;
  virtual void bell() = 0;

  // Take the oldest waiting key event, or None when nothing is waiting; never blocks. With
  // redirected standard input each byte that has arrived is a key.
  virtual KeyEvent pollKey() = 0;
  // Block in the OS until pollKey may have something (input, a signal, a key timeout).
  virtual void waitForInput() = 0;
  // Drop every key that is already waiting.
  virtual void discardTypeahead() = 0;

  // Whether standard input / standard output are the console.
  virtual bool inputIsConsole() const = 0;
  virtual bool outputIsConsole() const = 0;
  // Bytes for standard output when it is not the console.
  virtual void writeStandardOutput(std::string_view bytes) = 0;

  // Hand the terminal to a command (shell modes, cursor shown at the model's position) and
  // take it back afterwards.
  virtual void handOver(const Screen& screen) = 0;
  virtual void takeBack() = 0;
  // Where the terminal's cursor stands now, asked of the terminal (after a command, before
  // anything is drawn); nullopt when it cannot tell.
  virtual std::optional<CursorPosition> cursorPosition() = 0;
  // After a command: draws the model where it changed and leaves the terminal's cursor where the
  // command left it, without asking where that is (a terminal that cannot come back to that
  // place gets nothing drawn).
  virtual void presentAtCommandCursor(const Screen& screen) = 0;

  // Gives the terminal back for good: modes restored, attributes reset, cursor shown in its start
  // shape. Safe to call more than once.
  virtual void giveBack() = 0;
};

}  // namespace telvex
