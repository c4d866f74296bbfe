#include "platform/terminal/TerminalDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "console/Clock.h"
#include "keyboard/KeyDecoder.h"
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
      input_(utf8) {
  if (term_ >= 0) loadEntry(termName);
  const Terminfo* ti = ti_.get();
  if (!problem_.empty()) return;  // the terminal stays as it is: no modes, no handlers
  terminal_signals::install();
  installed_ = true;
  updateSize();
  if (ti != nullptr) renderer_ = std::make_unique<TerminalRenderer>(*ti, utf8, rows_, cols_);
  // Bracketed paste, where the entry has all four of its strings and the keys come from the
  // terminal drawn on.
  if (inputIsConsole() && ti->has("PS") && ti->has("PE") && ti->has("BE") && ti->has("BD")) {
    pasteOn_ = ti->get("BE");
    pasteOff_ = ti->get("BD");
  }
  modes_.take();
  terminal_signals::setExitHook(restoreAtExit, this);
}

// Restores the terminal and takes the signal handlers back.
TerminalDevice::~TerminalDevice() {
  giveBack();
  terminal_signals::clearExitHook(this);
  if (installed_) terminal_signals::uninstall();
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
  if (phase != TerminalModes::Phase::Keys && phase != TerminalModes::Phase::Command) {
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
    modes_.reassert();       // a stop by other means than the suspend key
    pasteActive_ = false;    // the stop switched it off; the next poll switches it on
  }
  if (!renderer_) return;
  // The shell and whatever ran meanwhile drew on the terminal, or the terminal moved what it
  // showed: nothing of it is known any more.
  if (continued) {
    std::string out = renderer_->takeBack();
    flush(out);
  }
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
  if (!input_.decoder && modes_.inputIsTerminal()) decoder();  // the key table, once the first frame is out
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
  const TerminalModes::Phase phase = modes_.phase();
  if (!renderer_ || (phase != TerminalModes::Phase::Keys && phase != TerminalModes::Phase::Command)) return;
  bellPending_ = true;
  if ((input_.decoder && input_.decoder->hasEvents()) || (modes_.inputIsTerminal() && inputWaiting(in_))) return;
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
  if (!pasteActive_) return {};
  pasteActive_ = false;
  return pasteOff_;
}

// ---- keys ----

KeyDecoder& TerminalDevice::decoder() {
  if (!input_.decoder) {
    const Terminfo* ti = ti_.get();
    input_.decoder = std::make_unique<KeyDecoder>(
        keyBindings([ti](const char* capname) -> const char* { return ti ? ti->raw(capname) : nullptr; }), input_.utf8);
    if (!pasteOn_.empty()) input_.decoder->setPasteMarkers(ti->get("PS"), ti->get("PE"));
    input_.decoder->setSuspendKey(modes_.suspendKey());
  }
  return *input_.decoder;
}

void TerminalDevice::feedKeys(std::string bytes) {
  removeLateReplies(bytes);
  if (!bytes.empty()) decoder().feed(bytes, clock_.now());
}

KeyEvent TerminalDevice::nextDecoded(double now) {
  KeyEvent event = input_.decoder->next(now);
  return event.kind == KeyEvent::Kind::Suspend ? suspendKeyTyped() : event;
}

KeyEvent TerminalDevice::suspendKeyTyped() {
  if (!terminal_signals::stopWouldHold(in_)) return {KeyEvent::Kind::Key, std::string(1, modes_.suspendKey())};
  terminal_signals::stopGroup();  // back here after the continue; the next poll takes it
  return {};
}

bool TerminalDevice::readSome(int fd, std::string& bytes, int timeoutMs, std::size_t most) {
  char buf[kInputPiece];
  most = std::min(most, sizeof buf);
  for (;;) {
    if (fd == in_ && input_.ended) return false;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, buf, most);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // end of input, or the terminal hung up
      if (fd == in_) input_.ended = true;
      return false;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    return true;
  }
}

bool TerminalDevice::readAvailable() {
  std::string bytes;
  if (!readSome(in_, bytes, 0)) return false;
  feedKeys(std::move(bytes));
  return true;
}

// Takes the next key event: a break, a resize redraw on the way, then the decoder's next key.
// Input is read a piece at a time, and only once the keys of the last piece are taken.
KeyEvent TerminalDevice::pollKey() {
  const bool queued = input_.decoder && input_.decoder->hasEvents();
  if (!queued) terminal_signals::drainWake();
  if (terminal_signals::takeBreak()) return {KeyEvent::Kind::Break, {}};
  takeSignals();
  if (!modes_.inputIsTerminal()) return pollRedirected();
  if (!pasteActive_ && !pasteOn_.empty() && hasTerminal()) {
    pasteActive_ = true;
    std::string on = pasteOn_;
    flush(on);
  }
  if (!queued) readAvailable();
  // The start of a late report that did not go on in time is typed input after all.
  if (!owed_.start.empty() && (input_.ended || clock_.now() >= owed_.startSince + lateReplyHold)) {
    decoder().feed(owed_.start, clock_.now());
    owed_.start.clear();
  }
  if (!input_.decoder) return {input_.ended ? KeyEvent::Kind::Ended : KeyEvent::Kind::None, {}};  // no byte yet
  // At the end of input a pending sequence cannot grow any more: its wait is over.
  const double now = input_.ended ? HUGE_VAL : clock_.now();
  if (renderer_ && renderer_->tooSmall()) return pollAtNotice(now);
  KeyEvent event = nextDecoded(now);
  if (event.kind == KeyEvent::Kind::None && input_.ended && !input_.decoder->deadline()) {
    return {KeyEvent::Kind::Ended, {}};
  }
  return event;
}

KeyEvent TerminalDevice::pollAtNotice(double now) {
  for (KeyEvent event = input_.decoder->next(now); event.kind != KeyEvent::Kind::None; event = input_.decoder->next(now)) {
    if (event.kind == KeyEvent::Kind::Suspend) {
      event = suspendKeyTyped();
      if (event.kind == KeyEvent::Kind::None) return event;
    }
    if (event.kind == KeyEvent::Kind::Key && event.paste == 0 && event.text == "\x03")
      return {KeyEvent::Kind::Break, {}};
  }
  if (input_.ended && !input_.decoder->deadline()) return {KeyEvent::Kind::Ended, {}};
  return {};
}

KeyEvent TerminalDevice::pollRedirected() {
  const int byte = input_.ended ? kInputEnded : readByte(in_);
  if (byte == kNoInput) return {};
  if (byte == kInputEnded) {
    input_.ended = true;
    return {KeyEvent::Kind::Ended, {}};
  }
  return {KeyEvent::Kind::Key, std::string(1, static_cast<char>(byte))};
}

// Blocks until input, a signal or the decoder's deadline.
void TerminalDevice::waitForInput() {
  ringPendingBell();
  if (input_.ended) return;
  int timeout = -1;
  if (modes_.inputIsTerminal()) {
    std::optional<double> deadline;
    if (input_.decoder) {
      if (input_.decoder->hasEvents()) return;  // e.g. a key read together with a dropped one
      deadline = input_.decoder->deadline();
    }
    if (!owed_.start.empty()) deadline = std::min(deadline.value_or(HUGE_VAL), owed_.startSince + lateReplyHold);
    if (deadline) {
      const double left = *deadline - clock_.now();
      timeout = left <= 0 ? 0 : static_cast<int>(roundUp(left * 1000.0));
    }
  }
  pollfd fds[2] = {{in_, POLLIN, 0}, {terminal_signals::wakeFd(), POLLIN, 0}};
  const int nfds = fds[1].fd >= 0 ? 2 : 1;
  ::poll(fds, nfds, timeout);  // EINTR: a signal; pollKey looks at it
}

// Drops the keys typed so far.
void TerminalDevice::discardTypeahead() {
  if (!modes_.inputIsTerminal()) return;  // redirected input is data, not type-ahead
  if (owed_.count > 0) readAvailable();  // a late report among them is one owed no more
  tcflush(in_, TCIFLUSH);
  // What arrived since goes too, as far as a few pieces: a flood that goes on is not waited out.
  constexpr int kPieces = 16;
  for (int i = 0; i < kPieces && readAvailable(); ++i) {
    if (input_.decoder) input_.decoder->clear();
  }
  if (input_.decoder) input_.decoder->clear();
}

std::size_t TerminalDevice::keysHeld() const { return (input_.decoder ? input_.decoder->held() : 0) + owed_.start.size(); }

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
