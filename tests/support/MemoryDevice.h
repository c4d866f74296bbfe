// A console device in memory: scripted key events in, a record of what the Console asked for out.
// Used by the tests; the screen itself is the Console's model.
#pragma once

#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include "console/Device.h"

namespace telvex {

// Raised when a key wait finds the script empty, so that a test never hangs.
struct ScriptExhausted : std::runtime_error {
  ScriptExhausted() : std::runtime_error("no more scripted keys") {}
};

class MemoryDevice : public ConsoleDevice {
 public:
  // Pushed events come one at a time, each typed while the program waits for input (after a poll
  // that found nothing). Queued ones are waiting already, typed ahead of the polls.
  // Key texts: one character, or "\0" + extended code (see keys::extendedKey).
  void pushKey(std::string keyText);
  void pushKeys(std::initializer_list<std::string> keyTexts);
  void pushText(std::string_view characters);  // one key a character
  void pushEvent(KeyEvent event);
  void pushBreak() { pushEvent({KeyEvent::Kind::Break, {}}); }
  void pushEnd() { pushEvent({KeyEvent::Kind::Ended, {}}); }
  void pushUnmappable() { pushEvent({KeyEvent::Kind::Unmappable, {}}); }  // a character with no PC code
  void queueKey(std::string keyText);

  void present(const Screen& screen) override;
  void bell() override { ++bells; }
  KeyEvent pollKey() override;
  void waitForInput() override;
  void discardTypeahead() override;
  bool inputIsConsole() const override { return inputConsole; }
  bool outputIsConsole() const override { return outputConsole; }
  void writeStandardOutput(std::string_view bytes) override { standardOutput.append(bytes); }
  void handOver(const Screen& screen) override;
  void takeBack() override { ++resumes; }
  std::optional<CursorPosition> cursorPosition() override {
    ++cursorQueries;
    return resumePosition;
  }
  void presentAtCommandCursor(const Screen& screen) override {
    ++presentsAtCommandCursor;
    present(screen);
  }
  bool frameOwed() const override { return false; }
  void giveBack() override { ++restores; }

  bool inputConsole = true;
  bool outputConsole = true;
  int bells = 0;
  int discards = 0;
  int suspends = 0;
  int resumes = 0;
  int cursorQueries = 0;
  int restores = 0;
  int presents = 0;
  int presentsAtCommandCursor = 0;
  std::string standardOutput;
  std::optional<CursorPosition> resumePosition;  // what cursorPosition reports
  Screen lastPresented;                          // the screen as the latest present showed it
  Screen atSuspend;

 private:
  struct Scripted {
    KeyEvent event;
    bool waiting;  // typed already; otherwise it is typed at the next wait
  };
  std::deque<Scripted> events_;
};

}  // namespace telvex
