#include "dialogs/LineInput.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "console/Console.h"
#include "console/ControlCodes.h"
#include "console/KeyCodes.h"
#include "rules/Errors.h"
#include "rules/TextValue.h"

namespace telvex {
namespace {

// What a key does to the line.
enum class Action {
  Type,       // the key's character is typed
  Enter,      // ends the editing
  EraseLine,  // Esc, Ctrl+U
  Backspace,
  Delete,
  Left,
  Right,
  Home,
  End,
  EraseToEnd,  // Ctrl+End, Ctrl+E
  WordRight,   // Ctrl+Right, Ctrl+F
  WordLeft,    // Ctrl+Left, Ctrl+B
  Tab,
  ToggleInsert,  // Insert, Ctrl+R
  Break,         // Ctrl+C
  InsertOff,     // Ctrl+J, Ctrl+T: nothing but the insert flag off
  Ignore,        // function keys, a LF from redirected input
  Refuse,        // the console bell
};

Action actionOfCode(std::uint8_t code, bool fromConsole) {
  using keys::ctrl;
  if (code >= 32) return Action::Type;
  switch (code) {
    // clang-format off
    case ctrl('A'): case ctrl('D'): case ctrl('O'): case ctrl('P'): case ctrl('Q'): case ctrl('S'):
    case ctrl('V'): case ctrl('W'): case ctrl('X'): case ctrl('Y'): case ctrl('Z'):
      return Action::Type;
    // clang-format on
    case keys::kCtrlB: return Action::WordLeft;
    case keys::kCtrlC: return Action::Break;
    case keys::kCtrlE: return Action::EraseToEnd;
    case keys::kCtrlF: return Action::WordRight;
    case keys::kBackspace: return Action::Backspace;
    case keys::kTab: return Action::Tab;
    case keys::kCtrlJ: return fromConsole ? Action::InsertOff : Action::Ignore;
    case keys::kCtrlK: return Action::Home;
    case keys::kEnter: return Action::Enter;
    case keys::kCtrlN: return Action::End;
    case keys::kCtrlR: return Action::ToggleInsert;
    case keys::kCtrlT: return Action::InsertOff;
    case keys::kCtrlU: return Action::EraseLine;
    case keys::kEscape: return Action::EraseLine;
    case keys::kCtrlBackslash: return Action::Right;
    case keys::kCtrlRightBracket: return Action::Left;
    default: return Action::Refuse;  // 0 and Ctrl+G, Ctrl+L, Ctrl+^, Ctrl+_
  }
}

// F1 to F12 without Shift, Ctrl or Alt (with one they are refused like other extended keys).
bool isFunctionKey(std::uint8_t code) {
  return (code >= keys::kF1 && code <= keys::kF10) || code == keys::kF11 || code == keys::kF12;
}

Action actionOfExtended(std::uint8_t code) {
  switch (code) {
    case keys::kHome: return Action::Home;
    case keys::kLeft: return Action::Left;
    case keys::kRight: return Action::Right;
    case keys::kEnd: return Action::End;
    case keys::kInsert: return Action::ToggleInsert;
    case keys::kDelete: return Action::Delete;
    case keys::kCtrlLeft: return Action::WordLeft;
    case keys::kCtrlRight: return Action::WordRight;
    case keys::kCtrlEnd: return Action::EraseToEnd;
    default: return isFunctionKey(code) ? Action::Ignore : Action::Refuse;
  }
}

Action actionOf(const std::string& key, bool fromConsole) {
  if (key.size() == 1) return actionOfCode(static_cast<std::uint8_t>(key[0]), fromConsole);
  if (key.size() == 2 && key[0] == '\0') return actionOfExtended(static_cast<std::uint8_t>(key[1]));
  return Action::Refuse;
}

bool onlyBlanksFrom(const std::string& line, std::size_t from) {
  return std::all_of(line.begin() + static_cast<std::ptrdiff_t>(std::min(from, line.size())), line.end(),
                     [](char c) { return c == ' '; });
}

// The value a line gives, when nothing but blanks follows it.
std::optional<std::string> lineValue(const std::string& line) {
  std::size_t end = 0;
  std::string value = textValue(line, &end);
  if (!onlyBlanksFrom(line, end)) return std::nullopt;
  return value;
}

bool isWordCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// One line being edited: the text, the editing cursor, the insert flag, and where it stands on
// the screen. The line starts at the anchor (the cell after the prompt) and runs on like written
// text; rows_ holds the screen row of each of its rows, the anchor's row first.
class LineEditor {
 public:
  LineEditor(Console& console, std::string_view refused, const ValueCheck* acceptable)
      : console_(console),
        fromConsole_(console.inputIsConsole()),
        refused_(refused),
        acceptable_(acceptable) {}

  // Prompt, edit until Enter, line end from the editing cursor's row. Returns the line.
  std::string run() {
    console_.writeUnfitted("? ");
    anchorColumn_ = console_.cursorColumn();
    firstRowLength_ = static_cast<std::size_t>(kColumns + 1 - anchorColumn_);
    rows_.assign(1, console_.cursorRow());
    show();
    for (;;) {
      const KeyEvent event = console_.nextEvent();
      if (event.kind == KeyEvent::Kind::Ended) {
        console_.hideCursor();
        raiseError(kInputPastEndOfFile);
      }
      if (event.paste != 0) {
        paste(event);
        show();
        continue;
      }
      // A typed character with no PC code is refused like a key the editor does not take.
      Action action = event.kind == KeyEvent::Kind::Break        ? Action::Break
                      : event.kind == KeyEvent::Kind::Unmappable ? Action::Refuse
                                                                 : actionOf(event.text, fromConsole_);
      if (action == Action::Type && refused_.find(event.text[0]) != std::string_view::npos) action = Action::Refuse;
      if (action == Action::Break) breakStop();
      if (action == Action::Enter && !refusedValue()) break;
      if (action == Action::Enter) action = Action::Refuse;
      perform(action, event.text);
      show();
    }
    console_.lineEnd();
    console_.hideCursor();
    return line_;
  }

 private:
  struct Place {
    int row;
    int column;
  };

  // A line whose value would be taken but which the check refuses.
  bool refusedValue() const {
    if (acceptable_ == nullptr) return false;
    const std::optional<std::string> value = lineValue(line_);
    return value && !(*acceptable_)(*value);
  }

  void perform(Action action, const std::string& key) {
    const std::size_t length = line_.size();
    switch (action) {
      case Action::Type: type(key[0], 1); break;
      case Action::EraseLine:
        line_.clear();
        cursor_ = 0;
        insert_ = false;
        break;
      case Action::Backspace:
        if (cursor_ > 0) line_.erase(--cursor_, 1);
        else if (length > 0) line_.erase(0, 1);
        break;
      case Action::Delete:
        if (cursor_ < length) line_.erase(cursor_, 1);
        break;
      case Action::Left:
        if (cursor_ > 0) --cursor_;
        insert_ = false;
        break;
      case Action::Right:
        if (cursor_ < length) ++cursor_;
        else if (!type(' ', 1)) break;  // refused at the limit: nothing changes
        insert_ = false;
        break;
      case Action::Home:
        cursor_ = 0;
        insert_ = false;
        break;
      case Action::End:
        cursor_ = length;
        insert_ = false;
        break;
      case Action::EraseToEnd:
        line_.erase(cursor_);
        insert_ = false;
        break;
      case Action::WordRight:
        while (cursor_ < length && isWordCharacter(line_[cursor_])) ++cursor_;
        while (cursor_ < length && !isWordCharacter(line_[cursor_])) ++cursor_;
        insert_ = false;
        break;
      case Action::WordLeft:
        while (cursor_ > 0 && !isWordCharacter(line_[cursor_ - 1])) --cursor_;
        while (cursor_ > 0 && isWordCharacter(line_[cursor_ - 1])) --cursor_;
        insert_ = false;
        break;
      case Action::Tab: type(' ', blanksToTabStop()); break;
      case Action::ToggleInsert: insert_ = !insert_; break;
      case Action::InsertOff: insert_ = false; break;
      case Action::Ignore: break;
      case Action::Refuse: console_.bell(); break;
      case Action::Enter:
      case Action::Break: break;  // handled by the caller
    }
  }

  // A character of pasted text is typed as text (a tab as its blanks, a line end as one blank
  // that separates, so that pasted lines become a list); other controls and extended keys in
  // it do nothing. What cannot be typed (past the limit, no PC code, a character the form
  // refuses) rings the bell once for the whole paste.
  void paste(const KeyEvent& event) {
    bool typed = event.kind != KeyEvent::Kind::Unmappable;
    if (event.kind == KeyEvent::Kind::Key && event.text.size() == 1) {
      const char c = event.text[0];
      if (c == keys::kTab) typed = type(' ', blanksToTabStop(), false);
      else if (c == keys::kEnter || c == keys::kCtrlJ) separate();
      else if (static_cast<std::uint8_t>(c) < 32) typed = true;  // nothing
      else if (refused_.find(c) != std::string_view::npos) typed = false;
      else typed = type(c, 1, false);
    }
    if (!typed && event.paste != belledPaste_) {
      belledPaste_ = event.paste;
      console_.bell();
    }
  }

  // A blank typed unless the editing cursor is at the start of the line or after a blank. At the
  // limit it is left out without the bell: it would only separate what cannot be typed anyway.
  void separate() {
    if (cursor_ > 0 && line_[cursor_ - 1] != ' ') type(' ', 1, false);
  }

  // A tab's blanks: from the editing cursor to the next tab stop of the line.
  std::size_t blanksToTabStop() const {
    constexpr auto width = static_cast<std::size_t>(controls::kTabWidth);
    return width - cursor_ % width;
  }

  // Types count copies of c at the editing cursor; a line that would grow beyond the limit
  // refuses all of them, with the bell when ring is set.
  bool type(char c, std::size_t count, bool ring = true) {
    const std::size_t grown = insert_ ? line_.size() + count : std::max(line_.size(), cursor_ + count);
    if (grown > kMaxLineLength) {
      if (ring) console_.bell();
      return false;
    }
    if (insert_) line_.insert(cursor_, count, c);
    else line_.replace(cursor_, std::min(count, line_.size() - cursor_), count, c);
    cursor_ += count;
    return true;
  }

  // Ctrl+C or Ctrl+Break: "*Break*" after the line, the key wait, the end of the program.
  [[noreturn]] void breakStop() {
    cursor_ = line_.size();
    placeCursor();
    console_.discardTypeahead();
    console_.hideCursor();
    console_.writeStandardOutput("*Break*");
    console_.hitAnyKeyStep();
    console_.endProgram();
  }

  // Redraws the cells that changed since the last call, blanks those the line no longer
  // reaches, and puts the Console cursor on the editing cursor.
  void show() {
    const std::size_t extent = std::max(line_.size(), shown_.size());
    for (std::size_t p = 0; p < extent; ++p) {
      if (p >= line_.size()) draw(p, ' ');
      else if (p >= shown_.size() || shown_[p] != line_[p]) draw(p, line_[p]);
    }
    shown_ = line_;
    placeCursor();
  }

  void placeCursor() {
    Place place{rows_[0], anchorColumn_};
    if (cursor_ < line_.size()) {
      place = cellOf(cursor_);
    } else if (cursor_ > 0) {
      // After the last character, as after written text: column 81 once a row is full.
      place = cellOf(cursor_ - 1);
      ++place.column;
    }
    console_.placeCursor(place.row, place.column);
    console_.showCursor(insert_ ? CursorShape::HalfBlock : CursorShape::Underline);
  }

  void draw(std::size_t position, char c) {
    const Place place = cellOf(position);
    if (place.row < 1) return;  // scrolled off the top
    console_.putCharacter(place.row, place.column, static_cast<std::uint8_t>(c));
  }

  // The screen cell of a position in the line; reaching a new row may scroll the text area.
  Place cellOf(std::size_t position) {
    if (position < firstRowLength_) return {rows_[0], anchorColumn_ + static_cast<int>(position)};
    const std::size_t rest = position - firstRowLength_;
    const std::size_t row = 1 + rest / kColumns;
    while (rows_.size() <= row) addRow();
    return {rows_[row], static_cast<int>(rest % kColumns) + 1};
  }

  // The next row of the line, as a line end from its last row would give it.
  void addRow() {
    const int last = rows_.back();
    if (last < kTextRows) {
      rows_.push_back(last + 1);
      return;
    }
    console_.placeCursor(kTextRows, 1);
    console_.lineEnd();  // scrolls the text area
    for (int& r : rows_)
      if (r <= kTextRows) --r;
    rows_.push_back(kTextRows);
  }

  Console& console_;
  const bool fromConsole_;
  const std::string_view refused_;
  const ValueCheck* acceptable_;
  std::string line_;
  std::string shown_;
  std::size_t cursor_ = 0;
  bool insert_ = false;
  std::uint32_t belledPaste_ = 0;  // the paste that has rung the bell
  int anchorColumn_ = 1;
  std::size_t firstRowLength_ = 0;
  std::vector<int> rows_;
};

std::string readLine(Console& console, const ValueStore& store, std::string_view refused,
                     const ValueCheck* acceptable) {
  for (;;) {
    const std::string line = LineEditor(console, refused, acceptable).run();
    try {
      if (const std::optional<std::string> value = lineValue(line)) return store(*value);
    } catch (const std::bad_alloc&) {
      console.lineEnd();
      console.writeText("Out of string space");
    } catch (const RuntimeError& error) {
      if (error.number() != kOutOfStringSpace) throw;
      console.lineEnd();
      console.writeText("Out of string space");
    }
    console.lineEnd();
    console.writeText("Redo from start");
    console.lineEnd();
  }
}

std::string copy(std::string_view value) { return std::string(value); }

}  // namespace

std::string readLine(Console& console, std::string_view refused) { return readLine(console, copy, refused, nullptr); }

std::string readLine(Console& console, std::string_view refused, const ValueCheck& acceptable) {
  return readLine(console, copy, refused, &acceptable);
}

std::string readLine(Console& console, const ValueStore& store, std::string_view refused) {
  return readLine(console, store, refused, nullptr);
}

}  // namespace telvex
