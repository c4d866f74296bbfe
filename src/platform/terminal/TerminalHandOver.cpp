// The hand-over of the terminal: to a command and back, and for good at the end.
#include <termios.h>

#include "platform/terminal/TerminalDevice.h"
#include "platform/terminal/TerminalSignals.h"

namespace telvex {

// Draws the model, then gives the terminal to a command in the modes it had at start.
void TerminalDevice::handOver(const Screen& screen) {
  if (!hasTerminal()) return;
  present(screen);
  if (renderer_) {
    ringPendingBell();
    std::string out = renderer_->handOver() + pasteModeOff();
    flush(out);
  }
  // From here on the terminal's keys are the command's: no stop of ours, no quit.
  modes_.handOver();
}

// Takes the terminal back after a command; where the command left the cursor is asked later,
// when it is needed.
void TerminalDevice::takeBack() {
  if (!modes_.takeBack()) return;
  terminal_signals::drainWake();
  terminal_signals::takeBreak();  // an interrupt meant for the command
  takeSignals(true);
  if (!renderer_) return;
  std::string out = renderer_->takeBack();
  flush(out);
}

// Gives the terminal back for good: attributes, cursor and modes as at start.
void TerminalDevice::giveBack() {
  if (!modes_.held()) return;
  awaitLateReplies();
  // A late answer waiting on a quiet terminal is no input for the shell.
  if (modes_.quiet() && input_.repliesOwed() > 0) tcflush(modes_.quietFd(), TCIFLUSH);
  const TerminalModes::Phase was = modes_.giveBack();
  if (renderer_) {
    ringPendingBell();  // given back: a bell still held is dropped
    std::string out = renderer_->giveBack(was == TerminalModes::Phase::Keys) + pasteModeOff();
    flush(out);
  }
}

void TerminalDevice::presentAtCommandCursor(const Screen& screen) {
  if (!renderer_ || !hasTerminal()) return;  // nothing is drawn
  takeSignals(true);
  renderer_->setModel(screen);
  std::string out = renderer_->renderAtCommandCursor();
  flush(out);
}

}  // namespace telvex
