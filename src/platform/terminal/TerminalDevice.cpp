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

// The exit hook: the device's restore.
void restoreAtExit(void* device) { static_cast<TerminalDevice*>(device)->restore(); }

}  // namespace

TerminalDevice::TerminalDevice(Clock& clock, int inputFd, int terminalFd, std::string termName, bool utf8, int outputFd)
    : clock_(clock), in_(inputFd), term_(terminalFd), out_(outputFd), utf8_(utf8) {
  if (term_ >= 0) loadEntry(termName);
  const Terminfo* ti = ti_.get();
  // What isatty asks; the modes are the ones the way back sets again.
  inputIsTerminal_ = tcgetattr(in_, &savedModes_) == 0;
  if (!problem_.empty()) {  // the terminal stays as it is: no modes, no handlers
    phase_ = Phase::Untouched;
    return;
  }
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
  enterRawModes();
  armEmergencyRestore();
  terminal_signals::setStopArmed(true);
  terminal_signals::setExitHook(restoreAtExit, this);
}

// Restores the terminal and takes the signal handlers back.
TerminalDevice::~TerminalDevice() {
  restore();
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

void TerminalDevice::enterRawModes() {
  if (!inputIsTerminal_) return;  // savedModes_ read at start
  modesFd_ = in_;
  rawModes_ = savedModes_;
  rawModes_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  rawModes_.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  rawModes_.c_cc[VMIN] = 1;
  rawModes_.c_cc[VTIME] = 0;
  tcsetattr(modesFd_, TCSANOW, &rawModes_);
  // With its signals off the terminal sends its suspend key as a byte: it stops the program
  // when a stop can come back.
  const cc_t suspend = savedModes_.c_cc[VSUSP];
  if ((savedModes_.c_lflag & ISIG) && suspend != _POSIX_VDISABLE && terminal_signals::jobControl())
    suspendKey_ = static_cast<char>(suspend);
}

void TerminalDevice::armEmergencyRestore() {
  std::string bytes;
  if (renderer_) bytes = renderer_->emergencyBytes() + pasteOff_;
  if (term_ < 0 && modesFd_ < 0) {  // nothing to give back at a stop either
    terminal_signals::armStop({}, -1, savedModes_, rawModes_);
    return;
  }
  if (quietTerminal_) {
    terminal_signals::armEmergency(term_, bytes, term_, terminalModes_);
  } else {
    terminal_signals::armEmergency(term_, bytes, modesFd_, savedModes_);
  }
  // A stop leaves the cursor below the model for the shell: on the row after it, or on a new row
  // scrolled in at the bottom of a terminal no taller than the model.
  if (renderer_) {
    if (rows_ > kRows) {
      bytes += ti_->format("cup", kRows, 0);
    } else {
      const std::string scroll = ti_->get("ind");
      bytes += ti_->format("cup", rows_ - 1, 0) + (scroll.empty() ? "\n" : scroll);
    }
  }
  terminal_signals::armStop(bytes, modesFd_, savedModes_, rawModes_);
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
}

bool TerminalDevice::handleResize() {
  if (!terminal_signals::takeResize()) return false;
  updateSize();
  if (!renderer_) return true;
  armEmergencyRestore();  // the row below the model may have moved
  renderer_->redrawAll();
  if (renderer_->haveModel() && hasTerminal()) draw();
  return true;
}

bool TerminalDevice::handleContinue() {
  if (!terminal_signals::takeContinue()) return false;
  if (!hasTerminal()) return true;  // a command has the terminal, or nobody
  if (modesFd_ >= 0) tcsetattr(modesFd_, TCSANOW, &rawModes_);
  pasteActive_ = false;  // the stop switched it off; the next poll switches it on
  terminal_signals::takeResize();  // the redraw below covers it
  updateSize();
  if (!renderer_) return true;
  armEmergencyRestore();
  // The shell and whatever ran meanwhile drew on the terminal: nothing of it is known any more.
  std::string out = renderer_->takeBack();
  renderer_->redrawAll();
  if (renderer_->haveModel()) out += renderer_->render();
  flush(out);
  return true;
}

void TerminalDevice::handleSignals() {
  if (!handleContinue()) handleResize();
}

// ---- drawing ----

// Takes the model and draws what changed, unless the terminal is a command's or given back.
void TerminalDevice::present(const Screen& screen) {
  if (!renderer_) return;
  renderer_->setModel(screen);
  if (!hasTerminal()) return;
  if (!handleContinue() && !handleResize()) draw();
}

void TerminalDevice::draw() {
  std::string out = renderer_->render();
  if (bellPending_) {
    bellPending_ = false;
    out.insert(0, renderer_->capabilities().bel);
  }
  if ((renderer_->shapeChanged() && !shapeArmed_) || renderer_->noticeShown() != noticeArmed_) {
    shapeArmed_ = renderer_->shapeChanged();
    noticeArmed_ = renderer_->noticeShown();
    armEmergencyRestore();
  }
  flush(out);
  if (!decoder_ && inputIsTerminal_) decoder();  // the key table, once the first frame is out
}

void TerminalDevice::flush(std::string& out) {
  if (out.empty() || term_ < 0) return;
  writeAll(term_, out);
  ++writes_;
  bytesSent_ += out.size();
  out.clear();
}

// Sounds the terminal's bell; keys applied in a burst ring once, when the burst is over.
void TerminalDevice::bell() {
  if (!renderer_ || (phase_ != Phase::Keys && phase_ != Phase::Command)) return;
  bellPending_ = true;
  if ((decoder_ && decoder_->hasEvents()) || (inputIsTerminal_ && inputWaiting(in_))) return;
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
  if (!decoder_) {
    const Terminfo* ti = ti_.get();
    decoder_ = std::make_unique<KeyDecoder>(
        keyBindings([ti](const char* capname) -> const char* { return ti ? ti->raw(capname) : nullptr; }), utf8_);
    if (!pasteOn_.empty()) decoder_->setPasteMarkers(ti->get("PS"), ti->get("PE"));
    decoder_->setSuspendKey(suspendKey_);
  }
  return *decoder_;
}

void TerminalDevice::feedKeys(std::string bytes) {
  removeLateReplies(bytes);
  if (!bytes.empty()) decoder().feed(bytes, clock_.now());
}

KeyEvent TerminalDevice::nextDecoded(double now) {
  KeyEvent event = decoder_->next(now);
  if (event.kind != KeyEvent::Kind::Suspend) return event;
  terminal_signals::stopNow();  // back here after the continue; the next poll redraws
  return {};
}

bool TerminalDevice::readSome(int fd, std::string& bytes, int timeoutMs, std::size_t most) {
  char buf[kInputPiece];
  most = std::min(most, sizeof buf);
  for (;;) {
    if (fd == in_ && inputEnded_) return false;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, buf, most);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // end of input, or the terminal hung up
      if (fd == in_) inputEnded_ = true;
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
  const bool queued = decoder_ && decoder_->hasEvents();
  if (!queued) terminal_signals::drainWake();
  if (terminal_signals::takeBreak()) return {KeyEvent::Kind::Break, {}};
  handleSignals();
  if (!inputIsTerminal_) return pollRedirected();
  if (!pasteActive_ && !pasteOn_.empty() && hasTerminal()) {
    pasteActive_ = true;
    std::string on = pasteOn_;
    flush(on);
  }
  if (!queued) readAvailable();
  // The start of a late report that did not go on in time is typed input after all.
  if (!replyStart_.empty() && (inputEnded_ || clock_.now() >= replyStartSince_ + lateReplyHold)) {
    decoder().feed(replyStart_, clock_.now());
    replyStart_.clear();
  }
  if (!decoder_) return {inputEnded_ ? KeyEvent::Kind::Ended : KeyEvent::Kind::None, {}};  // no byte yet
  // At the end of input a pending sequence cannot grow any more: its wait is over.
  const double now = inputEnded_ ? HUGE_VAL : clock_.now();
  if (renderer_ && renderer_->tooSmall()) return pollAtNotice(now);
  KeyEvent event = nextDecoded(now);
  if (event.kind == KeyEvent::Kind::None && inputEnded_ && !decoder_->deadline()) {
    return {KeyEvent::Kind::Ended, {}};
  }
  return event;
}

KeyEvent TerminalDevice::pollAtNotice(double now) {
  for (KeyEvent event = decoder_->next(now); event.kind != KeyEvent::Kind::None; event = decoder_->next(now)) {
    if (event.kind == KeyEvent::Kind::Suspend) {
      terminal_signals::stopNow();
      return {};
    }
    if (event.kind == KeyEvent::Kind::Key && event.paste == 0 && event.text == "\x03")
      return {KeyEvent::Kind::Break, {}};
  }
  if (inputEnded_ && !decoder_->deadline()) return {KeyEvent::Kind::Ended, {}};
  return {};
}

KeyEvent TerminalDevice::pollRedirected() {
  const int byte = inputEnded_ ? kInputEnded : readByte(in_);
  if (byte == kNoInput) return {};
  if (byte == kInputEnded) {
    inputEnded_ = true;
    return {KeyEvent::Kind::Ended, {}};
  }
  return {KeyEvent::Kind::Key, std::string(1, static_cast<char>(byte))};
}

// Blocks until input, a signal or the decoder's deadline.
void TerminalDevice::waitForInput() {
  ringPendingBell();
  if (inputEnded_) return;
  int timeout = -1;
  if (inputIsTerminal_) {
    std::optional<double> deadline;
    if (decoder_) {
      if (decoder_->hasEvents()) return;  // e.g. a key read together with a dropped one
      deadline = decoder_->deadline();
    }
    if (!replyStart_.empty()) deadline = std::min(deadline.value_or(HUGE_VAL), replyStartSince_ + lateReplyHold);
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
  if (!inputIsTerminal_) return;  // redirected input is data, not type-ahead
  if (lateReplies_ > 0) readAvailable();  // a late report among them is one owed no more
  tcflush(in_, TCIFLUSH);
  // What arrived since goes too, as far as a few pieces: a flood that goes on is not waited out.
  constexpr int kPieces = 16;
  for (int i = 0; i < kPieces && readAvailable(); ++i) {
    if (decoder_) decoder_->clear();
  }
  if (decoder_) decoder_->clear();
}

std::size_t TerminalDevice::keysHeld() const { return (decoder_ ? decoder_->held() : 0) + replyStart_.size(); }

// ---- standard input and output ----

// Whether standard input is the terminal drawn on.
bool TerminalDevice::inputIsConsole() const { return renderer_ && inputIsTerminal_ && sameTerminal(in_, term_); }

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
