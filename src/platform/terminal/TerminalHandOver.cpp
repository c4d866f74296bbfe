// The hand-over of the terminal: to a command and back, and for good at the end; the phases
// the device goes through on the way.
#include <termios.h>

#include "platform/terminal/TerminalDevice.h"
#include "platform/terminal/TerminalSignals.h"

namespace telvex {

// ---- hand-over ----

// Draws the model, then gives the terminal to a command in the modes it had at start.
void TerminalDevice::suspend(const Screen& screen) {
  if (!hasTerminal()) return;
  present(screen);
  if (renderer_) {
    ringPendingBell();
    std::string out = renderer_->handOver() + pasteModeOff();
    flush(out);
  }
  // From here on the terminal's keys are the command's: no stop of ours, no quit.
  terminal_signals::setCommandRunning(true);
  if (modesFd_ >= 0) tcsetattr(modesFd_, TCSANOW, &savedModes_);
  handOverToCommand();
}

// Takes the terminal back after a command; where the command left the cursor is asked later,
// when it is needed.
void TerminalDevice::resume() {
  if (!takeBackFromCommand()) return;
  if (modesFd_ >= 0) tcsetattr(modesFd_, TCSANOW, &rawModes_);
  terminal_signals::setCommandRunning(false);
  terminal_signals::drainWake();
  terminal_signals::takeBreak();     // an interrupt meant for the command
  terminal_signals::takeContinue();  // a stop during the command: the command's affair
  if (terminal_signals::takeResize()) updateSize();
  if (!renderer_) return;
  armEmergencyRestore();
  std::string out = renderer_->takeBack();
  flush(out);
}

// Gives the terminal back for good: attributes, cursor and modes as at start.
void TerminalDevice::restore() {
  if (phase_ != Phase::Keys && phase_ != Phase::Command) return;
  awaitLateReplies();
  const Phase was = giveBack();
  if (renderer_) {
    ringPendingBell();  // given back: a bell still held is dropped
    std::string out = renderer_->handBack(was == Phase::Keys) + pasteModeOff();
    flush(out);
  }
  if (modesFd_ >= 0) tcsetattr(modesFd_, TCSANOW, &savedModes_);
  if (quietTerminal_) {  // a late answer waiting there is no input for the shell
    if (lateReplies_ > 0) tcflush(term_, TCIFLUSH);
    tcsetattr(term_, TCSANOW, &terminalModes_);
    quietTerminal_ = false;
  }
  terminal_signals::disarmEmergency();
}

// ---- phases ----

void TerminalDevice::handOverToCommand() {
  if (phase_ == Phase::Keys) phase_ = Phase::Command;
}

bool TerminalDevice::takeBackFromCommand() {
  if (phase_ != Phase::Command && phase_ != Phase::Keys) return false;
  phase_ = Phase::Keys;
  return true;
}

TerminalDevice::Phase TerminalDevice::giveBack() {
  const Phase was = phase_;
  phase_ = Phase::Restored;
  return was;
}

bool TerminalDevice::presentAtCommandCursor(const Screen& screen) {
  if (!renderer_ || !hasTerminal()) return true;  // nothing is drawn
  if (terminal_signals::takeResize()) updateSize();
  // Only row 25 is drawn there, on a terminal that has it.
  if (!renderer_->keepsCursor() && renderer_->shownRows() == kRows && !renderer_->tooSmall()) return false;
  renderer_->setModel(screen);
  std::string out = renderer_->renderAtCommandCursor();
  flush(out);
  return true;
}

}  // namespace telvex
