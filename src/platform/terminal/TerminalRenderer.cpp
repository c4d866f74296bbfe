#include "platform/terminal/TerminalRenderer.h"

#include <algorithm>
#include <vector>

#include "console/Charset.h"
#include "platform/terminal/Terminfo.h"

namespace telvex {

namespace {

// A front cell that matches no model cell: the terminal's content there is not known.
constexpr Cell kUnknownCell{0, 0xFF, 0xFF, false};

// What an erase leaves on a monochrome terminal: a blank in plain attributes.
constexpr Cell kPlainBlank{' ', 7, 0, false};

// How light each PC colour is (its luma, 299 R + 587 G + 114 B over the PC's levels 0, 85, 170
// and 255, divided by 1000), for deciding which of text and background is the lighter one.
constexpr int kLightness[16] = {0, 19, 100, 119, 51, 70, 101, 170, 85, 104, 194, 214, 136, 155, 236, 255};

// PC colour number (0-7) to the ANSI colour number setaf/setab take.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// DECSCUSR-style shapes for Ss: blinking underline and blinking block, as on the PC.
constexpr int kUnderlineShape = 3;
constexpr int kBlockShape = 1;

// The index of a 1-based cell in the row-major cell arrays.
int index(int row, int column) { return (row - 1) * kColumns + (column - 1); }

// Codes whose glyph is empty: only the background of such a cell shows.
bool blankGlyph(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }

}  // namespace

TerminalCapabilities::TerminalCapabilities(const Terminfo& ti) {
  sgr0 = ti.get("sgr0");
  if (!sgr0.empty()) {  // without a way back, never turn on bold, blink or reverse
    bold = ti.get("bold");
    blink = ti.get("blink");
    reverse = ti.has("rev") ? ti.get("rev") : ti.get("smso");
    sgr = ti.has("sgr");
  }
  civis = ti.get("civis");
  cnorm = ti.get("cnorm");
  cvvis = ti.get("cvvis");
  clear = ti.get("clear");
  home = ti.get("home");
  ed = ti.get("ed");
  bel = ti.get("bel");
  u7 = ti.get("u7");
  smam = ti.get("smam");
  rmam = ti.get("rmam");
  se = ti.get("Se");
  cr = ti.get("cr");
  cuf1 = ti.get("cuf1");
  cub1 = ti.get("cub1");
  sc = ti.get("sc");
  rc = ti.get("rc");
  bce = ti.flag("bce");
  am = ti.flag("am");
  xenl = ti.flag("xenl");
  msgr = ti.flag("msgr");
  ss = ti.has("Ss");
  colourCount = ti.number("colors");
  ansiColours = ti.has("setaf") && ti.has("setab");
  colours = colourCount >= 8 && (ansiColours || (ti.has("setf") && ti.has("setb")));
  brightColours = colours && colourCount >= 16;
}

TerminalRenderer::TerminalRenderer(const Terminfo& ti, bool utf8, int rows, int cols)
    : ti_(ti), caps_(ti), utf8_(utf8), rows_(rows), cols_(cols) {
  // At start the terminal shows whatever was there: believe it matches the blank model and
  // draw only what changes.
  front_.fill(Cell{});
  stale_.fill(true);
}

void TerminalRenderer::setModel(const Screen& screen) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) model_[index(r, c)] = screen.cell(r, c);
  modelRow_ = screen.row();
  modelColumn_ = screen.column();
  modelCursorVisible_ = screen.cursorVisible();
  modelShape_ = screen.cursorShape();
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
    if (!noticeShown_ || noticeRows_ != rows_ || noticeCols_ != cols_) emitNotice(out);
    return out;
  }
  if (noticeShown_) {
    noticeShown_ = false;
    clearPending_ = true;
  }
  if (!modelCursorVisible_ && cursorState_ != CursorState::Hidden) {
    out += caps_.civis;
    cursorState_ = CursorState::Hidden;
  }
  if (clearPending_) emitClear(out);
  drawCells(out);
  showCursor(out);
  return out;
}

void TerminalRenderer::setSize(int rows, int cols) {
  rows_ = rows;
  cols_ = cols;
}

void TerminalRenderer::redrawAll() {
  clearPending_ = true;  // the terminal may have moved or cut anything: draw it all afresh
}

std::string TerminalRenderer::takeBack() {
  // The command drew on its own: the terminal is believed to show the model only where nothing
  // changes; a row that changes is drawn whole between its changes, and row 25 is drawn again.
  forgetTerminalState();
  stale_.fill(true);
  for (int c = 1; c <= kColumns; ++c) front_[index(kRows, c)] = kUnknownCell;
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

const std::string& TerminalRenderer::foregroundSequence(int code) {
  // setf counts in PC order; bright colours follow the eight.
  const int colour = (caps_.ansiColours ? kAnsiColour[code & 7] : code & 7) + (code & 8);
  return colourSequence(foreground_[code], code, caps_.ansiColours ? "setaf" : "setf", colour);
}

const std::string& TerminalRenderer::backgroundSequence(int code) {
  const int colour = caps_.ansiColours ? kAnsiColour[code] : code;  // setb counts in PC order
  return colourSequence(background_[code], 16 + code, caps_.ansiColours ? "setab" : "setb", colour);
}

const std::string& TerminalRenderer::colourSequence(std::string& slot, int bit, const char* capname, int colour) {
  const std::uint32_t mask = 1u << bit;
  if ((coloursExpanded_ & mask) == 0) {
    coloursExpanded_ |= mask;
    slot = ti_.format(capname, colour);
  }
  return slot;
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
  noticeShown_ = true;
  noticeRows_ = rows_;
  noticeCols_ = cols_;
}

void TerminalRenderer::emitClear(std::string& out) {
  clearPending_ = false;
  stale_.fill(false);
  std::string erase = caps_.clear;
  if (erase.empty() && !caps_.ed.empty())
    erase = (caps_.home.empty() ? ti_.format("cup", 0, 0) : caps_.home) + caps_.ed;
  if (erase.empty()) {  // nothing to erase with: every cell is drawn
    front_.fill(kUnknownCell);
    return;
  }
  const Cell blank = clearBlank_;
  if (!caps_.colours) {  // erased cells are plain blanks; reversed ones are drawn afterwards
    if (!attributesKnown_ || boldOn_ || blinkOn_ || reverseOn_) resetAttributes(out);
    out += erase;
    cursorRow_ = cursorColumn_ = 1;
    front_.fill(kPlainBlank);
    return;
  }
  if (caps_.bce) setAttributes(out, blank);  // an erased cell shows the background only
  out += erase;
  cursorRow_ = cursorColumn_ = 1;
  if (caps_.bce) {
    front_.fill(blank);
  } else {
    front_.fill(kUnknownCell);  // erased in the terminal's own colours, not the model's
  }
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
      if (runDrawn_[i] || !attributesMatch(model_[index(runs_[i].row, runs_[i].first)])) continue;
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
  const bool cornerScrolls = caps_.am && !caps_.xenl && rows_ <= kRows && cols_ == kColumns;
  for (int r = 1; r <= shownRows(); ++r) {
    int first = 0, last = 0;
    for (int c = 1; c <= kColumns; ++c) {
      if (!sameLook(model_[index(r, c)], front_[index(r, c)])) {
        if (first == 0) first = c;
        last = c;
      }
    }
    if (first == 0) continue;
    // Where something else may have drawn, the cells between changes are drawn as well, so a
    // text with blanks in it shows whole.
    for (int c = first; c <= last; ++c)
      if (stale_[index(r, c)]) front_[index(r, c)] = kUnknownCell;
    for (int c = first; c <= last; ++c) {
      bool changed = !sameLook(model_[index(r, c)], front_[index(r, c)]);
      if (cornerScrolls && r == rows_ && c == kColumns && (caps_.rmam.empty() || caps_.smam.empty())) changed = false;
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
  const Cell& cell = model_[index(row, column)];
  setAttributes(out, cell);
  const bool corner = caps_.am && !caps_.xenl && row == rows_ && column == cols_;
  if (corner) out += caps_.rmam;  // writing the last cell must not scroll the terminal
  out += glyph(cell.ch).view();
  if (corner) out += caps_.smam;
  front_[index(row, column)] = cell;
  stale_[index(row, column)] = false;
  if (column >= cols_) {
    cursorRow_ = cursorColumn_ = 0;  // at the right margin the cursor position is the terminal's affair
  } else {
    ++cursorColumn_;
  }
}

void TerminalRenderer::moveTo(std::string& out, int row, int column) {
  if (cursorRow_ == row && cursorColumn_ == column) return;
  if (!caps_.msgr && (boldOn_ || blinkOn_ || reverseOn_)) resetAttributes(out);
  std::string move = cheapestMove(row, column);
  // A short stretch of unchanged cells in the current colours is cheaper to write again.
  if (cursorRow_ == row && cursorColumn_ > 0 && cursorColumn_ < column) {
    std::size_t bytes = 0;
    bool fits = true;
    for (int c = cursorColumn_; c < column && fits; ++c) {
      const Cell& cell = model_[index(row, c)];
      fits = sameLook(cell, front_[index(row, c)]) && !stale_[index(row, c)] && attributesMatch(cell);
      bytes += glyph(cell.ch).size;
      if (bytes >= move.size()) fits = false;
    }
    if (fits) {
      for (int c = cursorColumn_; c < column; ++c) out += glyph(model_[index(row, c)].ch).view();
      cursorColumn_ = column;
      return;
    }
  }
  out += move;
  cursorRow_ = row;
  cursorColumn_ = column;
}

std::string TerminalRenderer::cheapestMove(int row, int column) const {
  const Terminfo& ti = ti_;
  std::string best = ti.format("cup", row - 1, column - 1);
  auto consider = [&best](std::string candidate) {
    if (!candidate.empty() && candidate.size() < best.size()) best = std::move(candidate);
  };
  if (row == 1 && column == 1) consider(caps_.home);
  if (cursorRow_ > 0 && cursorColumn_ > 0) {
    if (row == cursorRow_) {
      consider(ti.format("hpa", column - 1));
      if (column > cursorColumn_) {
        consider(ti.format("cuf", column - cursorColumn_));
        if (column == cursorColumn_ + 1) consider(caps_.cuf1);
      } else {
        consider(ti.format("cub", cursorColumn_ - column));
        if (column == cursorColumn_ - 1) consider(caps_.cub1);
        if (column == 1) consider(caps_.cr);
      }
    } else if (column == cursorColumn_) {
      consider(ti.format("vpa", row - 1));
      if (row > cursorRow_) consider(ti.format("cud", row - cursorRow_));
      else consider(ti.format("cuu", cursorRow_ - row));
    }
  }
  return best;
}

bool TerminalRenderer::sameLook(const Cell& want, const Cell& have) const {
  if (have.bg == kUnknownCell.bg) return false;
  if (want == have) return true;  // the common case, whatever the terminal shows
  if (blankGlyph(want.ch) && blankGlyph(have.ch))
    return caps_.colours ? want.bg == have.bg : wantsReverse(want) == wantsReverse(have);
  if (caps_.colours) return want == have;
  // Without colours only the glyph, bold (for the bright colours), blink and reverse show.
  return want.ch == have.ch && want.blink == have.blink && wantsBold(want) == wantsBold(have) &&
         wantsReverse(want) == wantsReverse(have);
}

int TerminalRenderer::foregroundCode(const Cell& cell) const {
  return (cell.fg >= 8 && caps_.brightColours) ? (cell.fg & 7) + 8 : (cell.fg & 7);
}

bool TerminalRenderer::wantsBold(const Cell& cell) const {
  return cell.fg >= 8 && !caps_.brightColours && !caps_.bold.empty();
}

bool TerminalRenderer::wantsReverse(const Cell& cell) const {
  return !caps_.colours && !caps_.reverse.empty() && kLightness[cell.bg & 7] > kLightness[cell.fg & 15];
}

bool TerminalRenderer::attributesMatch(const Cell& cell) const {
  if (!attributesKnown_) return false;
  if (blankGlyph(cell.ch)) return caps_.colours ? bgCode_ == (cell.bg & 7) : reverseOn_ == wantsReverse(cell);
  if (wantsBold(cell) != boldOn_) return false;
  if ((cell.blink && !caps_.blink.empty()) != blinkOn_) return false;
  if (!caps_.colours) return reverseOn_ == wantsReverse(cell);
  return fgCode_ == foregroundCode(cell) && bgCode_ == (cell.bg & 7);
}

void TerminalRenderer::resetAttributes(std::string& out) {
  out += caps_.sgr0;
  attributesKnown_ = true;
  fgCode_ = bgCode_ = -1;
  boldOn_ = blinkOn_ = reverseOn_ = false;
}

void TerminalRenderer::restartAttributes(std::string& out, bool bold, bool blink, bool reverse) {
  std::string each = caps_.sgr0;
  if (bold) each += caps_.bold;
  if (blink) each += caps_.blink;
  if (reverse) each += caps_.reverse;
  // sgr's parameters: standout, underline, reverse, blink, dim, bold, invisible, protect, alternate set.
  const std::string one =
      caps_.sgr && (bold || blink || reverse) ? ti_.format("sgr", {0, 0, reverse, blink, 0, bold, 0, 0, 0}) : "";
  out += !one.empty() && one.size() < each.size() ? one : each;
  attributesKnown_ = true;
  fgCode_ = bgCode_ = -1;
  boldOn_ = bold;
  blinkOn_ = blink;
  reverseOn_ = reverse;
}

void TerminalRenderer::setAttributes(std::string& out, const Cell& cell) {
  const bool blank = blankGlyph(cell.ch);  // a blank shows its background (or reverse) only
  const bool bold = !blank && wantsBold(cell);
  const bool blink = !blank && cell.blink && !caps_.blink.empty();
  const bool reverse = wantsReverse(cell);
  if (!attributesKnown_ || (reverseOn_ && !reverse) || (!blank && ((boldOn_ && !bold) || (blinkOn_ && !blink)))) {
    restartAttributes(out, bold, blink, reverse);
  } else {
    std::string more;
    if (bold && !boldOn_) more += caps_.bold;
    if (blink && !blinkOn_) more += caps_.blink;
    if (reverse && !reverseOn_) more += caps_.reverse;
    boldOn_ = boldOn_ || bold;
    blinkOn_ = blinkOn_ || blink;
    reverseOn_ = reverseOn_ || reverse;
    // Without colours to set again, one sgr may be shorter than several sequences.
    const std::string one = !caps_.colours && caps_.sgr && !more.empty()
                                ? ti_.format("sgr", {0, 0, reverseOn_, blinkOn_, 0, boldOn_, 0, 0, 0})
                                : "";
    out += !one.empty() && one.size() < more.size() ? one : more;
  }
  if (!caps_.colours) return;
  const int fg = foregroundCode(cell);
  if (!blank && fgCode_ != fg) {
    out += foregroundSequence(fg);
    fgCode_ = fg;
  }
  const int bg = cell.bg & 7;
  if (bgCode_ != bg) {
    out += backgroundSequence(bg);
    bgCode_ = bg;
  }
}

void TerminalRenderer::showCursor(std::string& out) {
  if (!modelCursorVisible_) return;
  moveTo(out, std::min(modelRow_, shownRows()), std::min(modelColumn_, kColumns));
  const CursorState want = modelShape_ == CursorShape::Underline ? CursorState::Underline : CursorState::HalfBlock;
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
  const int row = std::min(modelRow_, shownRows());
  const int column = std::min(modelColumn_, kColumns);
  if (cursorRow_ == row && cursorColumn_ == column) return;
  out += cheapestMove(row, column);
  cursorRow_ = row;
  cursorColumn_ = column;
}

void TerminalRenderer::forgetTerminalState() {
  cursorRow_ = cursorColumn_ = 0;
  attributesKnown_ = false;
  fgCode_ = bgCode_ = -1;
  boldOn_ = blinkOn_ = reverseOn_ = false;
  cursorState_ = CursorState::Unknown;
}

}  // namespace telvex
