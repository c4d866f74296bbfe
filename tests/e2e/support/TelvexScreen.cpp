#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {

PtyOptions telvexIn(const TempDir& dir, int rows, int cols) {
  PtyOptions options;
  options.argv = {TELVEX_BINARY};
  options.workingDirectory = dir.path();
  options.rows = rows;
  options.cols = cols;
  return options;
}

std::string at(int column, const std::string& text) { return std::string(column - 1, ' ') + text; }

bool textIn(const PtySession& s, int row, int column, const std::string& text, int fg, int bg) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Cell c = s.cell(row, column + static_cast<int>(i));
    if (c.text != std::string(1, text[i]) || c.bg != bg) return false;
    if (text[i] != ' ' && c.fg != fg) return false;
  }
  return true;
}

bool itemInColours(const PtySession& s, const MenuItem& item, int fg, int bg) {
  return textIn(s, item.row, item.column, item.text, fg, bg);
}

bool menuWithHighlight(const PtySession& s, int highlighted) {
  for (int i = 1; i <= 6; ++i) {
    const bool on = i == highlighted;
    if (!itemInColours(s, kMainItems[i - 1], on ? kHighlightFg : kNormalFg, on ? kHighlightBg : kNormalBg))
      return false;
  }
  return true;
}

bool waitForHighlight(PtySession& s, int highlighted) {
  return s.waitFor([&] { return menuWithHighlight(s, highlighted); }, kWait);
}

std::string reportPattern(const std::string& message) {
  return message + " in line No line number in module TELVEX   at address [0-9A-F]{4}:[0-9A-F]{4}";
}

}  // namespace telvex::e2e
