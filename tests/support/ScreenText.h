// Reading the screen model in tests.
#pragma once

#include <string>

#include "console/Screen.h"

namespace telvex::testing {

// Row text of columns first..last (1-based), characters as stored.
inline std::string rowText(const Screen& screen, int row, int first = 1, int last = kColumns) {
  std::string text;
  for (int c = first; c <= last; ++c) text += static_cast<char>(screen.cell(row, c).ch);
  return text;
}

// Row text with trailing blanks removed.
inline std::string trimmedRow(const Screen& screen, int row) {
  std::string text = rowText(screen, row);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace telvex::testing
