// The console device on a real terminal: it owns the descriptors, the terminal modes, the size,
// the key input and the hand-over to commands; the renderer turns the model into bytes, which go
// out in one write per present. It uses the normal screen (never the alternate one) and leaves the
// screen as it is at start and at the end.
#pragma once

#include <termios.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/Device.h"
#include "console/Screen.h"
#include "platform/terminal/CursorReport.h"
#include "platform/terminal/TerminalRenderer.h"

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
  bool drawing() const { return renderer_ != nullptr; }
  // write() calls made on the terminal so far, and the bytes they carried.
  std::uint64_t terminalWrites() const { return writes_; }
  std::uint64_t bytesSent() const { return bytesSent_; }
  // Seconds resume() waits for the answer to its cursor position query.
  double cursorReplyTimeout = 0.2;

 private:
  friend std::unique_ptr<ConsoleDevice> openConsoleDevice(bool utf8, Clock& clock);

  // Key-reading modes on the input terminal, the start modes kept for the way back.
  void enterRawModes();
  // Prepares what a fatal signal writes and which modes it restores.
  void armEmergencyRestore();
  // The terminal's size: the window size, else LINES and COLUMNS, else terminfo, else 25x80.
  void updateSize();
  // Takes a pending resize: a new size and a full redraw; false when there was none.
  bool handleResize();
  // Renders the model and writes the bytes.
  void draw();
  // Writes bytes to the terminal in one write and counts them.
  void flush(std::string& out);
  // Reads one chunk that arrives within timeoutMs into bytes; false when none did or input ended.
  bool readSome(std::string& bytes, int timeoutMs);
  // Reads all input that is waiting and feeds it to the decoder.
  void readAvailable();
  // The key decoder, built at its first use: the key table is not needed for the first frame.
  KeyDecoder& decoder();
  // Feeds bytes to the decoder, late cursor reports taken out.
  void feedKeys(std::string bytes);
  // Takes out cursor reports that came after resume stopped waiting for them.
  void removeLateReplies(std::string& bytes);
  // One byte a key from redirected input, when one has arrived.
  KeyEvent pollRedirected();

  Clock& clock_;
  int in_;
  int term_;
  int out_;
  bool ownsTerminal_ = false;
  std::unique_ptr<Terminfo> ti_;
  std::unique_ptr<TerminalRenderer> renderer_;  // null: nothing is drawn
  std::unique_ptr<KeyDecoder> decoder_;
  bool utf8_;
  CursorReport reply_;
  bool inputIsTerminal_ = false;
  bool inputEnded_ = false;

  // Terminal modes: the ones found at start, and the key-reading ones.
  int modesFd_ = -1;
  termios savedModes_{};
  termios rawModes_{};
  bool suspended_ = false;
  bool restored_ = false;
  bool shapeArmed_ = false;  // the emergency bytes put the cursor shape back

  int rows_ = kRows;
  int cols_ = kColumns;
  int lateReplies_ = 0;
  std::uint64_t writes_ = 0;
  std::uint64_t bytesSent_ = 0;
};

// The device for this process: draws on /dev/tty, keys from standard input (UTF-8 when utf8);
// headless when there is no terminal.
std::unique_ptr<ConsoleDevice> openConsoleDevice(bool utf8, Clock& clock);

}  // namespace telvex
