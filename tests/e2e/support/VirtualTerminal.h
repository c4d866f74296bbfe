// A terminal emulator (libvterm) fed with bytes: what a terminal shows after them, cell by cell.
// The end-to-end sessions read the program's output through it, and the terminal device's tests
// read the renderer's bytes through it.
#pragma once

#include <vterm_keycodes.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace telvex::e2e {

struct Cell {
  std::string text;  // the cell's character(s) as UTF-8; " " for an empty cell, "" for the
                     // right half of a double-width character
  int fg = -1;       // indexed colour number; -1 the terminal's default; -2 a direct RGB colour
  int bg = -1;
  bool bold = false;
  bool blink = false;
  bool reverse = false;
  bool underline = false;
  bool erased = false;  // blanked by an erase or a scroll, not written
};

// How the emulated terminal differs from libvterm's own xterm-like behaviour.
struct TerminalBehaviour {
  // A character written into the last column wraps only before the next character (xenl);
  // false: the cursor goes to the next row at once, scrolling on the last row (autowrap is
  // assumed on: such terminals have no way to turn it off).
  bool lateWrap = true;
  // Erased cells take the current background (bce); false: the terminal's default colours.
  bool backgroundErase = true;
};

class VirtualTerminal {
 public:
  // reply receives what the terminal sends back: answers to queries and encoded keys.
  using Reply = std::function<void(std::string_view)>;
  VirtualTerminal(int rows, int cols, TerminalBehaviour behaviour = {}, Reply reply = {});
  ~VirtualTerminal();
  VirtualTerminal(const VirtualTerminal&) = delete;
  VirtualTerminal& operator=(const VirtualTerminal&) = delete;

  // Shows bytes the program wrote.
  void feed(std::string_view bytes);
  // New size; the content keeps its place from the top left.
  void resize(int rows, int cols);
  // A key or a character as the terminal encodes it in its current modes, sent to reply.
  void key(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
  void unichar(std::uint32_t codepoint, VTermModifier mod = VTERM_MOD_NONE);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  // Rows and columns are 1-based.
  Cell cell(int row, int col) const;
  std::string rowText(int row, bool trimTrailing = true) const;
  int cursorRow() const;
  int cursorCol() const;
  bool cursorVisible() const { return cursorVisible_; }
  bool altScreenSeen() const { return altScreenSeen_; }
  bool altScreenActive() const { return altScreenActive_; }
  int bellCount() const { return bells_; }
  // Rows that left the top of the screen by scrolling.
  int scrollCount() const { return scrolls_; }
  // Sequences the terminal did not understand, as text ("CSI ?8c", "control 14").
  const std::vector<std::string>& unrecognised() const { return unrecognised_; }

 private:
  friend struct VTermHooks;
  void feedWrappingAtOnce(std::string_view bytes);

  int rows_;
  int cols_;
  TerminalBehaviour behaviour_;
  Reply reply_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  bool cursorVisible_ = true;
  bool altScreenSeen_ = false;
  bool altScreenActive_ = false;
  int bells_ = 0;
  int scrolls_ = 0;
  std::vector<std::string> unrecognised_;
  int lastColumnWrites_ = 0;  // single-cell damage in the last column, for feedWrappingAtOnce
};

}  // namespace telvex::e2e
