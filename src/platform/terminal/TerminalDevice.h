// The console device that draws on a real terminal through terminfo. It keeps a front copy of
// what the terminal shows and sends only the cells that differ from the model, in one write per
// present. It uses the normal screen (never the alternate one) and leaves the screen as it is at
// start and at the end.
#pragma once

#include <termios.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console/Device.h"
#include "console/Screen.h"
#include "platform/terminal/CursorReport.h"

namespace telvex {

class Clock;
class KeyDecoder;
class Terminfo;

class TerminalDevice : public ConsoleDevice {
 public:
  // clock: the time of key timeouts and of the wait for a cursor report. inputFd: the keys,
  // decoded when it is a terminal, else one byte a key. terminalFd: where the screen is drawn, -1
  // for none (headless). termName: the terminfo entry. outputFd: standard output. The device does
  // not close these descriptors.
  TerminalDevice(Clock& clock, int inputFd, int terminalFd, std::string termName, bool utf8, int outputFd = 1);
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  void present(const Screen& screen) override;
  void bell() override;
  KeyEvent pollKey() override;
  void waitForInput() override;
  void discardTypeahead() override;
  bool inputIsConsole() const override;
  bool outputIsConsole() const override;
  void writeStandardOutput(std::string_view bytes) override;
  void suspend(const Screen& screen) override;
  std::optional<CursorPosition> resume() override;
  void restore() override;

  // Whether anything is drawn at all (a terminal with a usable terminfo entry).
  bool drawing() const { return drawable_; }
  // write() calls made on the terminal so far, and the bytes they carried.
  std::uint64_t terminalWrites() const { return writes_; }
  std::uint64_t bytesSent() const { return bytesSent_; }
  // Seconds resume() waits for the answer to its cursor position query.
  double cursorReplyTimeout = 0.2;

 private:
  friend std::unique_ptr<ConsoleDevice> openConsoleDevice(bool utf8, Clock& clock);

  enum class CursorState { Unknown, Hidden, Underline, HalfBlock };

  void loadCapabilities();
  void buildGlyphs();
  void enterRawModes();
  void armEmergencyRestore();
  void updateSize();
  bool tooSmall() const { return rows_ < kRows || cols_ < kColumns; }
  bool handleResize();
  void render();
  void emitNotice(std::string& out);
  void emitClear(std::string& out);
  void drawCells(std::string& out);
  void writeCell(std::string& out, int row, int column);
  void moveTo(std::string& out, int row, int column);
  std::string cheapestMove(int row, int column) const;
  void setAttributes(std::string& out, const Cell& cell);
  void resetAttributes(std::string& out);
  bool attributesMatch(const Cell& cell) const;
  bool sameLook(const Cell& want, const Cell& have) const;
  int foregroundCode(const Cell& cell) const;
  bool wantsBold(const Cell& cell) const;
  void showCursor(std::string& out);
  void placeCursor(std::string& out);  // the terminal cursor to the model's, no cell written
  void forgetTerminalState();
  void flush(std::string& out);
  // Reads one chunk that arrives within timeoutMs into bytes; false when none did or input ended.
  bool readSome(std::string& bytes, int timeoutMs);
  void readAvailable();
  void feedKeys(std::string bytes);
  void removeLateReplies(std::string& bytes);
  KeyEvent pollRedirected();

  Clock& clock_;
  int in_;
  int term_;
  int out_;
  bool utf8_;
  bool ownsTerminal_ = false;
  std::unique_ptr<Terminfo> ti_;
  std::unique_ptr<KeyDecoder> decoder_;
  bool drawable_ = false;
  bool inputIsTerminal_ = false;
  bool inputEnded_ = false;

  // Terminal modes: the ones found at start, and the key-reading ones.
  int modesFd_ = -1;
  termios savedModes_{};
  termios rawModes_{};
  bool suspended_ = false;
  bool restored_ = false;

  // Capabilities, expanded once.
  struct Caps {
    std::string sgr0, bold, blink, civis, cnorm, cvvis, clear, home, ed, bel, u7, smam, rmam, se, cr;
    bool bce = false, am = false, xenl = false, msgr = false;
    bool setaf = false, setf = false, ss = false;
    int colours = 0;
    bool brightColours = false;  // 16 text colours through setaf/setf
    std::array<std::string, 16> foreground;
    std::array<std::string, 8> background;
  } caps_;
  std::array<std::string, 256> glyphs_;
  CursorReport reply_;

  // The model as last presented, and what the terminal is believed to show.
  std::array<Cell, kRows * kColumns> model_{};
  std::array<Cell, kRows * kColumns> front_{};
  std::array<bool, kRows * kColumns> stale_{};  // cells something else may have drawn over
  int modelRow_ = 1;
  int modelColumn_ = 1;
  bool modelCursorVisible_ = false;
  CursorShape modelShape_ = CursorShape::Underline;
  bool haveModel_ = false;
  std::uint64_t clearCount_ = 0;
  bool clearPending_ = false;

  // Terminal state as far as it is known; 0 / -1 mean unknown.
  int rows_ = kRows;
  int cols_ = kColumns;
  int cursorRow_ = 0;
  int cursorColumn_ = 0;
  bool attributesKnown_ = false;
  int fgCode_ = -1;
  int bgCode_ = -1;
  bool boldOn_ = false;
  bool blinkOn_ = false;
  CursorState cursorState_ = CursorState::Unknown;
  bool shapeChanged_ = false;
  bool noticeShown_ = false;
  int noticeRows_ = 0;
  int noticeCols_ = 0;

  int lateReplies_ = 0;
  std::uint64_t writes_ = 0;
  std::uint64_t bytesSent_ = 0;
};

// The device for this process: draws on /dev/tty, keys from standard input (UTF-8 when utf8);
// headless when there is no terminal.
std::unique_ptr<ConsoleDevice> openConsoleDevice(bool utf8, Clock& clock);

}  // namespace telvex
