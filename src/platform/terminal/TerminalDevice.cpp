#include "platform/terminal/TerminalDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdlib>

#include "console/Clock.h"
#include "platform/terminal/Descriptors.h"
#include "platform/terminal/TerminalSignals.h"
#include "platform/terminal/Terminfo.h"
#include "rules/Rounding.h"

namespace telvex {

namespace {

// The entries tried when TERM names none that is installed here: what nearly every terminal
// emulator understands, then the plainest one with colours.
constexpr const char* kFallbackEntries[] = {"xterm-256color", "ansi"};

// A positive number from the environment, else `otherwise`.
int environmentNumber(const char* name, int otherwise) {
  const char* text = std::getenv(name);
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : otherwise;
}

// The exit hook: the device gives the terminal back.
void restoreAtExit(void* device) { static_cast<TerminalDevice*>(device)->giveBack(); }

}  // namespace

TerminalDevice::TerminalDevice(Clock& clock, int inputFd, int terminalFd, std::string termName, bool utf8, int outputFd)
    : clock_(clock),
      in_(inputFd),
      term_(terminalFd),
      out_(outputFd),
      modes_(inputFd, [this] { syncEmergency(); }),
      input_(clock, inputFd, modes_.inputIsTerminal(), utf8) {
  if (term_ >= 0) loadEntry(termName);
  const Terminfo* ti = ti_.get();
  if (!problem_.empty()) return;  // the terminal stays as it is: no modes, no handlers
  terminal_signals::install();
  handlersInstalled_ = true;
  updateSize();
  if (ti != nullptr) renderer_ = std::make_unique<TerminalRenderer>(*ti, utf8, rows_, cols_);
  // Bracketed paste, where the entry has all four of its strings and the keys come from the
  // terminal drawn on.
  if (inputIsConsole() && ti->has("PS") && ti->has("PE") && ti->has("BE") && ti->has("BD")) {
    pasteOn_ = ti->get("BE");
    pasteOff_ = ti->get("BD");
  }
  input_.setSource(ti, !pasteOn_.empty(), modes_.suspendKey());
  modes_.take();
  terminal_signals::setExitHook(restoreAtExit, this);
}

// Gives the terminal back and takes the signal handlers back.
TerminalDevice::~TerminalDevice() {
  giveBack();
  terminal_signals::clearExitHook(this);
  if (handlersInstalled_) terminal_signals::uninstall();
  if (ownsTerminal_ && term_ >= 0) ::close(term_);
}

void TerminalDevice::loadEntry(const std::string& termName) {
  if (!termName.empty()) ti_ = Terminfo::load(termName);
  entryName_ = termName;
  for (const char* fallback : kFallbackEntries) {
    if (ti_) break;
    ti_ = Terminfo::load(fallback);
    entryName_ = fallback;
  }
  const std::string named = termName.empty() ? "TERM is not set" : "TERM=" + termName;
  if (!ti_) {
    entryName_.clear();
    problem_ = "telvex: " + named +
               " and no terminfo entry for it, xterm-256color or ansi is installed: set TERM to your "
               "terminal's type (install ncurses-term for more types)";
  } else if (!ti_->has("cup")) {
    problem_ = "telvex: " + named +
               " names a terminal that cannot place the cursor: set TERM to your terminal's type, for "
               "instance TERM=xterm-256color";
  }
}

void TerminalDevice::syncEmergency() {
  const TerminalModes::Phase phase = modes_.phase();
  const EmergencyState now{phase, renderer_ && renderer_->shapeChanged(), renderer_ && renderer_->noticeShown(),
                           modes_.quiet(), rows_, cols_};
  if (now == armed_) return;
  armed_ = now;
  if (!modes_.held()) {
    terminal_signals::disarmEmergency();
    return;
  }
  const bool command = phase == TerminalModes::Phase::Command;
  const std::string bytes = renderer_ ? renderer_->emergencyBytes(command) + pasteOff_ : std::string{};
  if (modes_.quiet()) {
    terminal_signals::armEmergency(term_, bytes, modes_.quietFd(), modes_.quietStartModes());
  } else {
    terminal_signals::armEmergency(term_, bytes, modes_.fd(), modes_.startModes());
  }
  // A stop while the program has the terminal gives it back the same way (a command's stop is
  // the command's affair).
  terminal_signals::armStop(command ? std::string_view{} : std::string_view{bytes}, modes_.fd(), modes_.startModes(),
                            modes_.keyModes());
  terminal_signals::setCommandRunning(command);
}

void TerminalDevice::updateSize() {
  if (term_ < 0) return;
  winsize ws{};
  int rows = 0, cols = 0;
  if (ioctl(term_, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  // A terminal that does not know its size (a serial line before stty is told) reports 0: then
  // LINES and COLUMNS tell, else the model is taken to fit.
  if (rows <= 0 || cols <= 0) {
    rows = environmentNumber("LINES", kRows);
    cols = environmentNumber("COLUMNS", kColumns);
  }
  rows_ = rows;
  cols_ = cols;
  if (renderer_) renderer_->setSize(rows_, cols_);
  syncEmergency();  // the row below the model may have moved
}

void TerminalDevice::takeSignals(bool afterCommand) {
  if (!hasTerminal()) return;  // a command has the terminal, or nobody: taken once it is back
  const bool continued = terminal_signals::takeContinue();
  const bool resized = terminal_signals::takeResize();
  if (resized || continued) updateSize();
  // What the command left stays: its stop was its own, a resize changes only the size.
  if (afterCommand || (!continued && !resized)) return;
  if (continued) {
    modes_.reassert();     // a stop by other means than the suspend key
    pasteModeOn_ = false;  // the stop switched it off; the next poll switches it on
  }
  if (!renderer_) return;
  // The shell and whatever ran meanwhile drew on the terminal, or the terminal moved what it
  // showed: nothing of it is known any more, the cursor's visibility neither. The frame owed
  // draws it all.
  renderer_->redrawAll();
  frameOwed_ = renderer_->haveModel();
}

// ---- drawing ----

// Takes the model and draws what changed, unless the terminal is a command's or given back.
void TerminalDevice::present(const Screen& screen) {
  if (!renderer_) return;
  renderer_->setModel(screen);
  if (!hasTerminal()) return;
  frameOwed_ = false;
  draw();
}

bool TerminalDevice::frameOwed() const { return frameOwed_; }

void TerminalDevice::draw() {
  std::string out = renderer_->render();
  if (bellPending_) {
    bellPending_ = false;
    out.insert(0, renderer_->capabilities().bel);
  }
  flush(out);
}

void TerminalDevice::flush(std::string& out) {
  if (out.empty() || term_ < 0) return;
  writeAll(term_, out);
  ++writes_;
  bytesSent_ += out.size();
  out.clear();
  syncEmergency();  // the renderer's state may have changed with them
}

// Sounds the terminal's bell; keys applied in a burst ring once, when the burst is over.
void TerminalDevice::bell() {
  if (!renderer_ || !modes_.held()) return;
  bellPending_ = true;
  if (input_.keysWaiting()) return;
  ringPendingBell();
}

void TerminalDevice::ringBell() {
  bellPending_ = true;
  ringPendingBell();
}

void TerminalDevice::ringPendingBell() {
  if (!bellPending_) return;
  bellPending_ = false;
  if (!renderer_ || !hasTerminal()) return;
  std::string out = renderer_->capabilities().bel;
  flush(out);
}

std::string TerminalDevice::pasteModeOff() {
  if (!pasteModeOn_) return {};
  pasteModeOn_ = false;
  return pasteOff_;
}

// ---- keys ----

KeyEvent TerminalDevice::nextDecoded() {
  KeyEvent event = input_.next();
  return event.kind == KeyEvent::Kind::Suspend ? suspendKeyTyped() : event;
}

KeyEvent TerminalDevice::suspendKeyTyped() {
  if (!terminal_signals::stopWouldHold(in_)) return {KeyEvent::Kind::Key, std::string(1, modes_.suspendKey())};
  terminal_signals::stopGroup();  // back here after the continue; the next poll takes it
  return {};
}

// Takes the next key event: a break, the signals on the way, then the input's next key. Input is
// read a piece at a time, and only once the keys of the last piece are taken.
KeyEvent TerminalDevice::pollKey() {
  const bool queued = input_.eventsWaiting();
  if (!queued) terminal_signals::drainWake();
  if (terminal_signals::takeBreak()) return {KeyEvent::Kind::Break, {}};
  takeSignals();
  if (!input_.fromTerminal()) return input_.nextRedirected();
  if (!pasteModeOn_ && !pasteOn_.empty() && hasTerminal()) {
    pasteModeOn_ = true;
    std::string on = pasteOn_;
    flush(on);
  }
  if (!queued) input_.readAvailable();
  input_.releaseReplyStart(lateReplyHold);
  if (renderer_ && renderer_->tooSmall()) return pollAtNotice();
  return nextDecoded();
}

KeyEvent TerminalDevice::pollAtNotice() {
  for (KeyEvent event = input_.next(); event.kind != KeyEvent::Kind::None; event = input_.next()) {
    if (event.kind == KeyEvent::Kind::Ended) return event;
    if (event.kind == KeyEvent::Kind::Suspend) {
      event = suspendKeyTyped();
      if (event.kind == KeyEvent::Kind::None) return event;
    }
    if (event.kind == KeyEvent::Kind::Key && event.paste == 0 && event.text == "\x03")
      return {KeyEvent::Kind::Break, {}};
  }
  return {};
}

// Blocks until input, a signal or the input's own deadline. The key table is built here, while
// nothing waits for it, once the first frame is out.
void TerminalDevice::waitForInput() {
  ringPendingBell();
  if (input_.ended()) return;
  int timeout = -1;
  if (input_.fromTerminal()) {
    input_.prepare();
    if (input_.eventsWaiting()) return;  // e.g. a key read together with a dropped one
    if (const auto deadline = input_.wakeAt(lateReplyHold)) {
      const double left = *deadline - clock_.now();
      timeout = left <= 0 ? 0 : static_cast<int>(roundUp(left * 1000.0));
    }
  }
  pollfd fds[2] = {{in_, POLLIN, 0}, {terminal_signals::wakeFd(), POLLIN, 0}};
  const int nfds = fds[1].fd >= 0 ? 2 : 1;
  ::poll(fds, nfds, timeout);  // EINTR: a signal; pollKey looks at it
}

// Drops the keys typed so far.
void TerminalDevice::discardTypeahead() { input_.discard(); }

std::size_t TerminalDevice::keysHeld() const { return input_.held(); }

// ---- standard input and output ----

// Whether standard input is the terminal drawn on.
bool TerminalDevice::inputIsConsole() const {
  return renderer_ && modes_.inputIsTerminal() && sameTerminal(in_, term_);
}

// Whether standard output is the terminal drawn on.
bool TerminalDevice::outputIsConsole() const { return renderer_ && isatty(out_) == 1 && sameTerminal(out_, term_); }

// Writes bytes to standard output.
void TerminalDevice::writeStandardOutput(std::string_view bytes) { writeAll(out_, bytes); }

std::unique_ptr<TerminalDevice> openConsoleDevice(bool utf8, Clock& clock) {
  int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  // Without a controlling terminal (setsid), a terminal that is both standard input and output.
  if (tty < 0 && isatty(0) == 1 && isatty(1) == 1 && sameTerminal(0, 1)) tty = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  const char* term = std::getenv("TERM");
  auto device = std::make_unique<TerminalDevice>(clock, 0, tty, term ? term : "", utf8, 1);
  device->ownsTerminal_ = tty >= 0;
  return device;
}

}  // namespace telvex
