/*
 * Prepares a directory and options for running the program, and judges its screen by comparing
 * cells with the expected texts and colours. The menu checks all rest on textIn and look only at
 * the screen as it stands; waitForHighlight is the one that pumps output while it checks.
 */
#include "e2e/support/TelvexScreen.h"

#include <sys/stat.h>

namespace telvex::e2e {

PtyOptions telvexIn(const TemporaryDirectory& dir, int rows, int cols) {
  PtyOptions options;
  options.argv = {TELVEX_BINARY};
  options.workingDirectory = dir.path();
  options.rows = rows;
  options.cols = cols;
  return options;
}

void standInTelvaro(const TemporaryDirectory& dir, const std::string& body) {
  ::mkdir(dir.path("bin").c_str(), 0755);
  dir.write("bin/telvaro", "#!/bin/sh\n" + body);
  ::chmod(dir.path("bin/telvaro").c_str(), 0755);
  dir.write("TELVEX.DAT", " 11 \r\n 0 \r\n./\r\n" + dir.path("bin").string() + "/\r\n");
  dir.write("alsa.conf", "pcm.!default { type null }\n");
}

// Column 26 gives 25 blanks before the text; `column` must be at least 1.
std::string at(int column, const std::string& text) { return std::string(column - 1, ' ') + text; }

// Takes one cell per byte, so `text` must be ASCII.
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

// All six items must match, so a second highlighted item fails the check, and `highlighted` 0 asks
// for a menu with none.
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

// Rows 1 and 2 are compared whole, so anything else on them fails.
bool firstMenuShown(const PtySession& s, int highlighted) {
  return s.rowText(1) == at(26, kTitle) && s.rowText(2) == at(26, std::string(29, '-')) &&
         menuWithHighlight(s, highlighted);
}

bool isReport(std::string_view text, std::string_view message, std::string_view around) {
  const std::string head =
      std::string(around) + std::string(message) + " in line No line number in module TELVEX   at address ";
  if (!text.starts_with(head) || !text.ends_with(around)) return false;
  const std::string_view location = text.substr(head.size(), text.size() - head.size() - around.size());
  // Nine characters with the colon fifth, as in 0A1B:00FF.
  if (location.size() != 9 || location[4] != ':') return false;
  for (std::size_t i = 0; i < location.size(); ++i) {
    const char c = location[i];
    if (i != 4 && !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  // The search goes on behind the inserted text, so `to` may contain `from`: "a" to "aa" turns
  // "aba" into "aabaa".
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

}  // namespace telvex::e2e
