/*
 * Moves the terminal between its start modes and the key-reading ones, one phase at a time. A verb
 * called in the wrong phase changes nothing; otherwise the modes are set first, then the phase,
 * and changed_ runs last, so the callback sees the finished state.
 */
#include "platform/terminal/TerminalModes.h"

#include <unistd.h>

#include <utility>

namespace telvex {

TerminalModes::TerminalModes(int inputFd, std::function<void()> changed)
    : changed_(std::move(changed)), in_(inputFd) {
  inputIsTerminal_ = tcgetattr(inputFd, &start_) == 0;  // what isatty asks
}

void TerminalModes::set(const termios& modes) const {
  // With redirected input modesFd_ stays -1: the phases still change, but no modes are set.
  if (modesFd_ >= 0) tcsetattr(modesFd_, TCSANOW, &modes);
}

void TerminalModes::take() {
  if (phase_ != Phase::Untouched) return;
  if (inputIsTerminal_) {
    modesFd_ = in_;
    keys_ = start_;
    // Without ISIG, Ctrl+C arrives as a byte instead of raising a signal; without ICRNL below,
    // Enter arrives as 13, not 10.
    keys_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    keys_.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
    keys_.c_cc[VMIN] = 1;
    keys_.c_cc[VTIME] = 0;
    set(keys_);
  }
  phase_ = Phase::Keys;
  changed_();
}

bool TerminalModes::handOver() {
  if (phase_ != Phase::Keys) return false;
  set(start_);
  phase_ = Phase::Command;
  changed_();
  return true;
}

bool TerminalModes::takeBack() {
  if (phase_ != Phase::Command) return false;
  set(keys_);
  phase_ = Phase::Keys;
  changed_();
  return true;
}

TerminalModes::Phase TerminalModes::giveBack() {
  const Phase was = phase_;
  if (!held()) return was;
  set(start_);
  phase_ = Phase::Restored;
  // Not unquieten(), which would call changed_ a second time.
  restoreQuiet();
  changed_();
  return was;
}

void TerminalModes::reassert() const {
  if (phase_ == Phase::Keys) set(keys_);
}

bool TerminalModes::quieten(int terminalFd) {
  // Reading the modes again here would save the quiet ones as quietStart_, and echo would stay off
  // after the restore.
  if (quiet()) return true;
  if (tcgetattr(terminalFd, &quietStart_) != 0) return false;
  termios quiet = quietStart_;
  quiet.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  quiet.c_cc[VMIN] = 1;
  quiet.c_cc[VTIME] = 0;
  tcsetattr(terminalFd, TCSANOW, &quiet);
  quietFd_ = terminalFd;
  changed_();
  return true;
}

void TerminalModes::unquieten() {
  if (!quiet()) return;
  restoreQuiet();
  changed_();
}

void TerminalModes::restoreQuiet() {
  if (!quiet()) return;
  tcsetattr(quietFd_, TCSANOW, &quietStart_);
  quietFd_ = -1;
}

char TerminalModes::suspendKey() const {
  const cc_t key = start_.c_cc[VSUSP];
  return inputIsTerminal_ && (start_.c_lflag & ISIG) && key != _POSIX_VDISABLE ? static_cast<char>(key) : 0;
}

}  // namespace telvex
