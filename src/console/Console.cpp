#include "console/Console.h"

#include <chrono>
#include <thread>

#include "console/ControlCodes.h"
#include "rules/Rounding.h"

namespace telvex {

Console::Console(ConsoleDevice& device) : device_(device) {
  screen_.onBell = [this] { device_.bell(); };
}

void Console::clearScreen() {
  cursorUnknown_ = false;
  screen_.clear();
}

void Console::moveCursor(double row, double column) {
  const int r = toWhole(row);
  const int c = toWhole(column);
  if (r < 1 || r > kRows || c < 1 || c > kColumns) raiseError(kIllegalFunctionCall);
  cursorUnknown_ = false;
  screen_.setCursor(r, c);
}

void Console::setColours(double text, double background) {
  const int t = toWhole(text);
  const int b = toWhole(background);
  if (t < 0 || t > kMaxTextNumber || b < 0 || b > kMaxBackgroundNumber) raiseError(kIllegalFunctionCall);
  screen_.setColours(t, b);
}

void Console::writeText(std::string_view text) {
  settleCursor();
  screen_.writeText(text);
}

void Console::writeLine(std::string_view text) {
  settleCursor();
  screen_.writeLine(text);
}

int Console::cursorRow() {
  settleCursor();
  return screen_.row();
}

int Console::cursorColumn() {
  settleCursor();
  return screen_.column();
}

void Console::placeCursor(int row, int column) {
  cursorUnknown_ = false;
  screen_.setCursor(row, column);
}

void Console::writeUnfitted(std::string_view text) {
  settleCursor();
  screen_.writeText(text, false);
}

void Console::putCharacter(int row, int column, std::uint8_t ch) {
  Cell cell = screen_.blankCell();
  cell.ch = ch;
  screen_.setCell(row, column, cell);
}

void Console::lineEnd() {
  settleCursor();
  screen_.lineEnd();
}

void Console::showCursor(CursorShape shape) { screen_.setCursorVisible(true, shape); }

void Console::hideCursor() { screen_.setCursorVisible(false); }

void Console::settleCursor() {
  if (!cursorUnknown_) return;
  cursorUnknown_ = false;
  if (auto position = device_.cursorPosition()) screen_.setCursor(position->row, position->column);
}

void Console::bell() { device_.bell(); }

void Console::present() {
  if (screen_.revision() == presentedRevision_ && !device_.frameOwed()) return;
  settleCursor();  // before anything is drawn over what the command left
  device_.present(screen_);
  presentedRevision_ = screen_.revision();
}

// Keys already waiting are taken without drawing: the dialogs apply them all, and the screen
// is drawn once, when no key is waiting.
std::string Console::pollKey() {
  for (;;) {
    KeyEvent event = device_.pollKey();
    switch (event.kind) {
      case KeyEvent::Kind::Key:
        if (event.paste != 0) continue;  // pasted text is no key here
        return event.text;
      case KeyEvent::Kind::Break: continue;  // Ctrl+Break gives no key text; the same poll goes on
      case KeyEvent::Kind::Ended: endProgram();
      case KeyEvent::Kind::None:
      case KeyEvent::Kind::Dropped:
      case KeyEvent::Kind::Unmappable:
      case KeyEvent::Kind::Suspend:
        present();  // the caller may wait next
        return {};
    }
  }
}

std::string Console::nextKey() {
  for (;;) {
    std::string key = pollKey();
    if (!key.empty()) return key;
    device_.waitForInput();
  }
}

KeyEvent Console::nextEvent() {
  for (;;) {
    KeyEvent event = device_.pollKey();
    switch (event.kind) {
      case KeyEvent::Kind::Key:
      case KeyEvent::Kind::Unmappable:
      case KeyEvent::Kind::Break:
      case KeyEvent::Kind::Ended: return event;
      case KeyEvent::Kind::None:
        present();
        device_.waitForInput();
        break;
      case KeyEvent::Kind::Dropped:
      case KeyEvent::Kind::Suspend: break;
    }
  }
}

void Console::discardTypeahead() { device_.discardTypeahead(); }

bool Console::inputIsConsole() const { return device_.inputIsConsole(); }

void Console::writeStandardOutput(std::string_view bytes) {
  if (!device_.outputIsConsole()) {
    device_.writeStandardOutput(bytes);
    return;
  }
  settleCursor();
  for (char c : bytes) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == controls::kCarriageReturn) screen_.setCursor(screen_.row(), 1);
    else if (b == controls::kLineFeed) screen_.lineEnd();
    else screen_.putPrintable(b);
  }
  present();
}

void Console::hitAnyKeyStep() {
  if (!device_.inputIsConsole() || !device_.outputIsConsole()) return;
  writeStandardOutput("\r\n");
  writeStandardOutput("Hit any key to return to system");
  if (hitAnyKeyPause > 0) std::this_thread::sleep_for(std::chrono::duration<double>(hitAnyKeyPause));
  device_.discardTypeahead();
  for (;;) {
    KeyEvent event = nextEvent();
    // Any typed key, or the end of redirected input; a paste is no key press.
    if (event.kind != KeyEvent::Kind::Break && event.paste == 0) break;
  }
  writeStandardOutput("\r\n");
}

void Console::handOver() {
  present();
  device_.handOver(screen_);
}

void Console::takeBack() {
  device_.takeBack();
  cursorUnknown_ = true;
  presentedRevision_ = screen_.revision();
}

void Console::endProgram() {
  if (silenceTone) silenceTone();
  // The end step: row 25 blanked in the current colours; the rest of the screen stays, and the
  // cursor is left where a command left it, asked of the terminal only when it cannot keep it.
  const Cell blank = screen_.blankCell();
  for (int c = 1; c <= kColumns; ++c) screen_.setCell(kRows, c, blank);
  screen_.setCursorVisible(false);
  if (cursorUnknown_) device_.presentAtCommandCursor(screen_);
  else present();
  device_.giveBack();
  throw ProgramEnd{};
}

void Console::errorStop(int number, std::uint32_t address) {
  writeStandardOutput("\r\n" + errorReportLine(number, address) + "\r\n");
  hitAnyKeyStep();
  endProgram();
}

}  // namespace telvex
