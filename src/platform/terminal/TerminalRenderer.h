// Turns the screen model into the bytes that make a terminal show it. It keeps a front copy of
// what the terminal shows and what is known of its cursor and attributes, and sends only the
// cells that differ from the model. Pure: no descriptor, no terminal modes; the device writes
// the bytes. Sequences come from the terminal's terminfo entry.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/Colours.h"
#include "console/Screen.h"

namespace telvex {

class Terminfo;

// What the renderer uses of a terminfo entry, expanded once.
struct TerminalCapabilities {
  // Reads them from an entry that can address the cursor (cup).
  explicit TerminalCapabilities(const Terminfo& ti);

  // normal: back to plain attributes (sgr0, or rmso on a terminal with standout alone); reverse:
  // rev, else smso.
  std::string normal, bold, blink, reverse, civis, cnorm, cvvis, clear, home, ed, bel, u7, smam, rmam, cr, cuf1,
      cub1, sc, rc;
  bool am = false, xenl = false, msgr = false;
  bool ss = false;   // the cursor shape can be set (Ss)
  bool sgr = false;  // all attributes can be set in one sequence (sgr)
  struct Colours {
    // At least eight colours can be set: setaf/setab, else setf/setb. Without them the terminal
    // is monochrome: a cell whose background is lighter than its text shows in reverse video.
    bool any = false;
    int count = 0;
    bool bright = false;  // 16 text colours through setaf/setf
    bool ansi = false;    // setaf/setab (ANSI colour numbers), else setf/setb (the PC's)
    bool erase = false;   // an erase fills with the current background (bce)
  } colour;
};

class TerminalRenderer {
 public:
  // ti must outlive the renderer and have cup. utf8: glyphs as UTF-8, else plain ASCII. rows and
  // cols: the terminal's size. At start the terminal is believed to show a blank model.
  TerminalRenderer(const Terminfo& ti, bool utf8, int rows, int cols);

  const TerminalCapabilities& capabilities() const { return caps_; }

  // Takes the model to draw; a clear in it since the last one makes the next render erase first.
  void setModel(const Screen& screen);
  bool haveModel() const { return haveModel_; }
  // The bytes that bring the terminal in line with the model, or the notice while it is too small.
  std::string render();

  // The terminal's size, without a redraw.
  void setSize(int rows, int cols);
  // The next render erases and draws everything, nothing of the terminal known (after a resize or
  // a stop).
  void redrawAll();
  // Too small for the text area (rows 1 to 24, 80 columns); row 25 is drawn only where it exists.
  bool tooSmall() const { return rows_ < kRows - 1 || cols_ < kColumns; }
  // The model's rows the terminal has.
  int shownRows() const { return rows_ < kRows ? rows_ : kRows; }

  // Before a command: attributes reset, the cursor at the model's place and shown in its start shape.
  std::string handOver();
  // After a command: everything known of the terminal is forgotten, cells that change are drawn
  // between their changes, row 25 is drawn again; the bytes hide the cursor.
  std::string takeBack();
  // Whether renderAtCommandCursor can draw: the terminal saves and restores its cursor (sc, rc).
  bool keepsCursor() const { return !caps_.sc.empty() && !caps_.rc.empty(); }
  // After takeBack: the cells that changed, drawn between sc and rc, so that the cursor stays
  // where the command left it, also for giveBack; nothing while the terminal is too small or
  // cannot save its cursor.
  std::string renderAtCommandCursor();
  // The last bytes: attributes reset, cursor shape back, cursor shown. When placeCursor: the notice
  // erased; else the cursor at the model's place, or where the command left it, and a line end
  // when that is not column 1, so that the shell starts on a row of its own.
  std::string giveBack(bool placeCursor);
  // What a fatal signal or a stop sends: attributes, cursor shape and visibility back, and the
  // cursor on a row of its own below what is shown: the notice erased (the cursor at the top), below
  // the model, or after the cursor of a command that has the terminal.
  std::string emergencyBytes(bool commandHasTerminal) const;
  bool noticeShown() const { return notice_.shown; }
  // Whether a cursor shape was set (it is put back at the end).
  bool shapeChanged() const { return shapeChanged_; }

 private:
  enum class CursorState { Unknown, Hidden, Underline, HalfBlock };

  // What a character code shows as: its UTF-8 bytes (at most three for code page 437), or ASCII;
  // worked out at its first use.
  struct Glyph {
    char bytes[3];
    std::uint8_t size;  // 0: not worked out yet
    std::string_view view() const { return {bytes, size}; }
  };
  const Glyph& glyph(std::uint8_t ch);
  // The notice that the terminal is too small, word-wrapped to its width.
  void emitNotice(std::string& out);
  // Erases the terminal in the colours of the model's last clear, where the erase leaves them.
  void emitClear(std::string& out);
  // Whether the front copy holds every cell the terminal shows (nothing unknown or stale).
  bool frontKnown() const;
  // The last cell of a terminal of the model's size that wraps at once and cannot switch that
  // off: writing it would scroll, so it is never drawn.
  bool cornerUndrawable() const;
  // A stretch of cells on one row that a present draws.
  struct Run {
    int row, first, last;
  };
  // Draws every cell that differs from the front copy: first the stretches that start in the
  // current attributes, so that each change of attributes is sent as few times as it can be.
  void drawCells(std::string& out);
  // Collects the stretches of cells that differ from the front copy, row by row, into runs_.
  void collectRuns();
  // Writes one model cell at the terminal cursor.
  void writeCell(std::string& out, int row, int column);
  // Moves the terminal cursor, by rewriting a few cells when that is shorter.
  void moveTo(std::string& out, int row, int column);
  // Sets the attributes a cell needs, only those that differ.
  void setAttributes(std::string& out, const Cell& cell);
  // sgr0: the attributes are known to be the terminal's plain ones.
  void resetAttributes(std::string& out);
  // From plain attributes (or any) to these, by sgr0 and each one's sequence or by sgr, whichever
  // is shorter; the colours are unknown afterwards.
  void restartAttributes(std::string& out, bool bold, bool blink, bool reverse);
  // Whether a monochrome terminal shows the cell in reverse video: its background is lighter
  // than its text.
  bool wantsReverse(const Cell& cell) const;
  bool lighterBackground(const Cell& cell) const;
  // On a terminal with no video attribute at all, while the model hides its cursor: the first
  // cell of the highlight (a background lighter than the text), where the terminal's cursor
  // stands so that the highlight shows; -1 for none.
  int highlightToPark() const;
  void parkCursor(std::string& out, int cell);
  // Whether the current attributes draw the cell as the model has it.
  bool attributesMatch(const Cell& cell) const;
  // Whether a terminal cell that holds `have` shows what `want` shows.
  bool sameLook(const Cell& want, const Cell& have) const;
  // The colour number setaf/setf get for a cell's text colour.
  int foregroundCode(const Cell& cell) const;
  // Whether a bright text colour is shown as bold (only eight colours).
  bool wantsBold(const Cell& cell) const;
  // The sequence that sets text colour `code` (foregroundCode) or background colour 0-7,
  // expanded at its first use.
  const std::string& foregroundSequence(int code);
  const std::string& backgroundSequence(int code);
  // `slot`, filled with capname's sequence for `colour` the first time bit `bit` of
  // coloursExpanded_ is asked for.
  const std::string& colourSequence(std::string& slot, int bit, const char* capname, int colour);
  // Shows the cursor at the model's place in the model's shape, when the model shows it.
  void showCursor(std::string& out);
  // Moves the terminal cursor to the model's, no cell written.
  void placeCursor(std::string& out);
  // Forgets the cursor position, the attributes and the cursor state.
  void forgetTerminalState();
  // Puts back the cursor shape the terminal had: Ss with 0 (the terminal's own configured shape)
  // where the entry has Ss, else Se (on many terminals a fixed shape).
  std::string shapeBack() const;
  // Erases the terminal in plain attributes, the cursor at the top left.
  std::string plainErase() const;
  // From a column that is not known to column 1 of a row of its own: a blank row stays, any
  // other goes on to the next row, by writing to the margin and letting it wrap.
  std::string rowOfItsOwn() const;
  // To column 1 of the row below the model: the row after it on a taller terminal, else a new row
  // scrolled in at the bottom.
  std::string belowModel() const;

  const Terminfo& ti_;
  TerminalCapabilities caps_;
  bool utf8_;
  std::array<Glyph, 256> glyphs_{};
  std::array<std::string, colours::kColourCount> foreground_;  // by foregroundCode
  std::array<std::string, colours::kBaseColourBits + 1> background_;
  std::uint32_t coloursExpanded_ = 0;  // bits 0-15 foreground_, 16-23 background_

  // The model as last set, and what the terminal is believed to show.
  std::array<Cell, kRows * kColumns> model_{};
  std::array<Cell, kRows * kColumns> front_{};
  std::array<bool, kRows * kColumns> stale_{};  // cells something else may have drawn over
  std::vector<Run> runs_;                       // the stretches of one present, kept for their room
  std::vector<bool> runDrawn_;
  struct ModelCursor {
    int row = 1;
    int column = 1;
    bool visible = false;
    CursorShape shape = CursorShape::Underline;
  } modelCursor_;
  bool haveModel_ = false;
  std::uint64_t clearCount_ = 0;
  Cell clearBlank_{};  // what the model's last clear filled it with
  bool clearPending_ = false;

  // Terminal state as far as it is known; 0 / -1 mean unknown.
  int rows_;
  int cols_;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  struct Attributes {
    bool known = false;  // false: nothing of the attributes below is known
    int fg = -1;         // the codes set last, -1 for none
    int bg = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
  } attrs_;
  CursorState cursorState_ = CursorState::Unknown;
  bool shapeChanged_ = false;
  bool atCommandCursor_ = false;  // the cursor stands where a command left it
  struct Notice {
    bool shown = false;
    int rows = 0, cols = 0;  // the size it was worded for
  } notice_;
};

}  // namespace telvex
