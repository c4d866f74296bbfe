/*
 * Starts from absolute addressing and lets each applicable move replace it only when strictly
 * shorter, so a tie keeps the earlier candidate and an empty one drops out.
 */
#include "platform/terminal/CursorMotion.h"

#include "platform/terminal/TerminalRenderer.h"
#include "platform/terminal/Terminfo.h"

namespace telvex {

std::string cursorMotion(const Terminfo& ti, const TerminalCapabilities& caps, CursorPlace from, CursorPlace to) {
  // Places count from 1 but these parameters from 0: row 3, column 10 passes 2 and 9.
  std::string best = ti.format("cup", to.row - 1, to.column - 1);
  auto consider = [&best](std::string candidate) {
    if (!candidate.empty() && candidate.size() < best.size()) best = std::move(candidate);
  };
  if (to.row == 1 && to.column == 1) consider(caps.home);
  if (from.row <= 0 || from.column <= 0) return best;
  if (to.row == from.row) {
    consider(ti.format("hpa", to.column - 1));
    if (to.column > from.column) {
      consider(ti.format("cuf", to.column - from.column));
      if (to.column == from.column + 1) consider(caps.cuf1);
    } else {
      consider(ti.format("cub", from.column - to.column));
      if (to.column == from.column - 1) consider(caps.cub1);
      // A carriage return reaches column 1 from anywhere in the row.
      if (to.column == 1) consider(caps.cr);
    }
  } else if (to.column == from.column) {
    consider(ti.format("vpa", to.row - 1));
    if (to.row > from.row) {
      consider(ti.format("cud", to.row - from.row));
    } else {
      consider(ti.format("cuu", from.row - to.row));
    }
  }
  return best;
}

}  // namespace telvex
