// The attributes half of the renderer: what a terminal entry offers for colours, bold, blink
// and reverse video, and the fewest sequences that give a cell the look the model wants.
#include <algorithm>

#include "console/Colours.h"
#include "platform/terminal/RendererCells.h"
#include "platform/terminal/TerminalRenderer.h"
#include "platform/terminal/Terminfo.h"

namespace telvex {

namespace {

using colours::baseColour;
using colours::isBright;
using colours::kBaseColourBits;
using colours::kBrightBit;
using colours::kColourCount;

// How light each PC colour is (its luma, 299 R + 587 G + 114 B over the PC's levels 0, 85, 170
// and 255, divided by 1000), for deciding which of text and background is the lighter one.
constexpr int kLightness[kColourCount] = {0, 19, 100, 119, 51, 70, 101, 170, 85, 104, 194, 214, 136, 155, 236, 255};

// PC colour number (0-7) to the ANSI colour number setaf/setab take.
constexpr int kAnsiColour[kBaseColourBits + 1] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

TerminalCapabilities::TerminalCapabilities(const Terminfo& ti) {
  normal = ti.get("sgr0");
  if (!normal.empty()) {  // without a way back, never turn on bold, blink or reverse
    bold = ti.get("bold");
    blink = ti.get("blink");
    reverse = ti.has("rev") ? ti.get("rev") : ti.get("smso");
    sgr = ti.has("sgr");
  } else if (ti.has("smso") && ti.has("rmso")) {  // standout and its own way back, nothing else
    reverse = ti.get("smso");
    normal = ti.get("rmso");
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
  cr = ti.get("cr");
  cuf1 = ti.get("cuf1");
  cub1 = ti.get("cub1");
  sc = ti.get("sc");
  rc = ti.get("rc");
  am = ti.flag("am");
  xenl = ti.flag("xenl");
  msgr = ti.flag("msgr");
  ss = ti.has("Ss");
  colour.count = ti.number("colors");
  colour.ansi = ti.has("setaf") && ti.has("setab");
  colour.any = colour.count > kBaseColourBits && (colour.ansi || (ti.has("setf") && ti.has("setb")));
  colour.bright = colour.any && colour.count >= kColourCount;
  colour.erase = ti.flag("bce");
}

const std::string& TerminalRenderer::foregroundSequence(int code) {
  // setf counts in PC order; bright colours follow the eight.
  const int base = baseColour(code);
  const int colour = (caps_.colour.ansi ? kAnsiColour[base] : base) + (code & kBrightBit);
  return colourSequence(foreground_[code], code, caps_.colour.ansi ? "setaf" : "setf", colour);
}

const std::string& TerminalRenderer::backgroundSequence(int code) {
  const int colour = caps_.colour.ansi ? kAnsiColour[code] : code;  // setb counts in PC order
  // The background slots' bits follow the foreground ones.
  return colourSequence(background_[code], kColourCount + code, caps_.colour.ansi ? "setab" : "setb", colour);
}

const std::string& TerminalRenderer::colourSequence(std::string& slot, int bit, const char* capname, int colour) {
  const std::uint32_t mask = 1u << bit;
  if ((coloursExpanded_ & mask) == 0) {
    coloursExpanded_ |= mask;
    slot = ti_.format(capname, colour);
  }
  return slot;
}

bool TerminalRenderer::sameLook(const Cell& want, const Cell& have) const {
  if (have.bg == kUnknownCell.bg) return false;
  if (want == have) return true;  // the common case, whatever the terminal shows
  if (blankGlyph(want.ch) && blankGlyph(have.ch))
    return caps_.colour.any ? want.bg == have.bg : wantsReverse(want) == wantsReverse(have);
  if (caps_.colour.any) return want == have;
  // Without colours only the glyph, bold (for the bright colours), blink and reverse show.
  return want.ch == have.ch && want.blink == have.blink && wantsBold(want) == wantsBold(have) &&
         wantsReverse(want) == wantsReverse(have);
}

int TerminalRenderer::foregroundCode(const Cell& cell) const {
  return isBright(cell.fg) && caps_.colour.bright ? cell.fg : baseColour(cell.fg);
}

bool TerminalRenderer::wantsBold(const Cell& cell) const {
  return isBright(cell.fg) && !caps_.colour.bright && !caps_.bold.empty();
}

bool TerminalRenderer::lighterBackground(const Cell& cell) const {
  return kLightness[baseColour(cell.bg)] > kLightness[cell.fg & kTextColourBits];
}

bool TerminalRenderer::wantsReverse(const Cell& cell) const {
  return !caps_.colour.any && !caps_.reverse.empty() && lighterBackground(cell);
}

int TerminalRenderer::highlightToPark() const {
  if (caps_.colour.any || !caps_.reverse.empty() || modelCursor_.visible) return -1;
  for (int i = 0; i < kRows * kColumns; ++i)
    if (lighterBackground(model_[i])) return i;
  return -1;
}

void TerminalRenderer::parkCursor(std::string& out, int cell) {
  moveTo(out, cell / kColumns + 1, cell % kColumns + 1);
  if (cursorState_ == CursorState::Underline || caps_.civis.empty()) return;
  out += caps_.cnorm;  // a terminal that can hide it shows it here
  cursorState_ = CursorState::Underline;
}

bool TerminalRenderer::attributesMatch(const Cell& cell) const {
  if (!attrs_.known) return false;
  if (blankGlyph(cell.ch)) return caps_.colour.any ? attrs_.bg == baseColour(cell.bg) : attrs_.reverse == wantsReverse(cell);
  if (wantsBold(cell) != attrs_.bold) return false;
  if ((cell.blink && !caps_.blink.empty()) != attrs_.blink) return false;
  if (!caps_.colour.any) return attrs_.reverse == wantsReverse(cell);
  return attrs_.fg == foregroundCode(cell) && attrs_.bg == baseColour(cell.bg);
}

void TerminalRenderer::resetAttributes(std::string& out) {
  out += caps_.normal;
  attrs_.known = true;
  attrs_.fg = attrs_.bg = -1;
  attrs_.bold = attrs_.blink = attrs_.reverse = false;
}

void TerminalRenderer::restartAttributes(std::string& out, bool bold, bool blink, bool reverse) {
  std::string each = caps_.normal;
  if (bold) each += caps_.bold;
  if (blink) each += caps_.blink;
  if (reverse) each += caps_.reverse;
  // sgr's parameters: standout, underline, reverse, blink, dim, bold, invisible, protect, alternate set.
  const std::string one =
      caps_.sgr && (bold || blink || reverse) ? ti_.format("sgr", {0, 0, reverse, blink, 0, bold, 0, 0, 0}) : "";
  out += !one.empty() && one.size() < each.size() ? one : each;
  attrs_.known = true;
  attrs_.fg = attrs_.bg = -1;
  attrs_.bold = bold;
  attrs_.blink = blink;
  attrs_.reverse = reverse;
}

void TerminalRenderer::setAttributes(std::string& out, const Cell& cell) {
  const bool blank = blankGlyph(cell.ch);  // a blank shows its background (or reverse) only
  const bool bold = !blank && wantsBold(cell);
  const bool blink = !blank && cell.blink && !caps_.blink.empty();
  const bool reverse = wantsReverse(cell);
  if (!attrs_.known || (attrs_.reverse && !reverse) || (!blank && ((attrs_.bold && !bold) || (attrs_.blink && !blink)))) {
    restartAttributes(out, bold, blink, reverse);
  } else {
    std::string more;
    if (bold && !attrs_.bold) more += caps_.bold;
    if (blink && !attrs_.blink) more += caps_.blink;
    if (reverse && !attrs_.reverse) more += caps_.reverse;
    attrs_.bold = attrs_.bold || bold;
    attrs_.blink = attrs_.blink || blink;
    attrs_.reverse = attrs_.reverse || reverse;
    // Without colours to set again, one sgr may be shorter than several sequences.
    const std::string one = !caps_.colour.any && caps_.sgr && !more.empty()
                                ? ti_.format("sgr", {0, 0, attrs_.reverse, attrs_.blink, 0, attrs_.bold, 0, 0, 0})
                                : "";
    out += !one.empty() && one.size() < more.size() ? one : more;
  }
  if (!caps_.colour.any) return;
  const int fg = foregroundCode(cell);
  if (!blank && attrs_.fg != fg) {
    out += foregroundSequence(fg);
    attrs_.fg = fg;
  }
  const int bg = baseColour(cell.bg);
  if (attrs_.bg != bg) {
    out += backgroundSequence(bg);
    attrs_.bg = bg;
  }
}

}  // namespace telvex
