// The renderer's choice of cursor motion: of the moves an entry offers, the shortest that takes
// the cursor from one place to another. Pure: places and capabilities in, bytes out.
#pragma once

#include <string>

namespace telvex {

class Terminfo;
struct TerminalCapabilities;

// A place on the terminal, 1-based; a row or column of 0 is not known.
struct CursorPlace {
  int row = 0;
  int column = 0;
};

// The shortest sequence that moves the cursor from `from` to `to` (known): cup, or where it is
// shorter home, a move along the row (hpa, cuf, cub, cuf1, cub1, cr) or along the column (vpa,
// cud, cuu). From an unknown place only cup and home, which need no start.
std::string cursorMotion(const Terminfo& ti, const TerminalCapabilities& caps, CursorPlace from, CursorPlace to);

}  // namespace telvex
