// The terminal's modes and the phase of the program's hold on it. Each change of phase is one
// verb; whoever is told of the changes (the device) derives from the phase what a fatal signal
// and a stop give back.
#pragma once

#include <termios.h>

#include <functional>

namespace telvex {

class TerminalModes {
 public:
  enum class Phase {
    Untouched,  // a terminal the program cannot draw on: nothing of it is changed, ever
    Keys,       // the program's: its key modes and its drawing (a job-control stop gives it back
                // meanwhile, in the signal handler, and the continue takes it again)
    Command,    // handed over to a command, in the modes found at start
    Restored,   // given back for good
  };

  // inputFd: the keys' descriptor, whose start modes are read here. changed: called after every
  // change of phase or of the quiet terminal.
  TerminalModes(int inputFd, std::function<void()> changed);

  // Whether the keys come from a terminal (its modes could be read).
  bool inputIsTerminal() const { return inputIsTerminal_; }
  Phase phase() const { return phase_; }
  // Whether the program has the terminal: it draws and reads keys.
  bool hasTerminal() const { return phase_ == Phase::Keys; }
  // Whether the terminal is still the program's, its own (Keys) or lent to a command.
  bool held() const { return phase_ == Phase::Keys || phase_ == Phase::Command; }

  // Untouched -> Keys: the key-reading modes on the keys' terminal.
  void take();
  // Keys -> Command: the start modes for the command; false (nothing done) in any other phase.
  bool handOver();
  // Command -> Keys: the key-reading modes again; false (nothing done) in any other phase.
  bool takeBack();
  // Keys or Command -> Restored: the start modes on both terminals; the phase it was in (in
  // any other phase nothing is done).
  Phase giveBack();

  // Sets the phase's modes again (after a stop that was continued by other means than ours).
  void reassert() const;

  // With redirected input: the terminal drawn on is read for an answer without echo and line
  // editing, then given its modes back (unquieten, or giveBack at the latest).
  bool quieten(int terminalFd);
  void unquieten();
  bool quiet() const { return quietFd_ >= 0; }
  int quietFd() const { return quietFd_; }
  const termios& quietStartModes() const { return quietStart_; }

  // The terminal's suspend character, when its signals were on at start; 0: none.
  char suspendKey() const;

  // For the signal handlers: the descriptor whose modes are set (-1: none), the modes found at
  // start and the key-reading ones.
  int fd() const { return modesFd_; }
  const termios& startModes() const { return start_; }
  const termios& keyModes() const { return keys_; }

 private:
  void set(const termios& modes) const;
  // The quiet terminal's own modes again, untold.
  void restoreQuiet();

  std::function<void()> changed_;
  int in_;
  bool inputIsTerminal_ = false;
  int modesFd_ = -1;
  termios start_{};
  termios keys_{};
  int quietFd_ = -1;
  termios quietStart_{};
  Phase phase_ = Phase::Untouched;
};

}  // namespace telvex
