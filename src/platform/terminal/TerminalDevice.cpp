#include "platform/terminal/TerminalDevice.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "console/Clock.h"
#include "console/KeyDecoder.h"
#include "platform/terminal/TerminalSignals.h"
#include "platform/terminal/Terminfo.h"

namespace telvex {

namespace {

// Writes all bytes, waiting while the descriptor is full; gives up when it is gone.
void writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN) {
        pollfd pfd{fd, POLLOUT, 0};
        ::poll(&pfd, 1, 100);
        continue;
      }
      return;  // the terminal is gone; nothing more to do
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

// Whether two descriptors are the same terminal.
bool sameTerminal(int a, int b) {
  struct stat sa {}, sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // /dev/tty has a device number of its own: the controlling terminal is matched by its session.
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
         (sa.st_rdev == sb.st_rdev || (tcgetsid(a) >= 0 && tcgetsid(a) == tcgetsid(b)));
}

TerminalDevice* exitHookDevice = nullptr;

// The exit hook: the device's restore.
void restoreAtExit(void* device) { static_cast<TerminalDevice*>(device)->restore(); }

}  // namespace

TerminalDevice::TerminalDevice(Clock& clock, int inputFd, int terminalFd, std::string termName, bool utf8,
                               int outputFd)
    : clock_(clock), in_(inputFd), term_(terminalFd), out_(outputFd), utf8_(utf8) {
  if (term_ >= 0) ti_ = Terminfo::load(termName, term_);
  const Terminfo* ti = ti_.get();
  if (ti != nullptr) reply_ = CursorReport(ti->raw("u6"));
  inputIsTerminal_ = isatty(in_) == 1;
  terminal_signals::install();
  updateSize();
  if (ti != nullptr && ti->has("cup")) renderer_ = std::make_unique<TerminalRenderer>(*ti, utf8, rows_, cols_);
  enterRawModes();
  armEmergencyRestore();
  exitHookDevice = this;
  terminal_signals::setExitHook(restoreAtExit, this);
}

// Restores the terminal and takes the signal handlers back.
TerminalDevice::~TerminalDevice() {
  restore();
  if (exitHookDevice == this) {
    exitHookDevice = nullptr;
    terminal_signals::setExitHook(nullptr, nullptr);
  }
  terminal_signals::uninstall();
  if (ownsTerminal_ && term_ >= 0) ::close(term_);
}

void TerminalDevice::enterRawModes() {
  if (!inputIsTerminal_ || tcgetattr(in_, &savedModes_) != 0) return;
  modesFd_ = in_;
  rawModes_ = savedModes_;
  rawModes_.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
  rawModes_.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR | IGNCR | ISTRIP);
  rawModes_.c_cc[VMIN] = 1;
  rawModes_.c_cc[VTIME] = 0;
  tcsetattr(modesFd_, TCSANOW, &rawModes_);
}

void TerminalDevice::armEmergencyRestore() {
  std::string bytes;
  if (renderer_) bytes = renderer_->emergencyBytes();
  if (term_ < 0 && modesFd_ < 0) return;
  terminal_signals::armEmergency(term_, bytes, modesFd_, savedModes_);
}

void TerminalDevice::updateSize() {
  if (term_ < 0) return;
  winsize ws{};
  int rows = 0, cols = 0;
  if (ioctl(term_, TIOCGWINSZ, &ws) == 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  if (rows <= 0 || cols <= 0) {  // no size from the terminal: what the environment or terminfo says
    const char* l = std::getenv("LINES");
    const char* c = std::getenv("COLUMNS");
    if (l && c) {
      rows = std::atoi(l);
      cols = std::atoi(c);
    }
  }
  if ((rows <= 0 || cols <= 0) && ti_) {
    rows = ti_->number("lines");
    cols = ti_->number("cols");
  }
  if (rows <= 0 || cols <= 0) {
    rows = kRows;
    cols = kColumns;
  }
  rows_ = rows;
  cols_ = cols;
  if (renderer_) renderer_->setSize(rows_, cols_);
}

bool TerminalDevice::handleResize() {
  if (!terminal_signals::takeResize()) return false;
  updateSize();
  if (!renderer_) return true;
  renderer_->resized(rows_, cols_);
  if (renderer_->haveModel() && !suspended_ && !restored_) draw();
  return true;
}

// ---- drawing ----

// Takes the model and draws what changed, unless the terminal is a command's or given back.
void TerminalDevice::present(const Screen& screen) {
  if (!renderer_) return;
  renderer_->setModel(screen);
  if (suspended_ || restored_) return;
  if (!handleResize()) draw();
}

void TerminalDevice::draw() {
  std::string out = renderer_->render();
  if (renderer_->shapeChanged() && !shapeArmed_) {
    shapeArmed_ = true;
    armEmergencyRestore();
  }
  flush(out);
}

void TerminalDevice::flush(std::string& out) {
  if (out.empty() || term_ < 0) return;
  writeAll(term_, out);
  ++writes_;
  bytesSent_ += out.size();
  out.clear();
}

// Sounds the terminal's bell.
void TerminalDevice::bell() {
  if (!renderer_ || restored_) return;
  std::string out = renderer_->capabilities().bel;
  flush(out);
}

// ---- keys ----

KeyDecoder& TerminalDevice::decoder() {
  if (!decoder_) {
    const Terminfo* ti = ti_.get();
    decoder_ = std::make_unique<KeyDecoder>(
        keyBindings([ti](const char* capname) -> const char* { return ti ? ti->raw(capname) : nullptr; }), utf8_);
  }
  return *decoder_;
}

void TerminalDevice::feedKeys(std::string bytes) {
  removeLateReplies(bytes);
  if (!bytes.empty()) decoder().feed(bytes, clock_.now());
}

bool TerminalDevice::readSome(std::string& bytes, int timeoutMs) {
  char buf[4096];
  for (;;) {
    if (inputEnded_) return false;
    pollfd pfd{in_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(in_, buf, sizeof buf);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // end of input, or the terminal hung up
      inputEnded_ = true;
      return false;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    return true;
  }
}

void TerminalDevice::readAvailable() {
  std::string bytes;
  while (readSome(bytes, 0)) {
  }
  feedKeys(std::move(bytes));
}

// Takes the next key event: a break, a resize redraw on the way, then the decoder's next key.
KeyEvent TerminalDevice::pollKey() {
  terminal_signals::drainWake();
  if (terminal_signals::takeBreak()) return {KeyEvent::Kind::Break, {}};
  handleResize();
  if (!inputIsTerminal_) return pollRedirected();
  readAvailable();
  // At the end of input a pending sequence cannot grow any more: resolve it now.
  const double now = clock_.now() + (inputEnded_ ? KeyDecoder::kEscTimeout + 1.0 : 0.0);
  KeyEvent event = decoder().next(now);
  if (event.kind == KeyEvent::Kind::None && inputEnded_ && !decoder().deadline()) {
    return {KeyEvent::Kind::Ended, {}};
  }
  return event;
}

KeyEvent TerminalDevice::pollRedirected() {
  if (inputEnded_) return {KeyEvent::Kind::Ended, {}};
  for (;;) {
    pollfd pfd{in_, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) return {};
    char byte = 0;
    const ssize_t n = ready < 0 ? -1 : ::read(in_, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return {};
    if (n <= 0) {
      inputEnded_ = true;
      return {KeyEvent::Kind::Ended, {}};
    }
    return {KeyEvent::Kind::Key, std::string(1, byte)};
  }
}

// Blocks until input, a signal or the decoder's deadline.
void TerminalDevice::waitForInput() {
  if (inputEnded_) return;
  int timeout = -1;
  if (inputIsTerminal_) {
    if (decoder().hasEvents()) return;  // e.g. a key read together with a dropped one
    if (const auto deadline = decoder().deadline()) {
      const double left = *deadline - clock_.now();
      timeout = left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000.0));
    }
  }
  pollfd fds[2] = {{in_, POLLIN, 0}, {terminal_signals::wakeFd(), POLLIN, 0}};
  const int nfds = fds[1].fd >= 0 ? 2 : 1;
  ::poll(fds, nfds, timeout);  // EINTR: a signal; pollKey looks at it
}

// Drops the keys typed so far.
void TerminalDevice::discardTypeahead() {
  if (!inputIsTerminal_) return;  // redirected input is data, not type-ahead
  tcflush(in_, TCIFLUSH);
  readAvailable();
  decoder().clear();
}

void TerminalDevice::removeLateReplies(std::string& bytes) {
  while (lateReplies_ > 0) {
    const auto reply = reply_.matchReply(bytes);
    if (!reply) break;
    bytes.erase(reply->start, reply->end - reply->start);
    --lateReplies_;
  }
}

// ---- hand-over ----

// Draws the model, then gives the terminal to a command in the modes it had at start.
void TerminalDevice::suspend(const Screen& screen) {
  if (suspended_ || restored_) return;
  present(screen);
  if (renderer_) {
    std::string out = renderer_->handOver();
    flush(out);
  }
  if (modesFd_ >= 0) tcsetattr(modesFd_, TCSANOW, &savedModes_);
  suspended_ = true;
}

// Takes the terminal back after a command and asks where the command left the cursor.
std::optional<CursorPosition> TerminalDevice::resume() {
  if (restored_) return std::nullopt;
  suspended_ = false;
  if (modesFd_ >= 0) tcsetattr(modesFd_, TCSANOW, &rawModes_);
  terminal_signals::drainWake();
  terminal_signals::takeBreak();  // an interrupt meant for the command
  if (terminal_signals::takeResize()) updateSize();
  if (!renderer_) return std::nullopt;

  std::string out = renderer_->takeBack();
  const std::string& query = renderer_->capabilities().u7;
  if (query.empty() || !inputIsTerminal_) {
    flush(out);
    return std::nullopt;
  }
  out += query;
  flush(out);

  // The answer is read apart from the keys; whatever else arrives meanwhile is typed input.
  std::string got;
  const double deadline = clock_.now() + cursorReplyTimeout;
  for (;;) {
    if (const auto reply = reply_.matchReply(got)) {
      feedKeys(got.substr(0, reply->start) + got.substr(reply->end));
      return reply->position;
    }
    const double left = deadline - clock_.now();
    if (left <= 0 || !readSome(got, static_cast<int>(std::ceil(left * 1000.0)))) break;
  }
  ++lateReplies_;  // an answer that comes later must not become keys
  feedKeys(std::move(got));
  return std::nullopt;
}

// Gives the terminal back for good: attributes, cursor and modes as at start.
void TerminalDevice::restore() {
  if (restored_) return;
  restored_ = true;
  if (renderer_) {
    std::string out = renderer_->handBack(!suspended_);
    flush(out);
  }
  if (modesFd_ >= 0) tcsetattr(modesFd_, TCSANOW, &savedModes_);
  terminal_signals::disarmEmergency();
}

// ---- standard input and output ----

// Whether standard input is the terminal drawn on.
bool TerminalDevice::inputIsConsole() const { return renderer_ && inputIsTerminal_ && sameTerminal(in_, term_); }

// Whether standard output is the terminal drawn on.
bool TerminalDevice::outputIsConsole() const {
  return renderer_ && isatty(out_) == 1 && sameTerminal(out_, term_);
}

// Writes bytes to standard output.
void TerminalDevice::writeStandardOutput(std::string_view bytes) { writeAll(out_, bytes); }

std::unique_ptr<ConsoleDevice> openConsoleDevice(bool utf8, Clock& clock) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  const char* term = std::getenv("TERM");
  auto device = std::make_unique<TerminalDevice>(clock, 0, tty, term ? term : "", utf8, 1);
  device->ownsTerminal_ = tty >= 0;
  return device;
}

}  // namespace telvex
