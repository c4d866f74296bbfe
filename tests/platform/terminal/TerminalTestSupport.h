// What the terminal device's and the renderer's tests share: xterm-256color's sequences, a
// readable form of bytes, and a libvterm terminal to compare with the model.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/Charset.h"
#include "console/Screen.h"
#include "e2e/support/VirtualTerminal.h"
#include "support/AnsiColours.h"

namespace telvex::terminal_test {

// Sequences of xterm-256color, as its terminfo entry gives them.
inline const std::string kCivis = "\x1b[?25l";
inline const std::string kCnorm = "\x1b[?12l\x1b[?25h";
inline const std::string kSgr0 = "\x1b(B\x1b[m";
inline const std::string kClear = "\x1b[H\x1b[2J";
inline const std::string kAltScreen = "\x1b[?1049h";
inline const std::string kKeypadMode = "\x1b[?1h";

// xterm's cursor address of a 1-based cell.
inline std::string cup(int row, int column) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

// The bytes with escape and control characters spelt out, for comparisons and messages.
inline std::string printable(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b == 0x1b) out += "\\e";
    else if (b < 32 || b == 127) out += "^" + std::string(1, static_cast<char>(b ^ 0x40));
    else out += static_cast<char>(b);
  }
  return out;
}

using e2e::VirtualTerminal;

// The terminal of an entry: xterm and linux wrap late and erase in the current background; ansi
// wraps at once and erases in its own colours.
inline VirtualTerminal terminalFor(int rows, int cols, bool lateWrap, bool backgroundErase) {
  return VirtualTerminal(rows, cols, e2e::TerminalBehaviour{lateWrap, backgroundErase});
}

// What the terminal did not understand, less the linux console's cursor size (CSI ?n c).
inline std::vector<std::string> unknownSequences(const VirtualTerminal& term) {
  std::vector<std::string> out;
  for (const std::string& s : term.unrecognised())
    if (!(s.size() > 5 && s.compare(0, 5, "CSI ?") == 0 && s.back() == 'c')) out.push_back(s);
  return out;
}

// A cleared screen in these colours (text, background) with `words` written from row, column; the
// cursor after them.
inline Screen screenWith(std::string_view words, int row = 1, int column = 1, int text = 7, int background = 0) {
  Screen screen;
  screen.setColours(text, background);
  screen.clear();
  screen.setCursor(row, column);
  screen.writeText(words);
  return screen;
}

// A model row's glyphs as a terminal's rowText gives them (trailing blanks dropped).
inline std::string screenRowText(const Screen& screen, int row) {
  std::string text;
  for (int c = 1; c <= kColumns; ++c) text += static_cast<char>(screen.cell(row, c).ch);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// A code point as UTF-8.
inline std::string utf8Of(char32_t cp) {
  std::string out;
  appendUtf8(out, cp);
  return out;
}

// Codes that show as a blank.
inline bool blankCode(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }

// The first cell where the terminal does not show the model, or "".
inline std::string firstDifference(const VirtualTerminal& term, const Screen& screen, bool skipCorner = false) {
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kColumns; ++c) {
      if (skipCorner && r == kRows && c == kColumns) continue;
      const Cell& m = screen.cell(r, c);
      const e2e::Cell t = term.cell(r, c);
      const std::string where = "cell " + std::to_string(r) + "," + std::to_string(c) + ": ";
      if (t.bg != testing::backgroundIndex(m.bg)) return where + "background " + std::to_string(t.bg);
      if (blankCode(m.ch)) {
        if (t.text != " " && t.text != utf8Of(U'\u00A0')) return where + "not blank";
        continue;
      }
      if (t.text != utf8Of(cp437ToUnicode(m.ch))) return where + "glyph " + t.text + " for " + std::to_string(m.ch);
      const int fg = t.fg >= 0 && t.fg < 8 && t.bold ? t.fg + 8 : t.fg;
      if (fg != testing::textIndex(m.fg)) return where + "text colour " + std::to_string(t.fg);
      if (t.blink != m.blink) return where + "blink";
    }
  }
  return {};
}

}  // namespace telvex::terminal_test
