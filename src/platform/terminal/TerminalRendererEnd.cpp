// The renderer's bytes around a command and at the end: the hand-over, the drawing at the
// command's cursor, the giving back at the end and what a fatal signal sends.
#include <algorithm>
#include <string>

#include "platform/terminal/TerminalRenderer.h"
#include "platform/terminal/Terminfo.h"

namespace telvex {

std::string TerminalRenderer::handOver() {
  std::string out;
  resetAttributes(out);
  if (!tooSmall()) placeCursor(out);
  if (shapeChanged_) out += shapeBack();
  out += caps_.cnorm;
  forgetTerminalState();
  return out;
}

std::string TerminalRenderer::renderAtCommandCursor() {
  atCommandCursor_ = true;
  std::string out;
  if (tooSmall() || !keepsCursor()) return out;
  drawCells(out);
  if (out.empty()) return out;
  out = caps_.sc + out + caps_.rc;
  forgetTerminalState();  // rc put back the command's cursor and attributes
  cursorState_ = CursorState::Hidden;
  return out;
}

std::string TerminalRenderer::giveBack(bool placeAtModel) {
  std::string out;
  resetAttributes(out);
  if (shapeChanged_) out += shapeBack();
  if (placeAtModel && notice_.shown) {
    out += plainErase();
  } else if (placeAtModel && atCommandCursor_) {
    out += rowOfItsOwn();
  } else if (placeAtModel && haveModel_ && !tooSmall()) {
    placeCursor(out);
    if (modelCursor_.column != 1) out += (caps_.cr.empty() ? "\r" : caps_.cr) + "\n";
  }
  out += caps_.cnorm;
  return out;
}

std::string TerminalRenderer::emergencyBytes(bool commandHasTerminal) const {
  std::string out = caps_.normal;
  if (shapeChanged_) out += shapeBack();
  if (commandHasTerminal) out += rowOfItsOwn();
  else if (notice_.shown) out += plainErase();
  else out += belowModel();
  return out + caps_.cnorm;
}

std::string TerminalRenderer::belowModel() const {
  if (rows_ > kRows) return ti_.format("cup", kRows, 0);
  const std::string scroll = ti_.get("ind");
  return ti_.format("cup", rows_ - 1, 0) + (scroll.empty() ? "\n" : scroll);
}

std::string TerminalRenderer::shapeBack() const { return caps_.ss ? ti_.format("Ss", 0) : ti_.get("Se"); }

std::string TerminalRenderer::plainErase() const {
  if (!caps_.clear.empty()) return caps_.clear;
  return (caps_.home.empty() ? ti_.format("cup", 0, 0) : caps_.home) + caps_.ed;
}

std::string TerminalRenderer::rowOfItsOwn() const {
  const std::string cr = caps_.cr.empty() ? "\r" : caps_.cr;
  if (!caps_.am) return cr + "\n";  // no wrap to tell the column by: a line end, blank row or not
  // From column 1 the blanks end at the margin without leaving the row (with xenl the cursor
  // waits there); from any other column they wrap onto the next row.
  const int blanks = caps_.xenl ? cols_ : cols_ - 1;
  return std::string(static_cast<std::size_t>(std::max(blanks, 1)), ' ') + cr;
}

}  // namespace telvex
