// The console device on a real terminal, a few parts around one phase: the modes and the phase
// (TerminalModes), the key input (TerminalInput), the output (the renderer turns the model into
// bytes, which go out in one write per present) and the signals (terminal_signals), whose
// emergency bytes are derived here from the phase and the renderer's state. Keys are polled and
// frames presented apart: a poll takes note of a resize or a continue, and the next present draws.
// It uses the normal screen (never the alternate one) and leaves the screen as it is at start and
// at the end. A job-control stop gives the terminal back for the time of the stop; going on
// redraws everything.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/Device.h"
#include "console/Screen.h"
#include "platform/terminal/TerminalInput.h"
#include "platform/terminal/TerminalModes.h"
#include "platform/terminal/TerminalRenderer.h"

namespace telvex {

class Clock;
class Terminfo;

class TerminalDevice : public ConsoleDevice {
 public:
  // clock: the time of key timeouts and of the wait for a cursor report. inputFd: the keys,
  // decoded when it is a terminal, else one byte a key. terminalFd: where the screen is drawn, -1
  // for none (headless). termName: the terminfo entry; one that is unknown here (or empty) falls
  // back to xterm-256color, then ansi. outputFd: standard output. The device does not close these
  // descriptors. On a terminal that cannot place the cursor it touches nothing (see problem()).
  TerminalDevice(Clock& clock, int inputFd, int terminalFd, std::string termName, bool utf8, int outputFd = 1);
  ~TerminalDevice() override;
  TerminalDevice(const TerminalDevice&) = delete;
  TerminalDevice& operator=(const TerminalDevice&) = delete;

  void present(const Screen& screen) override;
  void bell() override;
  // Sounds the bell now, whatever input is waiting: a bell no key caused (a tone's stand-in).
  void ringBell();
  KeyEvent pollKey() override;
  void waitForInput() override;
  void discardTypeahead() override;
  bool inputIsConsole() const override;
  bool outputIsConsole() const override;
  void writeStandardOutput(std::string_view bytes) override;
  void handOver(const Screen& screen) override;
  void takeBack() override;
  std::optional<CursorPosition> cursorPosition() override;
  void presentAtCommandCursor(const Screen& screen) override;
  bool frameOwed() const override;
  void giveBack() override;

  // Whether anything is drawn at all (a terminal with a usable terminfo entry).
  bool drawing() const { return renderer_ != nullptr; }
  // Why the program cannot run on this terminal (one line, naming TERM), or "" when it can.
  const std::string& problem() const { return problem_; }
  // The terminfo entry in use ("" when none).
  const std::string& entryName() const { return entryName_; }
  // write() calls made on the terminal so far, and the bytes they carried.
  std::uint64_t terminalWrites() const { return writes_; }
  std::uint64_t bytesSent() const { return bytesSent_; }
  // Input bytes and key events held, read but not yet taken by pollKey.
  std::size_t keysHeld() const;
  // Seconds cursorPosition() waits for the answer to its query; a terminal that lets it pass is
  // not asked again.
  double cursorReplyTimeout = 0.2;
  // Seconds the start of a late answer is held back from the keys while the rest may still come.
  double lateReplyHold = 0.5;
  // Seconds after an unanswered question within which the end still waits for its answer, so
  // that it does not reach the shell.
  double lateReplyBound = 2.0;

 private:
  friend std::unique_ptr<TerminalDevice> openConsoleDevice(bool utf8, Clock& clock);

  // The entry for the name, else a fallback; sets entryName_ or problem_.
  void loadEntry(const std::string& termName);

  // The signals' flags, taken here only: a continue after a stop (the key modes again) and a
  // resize (a new size) make the next present draw everything afresh; afterCommand, they change
  // only the size.
  void takeSignals(bool afterCommand = false);
  // The terminal's size: the window size; when it is unknown (0), LINES and COLUMNS, else the
  // model's size.
  void updateSize();
  // What a fatal signal and a stop write and which modes they set, derived from the phase, the
  // modes and the renderer's state; armed again only when that changes. Called after every write,
  // change of size and change of phase.
  void syncEmergency();
  // Renders the model and writes the bytes.
  void draw();
  // Writes bytes to the terminal in one write and counts them.
  void flush(std::string& out);
  // Sounds a bell held back during a burst of keys.
  void ringPendingBell();
  // The bytes that switch bracketed paste off, when it is on.
  std::string pasteModeOff();
  // The input's next event; the suspend key stops the program (and gives none) where the stop
  // holds, else it is the character.
  KeyEvent nextDecoded();
  // While the notice is shown: the keys typed are dropped, Ctrl+C still breaks a line.
  KeyEvent pollAtNotice();
  // The suspend key typed: the process group stopped as the terminal would stop it, when the
  // stop holds (an empty event); else the character it is.
  KeyEvent suspendKeyTyped();
  // At the end: the answers still owed read and dropped, until lateReplyBound after the question.
  void awaitLateReplies();
  bool hasTerminal() const { return modes_.hasTerminal(); }

  // What the emergency bytes were last derived from.
  struct EmergencyState {
    TerminalModes::Phase phase = TerminalModes::Phase::Untouched;
    bool shapeChanged = false;
    bool noticeShown = false;
    bool quiet = false;
    int rows = 0, cols = 0;
    bool operator==(const EmergencyState&) const = default;
  };

  Clock& clock_;
  int in_;
  int term_;
  int out_;
  bool ownsTerminal_ = false;  // term_ was opened here and is closed at the end
  bool handlersInstalled_ = false;  // the signal handlers are ours until the destructor
  std::unique_ptr<Terminfo> ti_;
  std::unique_ptr<TerminalRenderer> renderer_;  // null: nothing is drawn
  std::string entryName_;
  std::string problem_;
  TerminalModes modes_;
  TerminalInput input_;
  EmergencyState armed_;
  bool frameOwed_ = false;  // a continue or a resize: the next present draws everything afresh

  int rows_ = kRows;
  int cols_ = kColumns;
  std::string pasteOn_, pasteOff_;  // BE and BD; empty without bracketed paste
  bool pasteModeOn_ = false;  // bracketed paste switched on at the terminal (only in Keys)
  bool bellPending_ = false;  // a bell held back until the keys of a burst are applied
  std::uint64_t writes_ = 0;
  std::uint64_t bytesSent_ = 0;
};

// The device for this process: draws on /dev/tty (on standard output when there is no
// controlling terminal but standard input and output are one terminal), keys from standard input
// (UTF-8 when utf8); headless when there is no terminal.
std::unique_ptr<TerminalDevice> openConsoleDevice(bool utf8, Clock& clock);

}  // namespace telvex
