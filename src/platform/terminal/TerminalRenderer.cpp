#include "platform/terminal/TerminalRenderer.h"

#include <algorithm>
#include <vector>

#include "console/Charset.h"
#include "platform/terminal/CursorMotion.h"
#include "platform/terminal/RendererCells.h"
#include "platform/terminal/Terminfo.h"

namespace telvex {

namespace {

// What an erase leaves on a monochrome terminal: a blank in plain attributes.
constexpr Cell kPlainBlank{' ', 7, 0, false};

// DECSCUSR-style shapes for Ss: blinking underline and blinking block, as on the PC.
constexpr int kUnderlineShape = 3;
constexpr int kBlockShape = 1;

}  // namespace

TerminalRenderer::TerminalRenderer(const Terminfo& ti, bool utf8, int rows, int cols)
    : ti_(ti), caps_(ti), utf8_(utf8), rows_(rows), cols_(cols) {
  // At start the terminal shows whatever was there: believe it matches the blank model and
  // draw only what changes.
  front_.fill(Cell{});
  stale_.fill(true);
}

void TerminalRenderer::setModel(const Screen& screen) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) model_[cellIndex(r, c)] = screen.cell(r, c);
  modelCursor_.row = screen.row();
  modelCursor_.column = screen.column();
  modelCursor_.visible = screen.cursorVisible();
  modelCursor_.shape = screen.cursorShape();
  haveModel_ = true;
  if (screen.clearCount() != clearCount_) {
    clearCount_ = screen.clearCount();
    clearPending_ = true;
  }
  clearBlank_ = screen.clearedWith();
}

std::string TerminalRenderer::render() {
  std::string out;
  if (tooSmall()) {
    if (!notice_.shown || notice_.rows != rows_ || notice_.cols != cols_) emitNotice(out);
    return out;
  }
  if (notice_.shown) {
    notice_.shown = false;
    clearPending_ = true;
  }
  const int park = highlightToPark();
  if (!modelCursor_.visible && park < 0 && cursorState_ != CursorState::Hidden) {
    out += caps_.civis;
    cursorState_ = CursorState::Hidden;
  }
  if (clearPending_) emitClear(out);
  drawCells(out);
  if (park >= 0) parkCursor(out, park);
  else showCursor(out);
  return out;
}

void TerminalRenderer::setSize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
}

void TerminalRenderer::redrawAll() {
  // The terminal may have moved, scrolled or cut anything, its cursor too (a terminal that shrinks
  // below its cursor's row scrolls): nothing of it is known, all is drawn afresh.
  forgetTerminalState();
  front_.fill(kUnknownCell);
  stale_.fill(false);
  clearPending_ = true;
}

std::string TerminalRenderer::takeBack() {
  // The command drew on its own: the terminal is believed to show the model only where nothing
  // changes; a row that changes is drawn whole between its changes, and row 25 is drawn again.
  forgetTerminalState();
  stale_.fill(true);
  for (int c = 1; c <= kColumns; ++c) front_[cellIndex(kRows, c)] = kUnknownCell;
  cursorState_ = CursorState::Hidden;
  return caps_.civis;
}

const TerminalRenderer::Glyph& TerminalRenderer::glyph(std::uint8_t ch) {
  Glyph& g = glyphs_[ch];
  if (g.size > 0) return g;
  std::string text;  // short enough to stay in the string itself
  if (utf8_) {
    appendUtf8(text, cp437ToUnicode(ch));
  } else if (ch >= 32 && ch <= 126) {
    text = static_cast<char>(ch);
  } else if (ch == 0 || ch == 255) {
    text = ' ';
  } else {
    text = '?';
  }
  g.size = static_cast<std::uint8_t>(text.copy(g.bytes, sizeof g.bytes));
  return g;
}

void TerminalRenderer::emitNotice(std::string& out) {
  out += caps_.civis;
  cursorState_ = CursorState::Hidden;
  resetAttributes(out);
  out += plainErase();
  const std::string text =
      "Please enlarge the terminal to at least 80x24 (now " + std::to_string(cols_) + "x" + std::to_string(rows_) + ")";
  // Word-wrapped to the width, one row a line, as far as the rows go.
  const std::size_t width = static_cast<std::size_t>(std::max(1, cols_ - 1));
  std::vector<std::string> lines;
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    while (!word.empty()) {
      const std::size_t room = line.empty() ? width : (line.size() + 1 < width ? width - line.size() - 1 : 0);
      if (word.size() <= room) {
        if (!line.empty()) line += ' ';
        line += word;
        word.clear();
      } else if (line.empty()) {
        line = word.substr(0, width);
        word.erase(0, width);
        lines.push_back(line);
        line.clear();
      } else {
        lines.push_back(line);
        line.clear();
      }
    }
  }
  if (!line.empty()) lines.push_back(line);
  for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < rows_; ++i) {
    out += ti_.format("cup", static_cast<int>(i), 0);
    out += lines[i];
  }
  front_.fill(kUnknownCell);
  stale_.fill(false);
  cursorRow_ = cursorColumn_ = 0;
  notice_.shown = true;
  notice_.rows = rows_;
  notice_.cols = cols_;
}

void TerminalRenderer::emitClear(std::string& out) {
  clearPending_ = false;
  const std::string erase = caps_.clear.empty() && caps_.ed.empty() ? std::string{} : plainErase();
  // Without bce an erase leaves the terminal's own colours, and every cell would have to be drawn
  // over them: while what the terminal shows is known, only the cells that differ are sent.
  if ((erase.empty() || (caps_.colour.any && !caps_.colour.erase)) && frontKnown()) return;
  stale_.fill(false);
  if (erase.empty()) {  // nothing to erase with: every cell is drawn
    front_.fill(kUnknownCell);
    return;
  }
  const Cell blank = clearBlank_;
  if (!caps_.colour.any) {  // erased cells are plain blanks; reversed ones are drawn afterwards
    if (!attrs_.known || attrs_.bold || attrs_.blink || attrs_.reverse) resetAttributes(out);
    out += erase;
    cursorRow_ = cursorColumn_ = 1;
    front_.fill(kPlainBlank);
    return;
  }
  if (caps_.colour.erase) setAttributes(out, blank);  // an erased cell shows the background only
  out += erase;
  cursorRow_ = cursorColumn_ = 1;
  if (caps_.colour.erase) {
    front_.fill(blank);
  } else {
    front_.fill(kUnknownCell);  // erased in the terminal's own colours, not the model's
  }
}

bool TerminalRenderer::cornerUndrawable() const {
  return caps_.am && !caps_.xenl && rows_ <= kRows && cols_ == kColumns && (caps_.rmam.empty() || caps_.smam.empty());
}

bool TerminalRenderer::frontKnown() const {
  // The rows the terminal has, less a last cell that is never drawn.
  const int cells = shownRows() * kColumns - (cornerUndrawable() ? 1 : 0);
  for (int i = 0; i < cells; ++i)
    if (stale_[i] || front_[i].bg == kUnknownCell.bg) return false;
  return true;
}

void TerminalRenderer::drawCells(std::string& out) {
  collectRuns();
  runDrawn_.assign(runs_.size(), false);
  auto draw = [&](std::size_t i) {
    const Run& run = runs_[i];
    for (int c = run.first; c <= run.last; ++c) {
      moveTo(out, run.row, c);
      writeCell(out, run.row, c);
    }
    runDrawn_[i] = true;
  };
  // Each pass draws, top to bottom, the stretches that start in the attributes current at the
  // time; when a pass finds none, the first stretch left is drawn in its own.
  std::size_t next = 0;
  while (true) {
    bool drew = false;
    for (std::size_t i = next; i < runs_.size(); ++i) {
      if (runDrawn_[i] || !attributesMatch(model_[cellIndex(runs_[i].row, runs_[i].first)])) continue;
      draw(i);
      drew = true;
    }
    while (next < runs_.size() && runDrawn_[next]) ++next;
    if (next == runs_.size()) return;
    if (!drew) draw(next);
  }
}

void TerminalRenderer::collectRuns() {
  runs_.clear();
  const bool corner = cornerUndrawable();
  for (int r = 1; r <= shownRows(); ++r) {
    int first = 0, last = 0;
    for (int c = 1; c <= kColumns; ++c) {
      if (!sameLook(model_[cellIndex(r, c)], front_[cellIndex(r, c)])) {
        if (first == 0) first = c;
        last = c;
      }
    }
    if (first == 0) continue;
    // Where something else may have drawn, the cells between changes are drawn as well, so a
    // text with blanks in it shows whole.
    for (int c = first; c <= last; ++c)
      if (stale_[cellIndex(r, c)]) front_[cellIndex(r, c)] = kUnknownCell;
    for (int c = first; c <= last; ++c) {
      bool changed = !sameLook(model_[cellIndex(r, c)], front_[cellIndex(r, c)]);
      if (corner && r == rows_ && c == kColumns) changed = false;
      if (!changed) continue;
      if (!runs_.empty() && runs_.back().row == r && runs_.back().last == c - 1) {
        runs_.back().last = c;
      } else {
        runs_.push_back(Run{r, c, c});
      }
    }
  }
}

void TerminalRenderer::writeCell(std::string& out, int row, int column) {
  const Cell& cell = model_[cellIndex(row, column)];
  setAttributes(out, cell);
  const bool corner = caps_.am && !caps_.xenl && row == rows_ && column == cols_;
  if (corner) out += caps_.rmam;  // writing the last cell must not scroll the terminal
  out += glyph(cell.ch).view();
  if (corner) out += caps_.smam;
  front_[cellIndex(row, column)] = cell;
  stale_[cellIndex(row, column)] = false;
  if (column >= cols_) {
    cursorRow_ = cursorColumn_ = 0;  // at the right margin the cursor position is the terminal's affair
  } else {
    ++cursorColumn_;
  }
}

void TerminalRenderer::moveTo(std::string& out, int row, int column) {
  if (cursorRow_ == row && cursorColumn_ == column) return;
  if (!caps_.msgr && (attrs_.bold || attrs_.blink || attrs_.reverse)) resetAttributes(out);
  std::string move = cursorMotion(ti_, caps_, {cursorRow_, cursorColumn_}, {row, column});
  // A short stretch of unchanged cells in the current colours is cheaper to write again.
  if (cursorRow_ == row && cursorColumn_ > 0 && cursorColumn_ < column) {
    std::size_t bytes = 0;
    bool fits = true;
    for (int c = cursorColumn_; c < column && fits; ++c) {
      const Cell& cell = model_[cellIndex(row, c)];
      fits = sameLook(cell, front_[cellIndex(row, c)]) && !stale_[cellIndex(row, c)] && attributesMatch(cell);
      bytes += glyph(cell.ch).size;
      if (bytes >= move.size()) fits = false;
    }
    if (fits) {
      for (int c = cursorColumn_; c < column; ++c) out += glyph(model_[cellIndex(row, c)].ch).view();
      cursorColumn_ = column;
      return;
    }
  }
  out += move;
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalRenderer::showCursor(std::string& out) {
  if (!modelCursor_.visible) return;
  moveTo(out, std::min(modelCursor_.row, shownRows()), std::min(modelCursor_.column, kColumns));
  const CursorState want = modelCursor_.shape == CursorShape::Underline ? CursorState::Underline : CursorState::HalfBlock;
  if (cursorState_ == want) return;
  if (caps_.ss) {
    out += caps_.cnorm;
    out += ti_.format("Ss", want == CursorState::Underline ? kUnderlineShape : kBlockShape);
    shapeChanged_ = true;
  } else if (want == CursorState::HalfBlock && !caps_.cvvis.empty()) {
    out += caps_.cvvis;
  } else {
    out += caps_.cnorm;
  }
  cursorState_ = want;
}

void TerminalRenderer::placeCursor(std::string& out) {
  const int row = std::min(modelCursor_.row, shownRows());
  const int column = std::min(modelCursor_.column, kColumns);
  if (cursorRow_ == row && cursorColumn_ == column) return;
  out += cursorMotion(ti_, caps_, {cursorRow_, cursorColumn_}, {row, column});
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalRenderer::forgetTerminalState() {
  cursorRow_ = cursorColumn_ = 0;
  attrs_.known = false;
  attrs_.fg = attrs_.bg = -1;
  attrs_.bold = attrs_.blink = attrs_.reverse = false;
  cursorState_ = CursorState::Unknown;
}

}  // namespace telvex
