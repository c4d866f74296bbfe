/*
 * Runs the bytes a program writes through libvterm and lets tests read the resulting screen,
 * cursor and side effects back. Input enters through feed, and while libvterm parses it, it calls
 * the hooks, which get the VirtualTerminal as their user pointer and update its counters, flags
 * and list of unrecognised sequences. Cells, row text and cursor are not cached: each query asks
 * libvterm. Positions are 1-based for callers and 0-based in libvterm, so the query methods
 * convert between them.
 */
#include "e2e/support/VirtualTerminal.h"

#include <vterm.h>

#include <stdexcept>

namespace telvex::e2e {

namespace {

// libvterm puts this value in chars[0] of the second column of a double-width character. It is no
// code point, so it must be tested before the cell reaches appendUtf8.
constexpr std::uint32_t kWideRightHalf = 0xFFFFFFFFu;

// Picks the length by range and puts six bits in each continuation byte: U+20AC falls in the
// three-byte range and gives E2 82 AC.
void appendUtf8(std::string& out, std::uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// An indexed colour's number, -1 for the default, -2 for a direct colour.
int colourNumber(const VTermColor& colour, bool foreground) {
  // The default mark is a flag beside the colour's type, so it is tested first; a default colour
  // held as RGB would otherwise come out as -2.
  if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&colour) : VTERM_COLOR_IS_DEFAULT_BG(&colour)) return -1;
  if (VTERM_COLOR_IS_INDEXED(&colour)) return colour.indexed.idx;
  return -2;
}

}  // namespace

struct VTermHooks {
  // The terminal's answers and keys.
  static void output(const char* bytes, size_t len, void* user) {
    auto* t = static_cast<VirtualTerminal*>(user);
    // Without a reply function the answer is dropped; calling an empty std::function would throw
    // through libvterm's C code.
    if (t->reply_) t->reply_(std::string_view(bytes, len));
  }
  // Notes a cell changed alone in the last column: a character written there.
  static int damage(VTermRect rect, void* user) {
    auto* t = static_cast<VirtualTerminal*>(user);
    // The rectangle's ends are exclusive: on 80 columns a character in the last one gives
    // start_col 79 and end_col 80.
    if (rect.end_row - rect.start_row == 1 && rect.start_col == t->cols_ - 1 && rect.end_col == t->cols_)
      ++t->lastColumnWrites_;
    return 1;
  }
  // Follows the cursor's visibility and the alternate screen.
  static int termProp(VTermProp prop, VTermValue* value, void* user) {
    auto* t = static_cast<VirtualTerminal*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) {
      t->altScreenActive_ = value->boolean;
      // Stays set after the program leaves the alternate screen, unlike altScreenActive_.
      if (value->boolean) t->altScreenSeen_ = true;
    } else if (prop == VTERM_PROP_CURSORVISIBLE) {
      t->cursorVisible_ = value->boolean;
    }
    return 1;
  }
  // Counts bells.
  static int bell(void* user) {
    ++static_cast<VirtualTerminal*>(user)->bells_;
    return 1;
  }
  // Counts rows scrolled off the top.
  static int pushLine(int, const VTermScreenCell*, void* user) {
    ++static_cast<VirtualTerminal*>(user)->scrolls_;
    return 1;
  }
  // Records a control character libvterm does not handle.
  static int control(unsigned char control, void* user) {
    static_cast<VirtualTerminal*>(user)->unrecognised_.push_back("control " + std::to_string(control));
    return 1;
  }
  // Records a control sequence libvterm does not handle.
  static int csi(const char* leader, const long args[], int argcount, const char* intermed, char command, void* user) {
    std::string text = "CSI ";
    if (leader) text += leader;
    for (int i = 0; i < argcount; ++i) {
      if (i > 0) text += ';';
      // A missing argument leaves its place empty, so a missing one and 5 before H give "CSI ;5H".
      // CSI_ARG strips the sub-parameter flag, so 4:3 is recorded as 4;3.
      if (!CSI_ARG_IS_MISSING(args[i])) text += std::to_string(CSI_ARG(args[i]));
    }
    if (intermed) text += intermed;
    text += command;
    static_cast<VirtualTerminal*>(user)->unrecognised_.push_back(text);
    return 1;
  }
  // Records an operating system command or device control string libvterm does not handle.
  static int osc(const char* command, size_t len, void* user) {
    static_cast<VirtualTerminal*>(user)->unrecognised_.push_back("OSC " + std::string(command, len));
    return 1;
  }
  static int dcs(const char* command, size_t len, void* user) {
    static_cast<VirtualTerminal*>(user)->unrecognised_.push_back("DCS " + std::string(command, len));
    return 1;
  }
  static const VTermScreenCallbacks screen;
  static const VTermParserCallbacks fallbacks;
};

// Filled by position, so the entries must keep the order of libvterm's struct. libvterm keeps the
// pointer, not a copy, hence the static storage.
const VTermScreenCallbacks VTermHooks::screen = {
    VTermHooks::damage,    // damage
    nullptr,               // moverect
    nullptr,               // movecursor
    VTermHooks::termProp,  // settermprop
    VTermHooks::bell,      // bell
    nullptr,               // resize
    VTermHooks::pushLine,  // sb_pushline
    nullptr,               // sb_popline
};

const VTermParserCallbacks VTermHooks::fallbacks = {
    nullptr,              // text
    VTermHooks::control,  // control
    nullptr,              // escape
    VTermHooks::csi,      // csi
    VTermHooks::osc,      // osc
    VTermHooks::dcs,      // dcs
    nullptr,              // resize
};

VirtualTerminal::VirtualTerminal(int rows, int cols, TerminalBehaviour behaviour, Reply reply)
    : rows_(rows), cols_(cols), behaviour_(behaviour), reply_(std::move(reply)) {
  vt_ = vterm_new(rows_, cols_);
  // The destructor does not run after this throw, and there is nothing to free yet.
  if (vt_ == nullptr) throw std::runtime_error("vterm_new");
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, VTermHooks::output, this);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_set_callbacks(screen_, &VTermHooks::screen, this);
  vterm_screen_set_unrecognised_fallbacks(screen_, &VTermHooks::fallbacks, this);
  // Each change must be reported on its own and at once: merged damage would upset the count
  // feedWrappingAtOnce takes after every byte.
  vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_CELL);
  vterm_screen_reset(screen_, 1);
  // libvterm ignores a switch to the alternate screen unless this is enabled, and termProp would
  // not hear of it.
  vterm_screen_enable_altscreen(screen_, 1);
}

// Frees the screen along with the terminal, so screen_ needs no release of its own.
VirtualTerminal::~VirtualTerminal() { vterm_free(vt_); }

void VirtualTerminal::feed(std::string_view bytes) {
  if (behaviour_.lateWrap) vterm_input_write(vt_, bytes.data(), bytes.size());
  else feedWrappingAtOnce(bytes);
}

// libvterm always wraps late: one byte at a time, a character that landed in the last column
// is followed by the line end such a terminal makes at once.
void VirtualTerminal::feedWrappingAtOnce(std::string_view bytes) {
  for (const char byte : bytes) {
    // Reset for each byte, so that the count covers this byte alone and not the line end added
    // after the previous one.
    lastColumnWrites_ = 0;
    vterm_input_write(vt_, &byte, 1);
    // A cursor still in the last column after a write there means libvterm is holding the wrap
    // back.
    if (lastColumnWrites_ != 1 || cursorCol() != cols_) continue;
    VTermScreenCell c;
    vterm_screen_get_cell(screen_, VTermPos{cursorRow() - 1, cols_ - 1}, &c);
    if (c.chars[0] != 0) vterm_input_write(vt_, "\r\n", 2);  // written, not erased
  }
}

void VirtualTerminal::resize(int rows, int cols) {
  // Set before libvterm resizes, so that a hook called meanwhile compares with the new width.
  rows_ = rows;
  cols_ = cols;
  vterm_set_size(vt_, rows, cols);
}

void VirtualTerminal::key(VTermKey key, VTermModifier mod) { vterm_keyboard_key(vt_, key, mod); }

void VirtualTerminal::unichar(std::uint32_t codepoint, VTermModifier mod) {
  vterm_keyboard_unichar(vt_, codepoint, mod);
}

Cell VirtualTerminal::cell(int row, int col) const {
  // Off the screen libvterm fills nothing in, and c would be read uninitialised.
  if (row < 1 || row > rows_ || col < 1 || col > cols_) {
    throw std::out_of_range("cell " + std::to_string(row) + "," + std::to_string(col));
  }
  VTermScreenCell c;
  vterm_screen_get_cell(screen_, VTermPos{row - 1, col - 1}, &c);
  Cell out;
  // The right half of a wide character matches neither branch below and keeps its empty text.
  // Otherwise the base character and its combining marks are joined: e with U+0301 gives 65 CC 81.
  out.erased = c.chars[0] == 0;
  if (out.erased) out.text = " ";
  else if (c.chars[0] != kWideRightHalf)
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) appendUtf8(out.text, c.chars[i]);
  // After a blue background (44) and an erase, bg is 4 with backgroundErase and -1 without.
  if (out.erased && !behaviour_.backgroundErase) return out;  // blanked in the default colours
  out.fg = colourNumber(c.fg, true);
  out.bg = colourNumber(c.bg, false);
  out.bold = c.attrs.bold;
  out.blink = c.attrs.blink;
  out.reverse = c.attrs.reverse;
  // libvterm stores an underline style here, so double and curly count as underlined too.
  out.underline = c.attrs.underline != 0;
  return out;
}

std::string VirtualTerminal::rowText(int row, bool trimTrailing) const {
  if (row < 1 || row > rows_) throw std::out_of_range("row " + std::to_string(row));
  std::string out;
  VTermScreenCell c;
  for (int col = 0; col < cols_; ++col) {
    vterm_screen_get_cell(screen_, VTermPos{row - 1, col}, &c);
    // Skipped, so a wide character appears once and later text no longer lines up with column
    // numbers.
    if (c.chars[0] == kWideRightHalf) continue;
    if (c.chars[0] == 0) {
      out += ' ';
      continue;
    }
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) appendUtf8(out, c.chars[i]);
  }
  // Written blanks go as well as erased ones. In a blank row the search returns npos, and npos + 1
  // wraps to 0, which empties the string.
  if (trimTrailing) out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

int VirtualTerminal::cursorRow() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.row + 1;
}

// While a wrap is pending this stays at cols(), never one past it; feedWrappingAtOnce relies on
// that.
int VirtualTerminal::cursorCol() const {
  VTermPos pos;
  vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
  return pos.col + 1;
}

}  // namespace telvex::e2e
