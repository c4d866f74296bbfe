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

#include "console/Charset.h"
#include "console/Clock.h"
#include "console/KeyDecoder.h"
#include "platform/terminal/TerminalSignals.h"
#include "platform/terminal/Terminfo.h"

namespace telvex {

namespace {

// A front cell that matches no model cell: the terminal's content there is not known.
constexpr Cell kUnknownCell{0, 0xFF, 0xFF, false};

// PC colour number (0-7) to the ANSI colour number setaf/setab take.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// DECSCUSR-style shapes for Ss: blinking underline and blinking block, as on the PC.
constexpr int kUnderlineShape = 3;
constexpr int kBlockShape = 1;

int index(int row, int column) { return (row - 1) * kColumns + (column - 1); }

// Codes whose glyph is empty: only the background of such a cell shows.
bool blankGlyph(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }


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

bool sameTerminal(int a, int b) {
  struct stat sa {}, sb {};
  if (fstat(a, &sa) != 0 || fstat(b, &sb) != 0) return false;
  // /dev/tty has a device number of its own: the controlling terminal is matched by its session.
  return S_ISCHR(sa.st_mode) && S_ISCHR(sb.st_mode) &&
         (sa.st_rdev == sb.st_rdev || (tcgetsid(a) >= 0 && tcgetsid(a) == tcgetsid(b)));
}

TerminalDevice* exitHookDevice = nullptr;

void restoreAtExit(void* device) { static_cast<TerminalDevice*>(device)->restore(); }

}  // namespace

TerminalDevice::TerminalDevice(Clock& clock, int inputFd, int terminalFd, std::string termName, bool utf8,
                               int outputFd)
    : clock_(clock), in_(inputFd), term_(terminalFd), out_(outputFd), utf8_(utf8) {
  if (term_ >= 0) ti_ = Terminfo::load(termName, term_);
  loadCapabilities();
  buildGlyphs();
  const Terminfo* ti = ti_.get();
  decoder_ = std::make_unique<KeyDecoder>(
      keyBindings([ti](const char* capname) -> const char* { return ti ? ti->raw(capname) : nullptr; }), utf8_);
  inputIsTerminal_ = isatty(in_) == 1;
  // At start the terminal shows whatever was there: believe it matches the blank model and
  // draw only what changes.
  front_.fill(Cell{});
  stale_.fill(true);
  terminal_signals::install();
  updateSize();
  enterRawModes();
  armEmergencyRestore();
  exitHookDevice = this;
  terminal_signals::setExitHook(restoreAtExit, this);
}

TerminalDevice::~TerminalDevice() {
  restore();
  if (exitHookDevice == this) {
    exitHookDevice = nullptr;
    terminal_signals::setExitHook(nullptr, nullptr);
  }
  terminal_signals::uninstall();
  if (ownsTerminal_ && term_ >= 0) ::close(term_);
}

void TerminalDevice::loadCapabilities() {
  drawable_ = ti_ != nullptr && ti_->has("cup");
  if (!drawable_) return;
  const Terminfo& ti = *ti_;
  caps_.sgr0 = ti.get("sgr0");
  if (!caps_.sgr0.empty()) {  // without a way back, never turn on bold or blink
    caps_.bold = ti.get("bold");
    caps_.blink = ti.get("blink");
  }
  caps_.civis = ti.get("civis");
  caps_.cnorm = ti.get("cnorm");
  caps_.cvvis = ti.get("cvvis");
  caps_.clear = ti.get("clear");
  caps_.home = ti.get("home");
  caps_.ed = ti.get("ed");
  caps_.bel = ti.get("bel");
  caps_.u7 = ti.get("u7");
  caps_.smam = ti.get("smam");
  caps_.rmam = ti.get("rmam");
  caps_.se = ti.get("Se");
  caps_.cr = ti.get("cr");
  caps_.bce = ti.flag("bce");
  caps_.am = ti.flag("am");
  caps_.xenl = ti.flag("xenl");
  caps_.msgr = ti.flag("msgr");
  caps_.ss = ti.has("Ss");
  caps_.colours = ti.number("colors");
  caps_.setaf = ti.has("setaf") && ti.has("setab");
  caps_.setf = !caps_.setaf && ti.has("setf") && ti.has("setb");
  caps_.brightColours = caps_.colours >= 16;
  if (caps_.setaf || caps_.setf) {
    const char* fg = caps_.setaf ? "setaf" : "setf";
    const char* bg = caps_.setaf ? "setab" : "setb";
    for (int n = 0; n < 8; ++n) {
      const int code = caps_.setaf ? kAnsiColour[n] : n;  // setf/setb count in PC order
      caps_.background[n] = ti.format(bg, code);
      caps_.foreground[n] = ti.format(fg, code);
      if (caps_.brightColours) caps_.foreground[n + 8] = ti.format(fg, code + 8);
    }
  }

  reply_ = CursorReport(ti.raw("u6"));
}

void TerminalDevice::buildGlyphs() {
  for (int b = 0; b < 256; ++b) {
    std::string& g = glyphs_[b];
    if (utf8_) {
      appendUtf8(g, cp437ToUnicode(static_cast<std::uint8_t>(b)));
    } else if (b >= 32 && b <= 126) {
      g = std::string(1, static_cast<char>(b));
    } else if (b == 0 || b == 255) {
      g = " ";
    } else {
      g = "?";
    }
  }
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
  if (drawable_) bytes = caps_.sgr0 + (shapeChanged_ ? caps_.se : std::string{}) + caps_.cnorm;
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
}

bool TerminalDevice::handleResize() {
  if (!terminal_signals::takeResize()) return false;
  updateSize();
  clearPending_ = true;  // the terminal may have moved or cut anything: draw it all afresh
  if (drawable_ && haveModel_ && !suspended_ && !restored_) render();
  return true;
}

// ---- drawing ----

void TerminalDevice::present(const Screen& screen) {
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) model_[index(r, c)] = screen.cell(r, c);
  modelRow_ = screen.row();
  modelColumn_ = screen.column();
  modelCursorVisible_ = screen.cursorVisible();
  modelShape_ = screen.cursorShape();
  haveModel_ = true;
  if (screen.clearCount() != clearCount_) {
    clearCount_ = screen.clearCount();
    clearPending_ = true;
  }
  if (!drawable_ || suspended_ || restored_) return;
  if (!handleResize()) render();
}

void TerminalDevice::render() {
  std::string out;
  if (tooSmall()) {
    if (!noticeShown_ || noticeRows_ != rows_ || noticeCols_ != cols_) emitNotice(out);
    flush(out);
    return;
  }
  if (noticeShown_) {
    noticeShown_ = false;
    clearPending_ = true;
  }
  if (!modelCursorVisible_ && cursorState_ != CursorState::Hidden) {
    out += caps_.civis;
    cursorState_ = CursorState::Hidden;
  }
  if (clearPending_) emitClear(out);
  drawCells(out);
  showCursor(out);
  flush(out);
}

void TerminalDevice::emitNotice(std::string& out) {
  out += caps_.civis;
  cursorState_ = CursorState::Hidden;
  resetAttributes(out);
  out += caps_.clear.empty() ? caps_.home + caps_.ed : caps_.clear;
  const std::string text = "Please enlarge the terminal to at least 80x25 (now " + std::to_string(cols_) + "x" +
                           std::to_string(rows_) + ")";
  // Word-wrapped to the width, one row a line, as far as the rows go.
  const std::size_t width = static_cast<std::size_t>(std::max(1, cols_ - 1));
  std::vector<std::string> lines;
  std::string line;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(' ', pos);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(pos, end - pos);
    pos = end + 1;
    while (!word.empty()) {
      const std::size_t room = line.empty() ? width : (line.size() + 1 < width ? width - line.size() - 1 : 0);
      if (word.size() <= room) {
        if (!line.empty()) line += ' ';
        line += word;
        word.clear();
      } else if (line.empty()) {
        line = word.substr(0, width);
        word.erase(0, width);
        lines.push_back(line);
        line.clear();
      } else {
        lines.push_back(line);
        line.clear();
      }
    }
  }
  if (!line.empty()) lines.push_back(line);
  for (std::size_t i = 0; i < lines.size() && static_cast<int>(i) < rows_; ++i) {
    out += ti_->format("cup", static_cast<int>(i), 0);
    out += lines[i];
  }
  front_.fill(kUnknownCell);
  stale_.fill(false);
  cursorRow_ = cursorColumn_ = 0;
  noticeShown_ = true;
  noticeRows_ = rows_;
  noticeCols_ = cols_;
}

void TerminalDevice::emitClear(std::string& out) {
  clearPending_ = false;
  stale_.fill(false);
  std::string erase = caps_.clear;
  if (erase.empty() && !caps_.ed.empty()) erase = (caps_.home.empty() ? ti_->format("cup", 0, 0) : caps_.home) + caps_.ed;
  if (erase.empty()) {  // nothing to erase with: every cell is drawn
    front_.fill(kUnknownCell);
    return;
  }
  // The blank of the last clear in the model; row 25 is never written by the program.
  Cell blank = model_[index(kRows, kColumns)];
  blank.ch = ' ';
  if (caps_.bce) setAttributes(out, blank);  // an erased cell shows the background only
  out += erase;
  cursorRow_ = cursorColumn_ = 1;
  if (caps_.bce || !(caps_.setaf || caps_.setf)) {
    front_.fill(blank);
  } else {
    front_.fill(kUnknownCell);  // erased in the terminal's own colours, not the model's
  }
}

void TerminalDevice::drawCells(std::string& out) {
  const bool cornerScrolls = caps_.am && !caps_.xenl && rows_ == kRows && cols_ == kColumns;
  for (int r = 1; r <= kRows; ++r) {
    int first = 0, last = 0;
    for (int c = 1; c <= kColumns; ++c) {
      if (!sameLook(model_[index(r, c)], front_[index(r, c)])) {
        if (first == 0) first = c;
        last = c;
      }
    }
    if (first == 0) continue;
    // Where something else may have drawn, the cells between changes are drawn as well, so a
    // text with blanks in it shows whole.
    for (int c = first; c <= last; ++c)
      if (stale_[index(r, c)]) front_[index(r, c)] = kUnknownCell;
    for (int c = first; c <= last; ++c) {
      if (sameLook(model_[index(r, c)], front_[index(r, c)])) continue;
      if (cornerScrolls && r == kRows && c == kColumns && (caps_.rmam.empty() || caps_.smam.empty())) continue;
      moveTo(out, r, c);
      writeCell(out, r, c);
    }
  }
}

void TerminalDevice::writeCell(std::string& out, int row, int column) {
  const Cell& cell = model_[index(row, column)];
  setAttributes(out, cell);
  const bool corner = caps_.am && !caps_.xenl && row == rows_ && column == cols_;
  if (corner) out += caps_.rmam;  // writing the last cell must not scroll the terminal
  out += glyphs_[cell.ch];
  if (corner) out += caps_.smam;
  front_[index(row, column)] = cell;
  stale_[index(row, column)] = false;
  if (column >= cols_) {
    cursorRow_ = cursorColumn_ = 0;  // at the right margin the cursor position is the terminal's affair
  } else {
    ++cursorColumn_;
  }
}

void TerminalDevice::moveTo(std::string& out, int row, int column) {
  if (cursorRow_ == row && cursorColumn_ == column) return;
  if (!caps_.msgr && (boldOn_ || blinkOn_)) resetAttributes(out);
  std::string move = cheapestMove(row, column);
  // A short stretch of unchanged cells in the current colours is cheaper to write again.
  if (cursorRow_ == row && cursorColumn_ > 0 && cursorColumn_ < column) {
    std::size_t bytes = 0;
    bool fits = true;
    for (int c = cursorColumn_; c < column && fits; ++c) {
      const Cell& cell = model_[index(row, c)];
      fits = sameLook(cell, front_[index(row, c)]) && !stale_[index(row, c)] && attributesMatch(cell);
      bytes += glyphs_[cell.ch].size();
      if (bytes >= move.size()) fits = false;
    }
    if (fits) {
      for (int c = cursorColumn_; c < column; ++c) out += glyphs_[model_[index(row, c)].ch];
      cursorColumn_ = column;
      return;
    }
  }
  out += move;
  cursorRow_ = row;
  cursorColumn_ = column;
}

std::string TerminalDevice::cheapestMove(int row, int column) const {
  const Terminfo& ti = *ti_;
  std::string best = ti.format("cup", row - 1, column - 1);
  auto consider = [&best](std::string candidate) {
    if (!candidate.empty() && candidate.size() < best.size()) best = std::move(candidate);
  };
  if (row == 1 && column == 1) consider(caps_.home);
  if (cursorRow_ > 0 && cursorColumn_ > 0) {
    if (row == cursorRow_) {
      consider(ti.format("hpa", column - 1));
      if (column > cursorColumn_) {
        consider(ti.format("cuf", column - cursorColumn_));
        if (column == cursorColumn_ + 1) consider(ti.get("cuf1"));
      } else {
        consider(ti.format("cub", cursorColumn_ - column));
        if (column == cursorColumn_ - 1) consider(ti.get("cub1"));
        if (column == 1) consider(caps_.cr);
      }
    } else if (column == cursorColumn_) {
      consider(ti.format("vpa", row - 1));
      if (row > cursorRow_) consider(ti.format("cud", row - cursorRow_));
      else consider(ti.format("cuu", cursorRow_ - row));
    }
  }
  return best;
}

bool TerminalDevice::sameLook(const Cell& want, const Cell& have) const {
  if (have.bg == kUnknownCell.bg) return false;
  const bool colours = caps_.setaf || caps_.setf;
  if (blankGlyph(want.ch) && blankGlyph(have.ch)) return !colours || want.bg == have.bg;
  if (colours) return want == have;
  // Without colours only the glyph, bold (for the bright colours) and blink show.
  return want.ch == have.ch && want.blink == have.blink && wantsBold(want) == wantsBold(have);
}

int TerminalDevice::foregroundCode(const Cell& cell) const {
  return (cell.fg >= 8 && caps_.brightColours) ? (cell.fg & 7) + 8 : (cell.fg & 7);
}

bool TerminalDevice::wantsBold(const Cell& cell) const {
  return cell.fg >= 8 && !caps_.brightColours && !caps_.bold.empty();
}

bool TerminalDevice::attributesMatch(const Cell& cell) const {
  if (!attributesKnown_) return false;
  if (blankGlyph(cell.ch)) return !(caps_.setaf || caps_.setf) || bgCode_ == (cell.bg & 7);
  if (wantsBold(cell) != boldOn_) return false;
  if ((cell.blink && !caps_.blink.empty()) != blinkOn_) return false;
  if (!caps_.setaf && !caps_.setf) return true;
  return fgCode_ == foregroundCode(cell) && bgCode_ == (cell.bg & 7);
}

void TerminalDevice::resetAttributes(std::string& out) {
  out += caps_.sgr0;
  attributesKnown_ = true;
  fgCode_ = bgCode_ = -1;
  boldOn_ = blinkOn_ = false;
}

void TerminalDevice::setAttributes(std::string& out, const Cell& cell) {
  if (blankGlyph(cell.ch)) {  // a blank shows its background only
    if (!attributesKnown_) resetAttributes(out);
    const int bg = cell.bg & 7;
    if ((caps_.setaf || caps_.setf) && bgCode_ != bg) {
      out += caps_.background[bg];
      bgCode_ = bg;
    }
    return;
  }
  const bool bold = wantsBold(cell);
  const bool blink = cell.blink && !caps_.blink.empty();
  if (!attributesKnown_ || (boldOn_ && !bold) || (blinkOn_ && !blink)) resetAttributes(out);
  if (bold && !boldOn_) {
    out += caps_.bold;
    boldOn_ = true;
  }
  if (blink && !blinkOn_) {
    out += caps_.blink;
    blinkOn_ = true;
  }
  if (!caps_.setaf && !caps_.setf) return;
  const int fg = foregroundCode(cell);
  if (fgCode_ != fg) {
    out += caps_.foreground[fg];
    fgCode_ = fg;
  }
  const int bg = cell.bg & 7;
  if (bgCode_ != bg) {
    out += caps_.background[bg];
    bgCode_ = bg;
  }
}

void TerminalDevice::showCursor(std::string& out) {
  if (!modelCursorVisible_) return;
  moveTo(out, modelRow_, std::min(modelColumn_, kColumns));
  const CursorState want =
      modelShape_ == CursorShape::Underline ? CursorState::Underline : CursorState::HalfBlock;
  if (cursorState_ == want) return;
  if (caps_.ss) {
    out += caps_.cnorm;
    out += ti_->format("Ss", want == CursorState::Underline ? kUnderlineShape : kBlockShape);
    if (!shapeChanged_) {
      shapeChanged_ = true;
      armEmergencyRestore();
    }
  } else if (want == CursorState::HalfBlock && !caps_.cvvis.empty()) {
    out += caps_.cvvis;
  } else {
    out += caps_.cnorm;
  }
  cursorState_ = want;
}

void TerminalDevice::placeCursor(std::string& out) {
  const int column = std::min(modelColumn_, kColumns);
  if (cursorRow_ == modelRow_ && cursorColumn_ == column) return;
  out += cheapestMove(modelRow_, column);
  cursorRow_ = modelRow_;
  cursorColumn_ = column;
}

void TerminalDevice::forgetTerminalState() {
  cursorRow_ = cursorColumn_ = 0;
  attributesKnown_ = false;
  fgCode_ = bgCode_ = -1;
  boldOn_ = blinkOn_ = false;
  cursorState_ = CursorState::Unknown;
}

void TerminalDevice::flush(std::string& out) {
  if (out.empty() || term_ < 0) return;
  writeAll(term_, out);
  ++writes_;
  bytesSent_ += out.size();
  out.clear();
}

void TerminalDevice::bell() {
  if (!drawable_ || restored_) return;
  std::string out = caps_.bel;
  flush(out);
}

// ---- keys ----

void TerminalDevice::feedKeys(std::string bytes) {
  removeLateReplies(bytes);
  if (!bytes.empty()) decoder_->feed(bytes, clock_.now());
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

KeyEvent TerminalDevice::pollKey() {
  terminal_signals::drainWake();
  if (terminal_signals::takeBreak()) return {KeyEvent::Kind::Break, {}};
  handleResize();
  if (!inputIsTerminal_) return pollRedirected();
  readAvailable();
  // At the end of input a pending sequence cannot grow any more: resolve it now.
  const double now = clock_.now() + (inputEnded_ ? KeyDecoder::kEscTimeout + 1.0 : 0.0);
  KeyEvent event = decoder_->next(now);
  if (event.kind == KeyEvent::Kind::None && inputEnded_ && !decoder_->deadline()) {
    return {KeyEvent::Kind::Ended, {}};
  }
  return event;
}

KeyEvent TerminalDevice::pollRedirected() {
  if (inputEnded_) return {KeyEvent::Kind::Ended, {}};
  for (;;) {
    pollfd fds[2] = {{in_, POLLIN, 0}, {terminal_signals::wakeFd(), POLLIN, 0}};
    const int nfds = fds[1].fd >= 0 ? 2 : 1;
    const int ready = ::poll(fds, nfds, -1);
    if (ready < 0 && errno != EINTR) {
      inputEnded_ = true;
      return {KeyEvent::Kind::Ended, {}};
    }
    terminal_signals::drainWake();
    if (terminal_signals::takeBreak()) return {KeyEvent::Kind::Break, {}};
    handleResize();
    if (ready <= 0 || !(fds[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    char byte = 0;
    const ssize_t n = ::read(in_, &byte, 1);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      inputEnded_ = true;
      return {KeyEvent::Kind::Ended, {}};
    }
    return {KeyEvent::Kind::Key, std::string(1, byte)};
  }
}

void TerminalDevice::waitForInput() {
  if (!inputIsTerminal_ || inputEnded_) return;  // redirected input waits in pollKey itself
  if (decoder_->hasEvents()) return;             // e.g. a key read together with a dropped one
  int timeout = -1;
  if (const auto deadline = decoder_->deadline()) {
    const double left = *deadline - clock_.now();
    timeout = left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000.0));
  }
  pollfd fds[2] = {{in_, POLLIN, 0}, {terminal_signals::wakeFd(), POLLIN, 0}};
  const int nfds = fds[1].fd >= 0 ? 2 : 1;
  ::poll(fds, nfds, timeout);  // EINTR: a signal; pollKey looks at it
}

void TerminalDevice::discardTypeahead() {
  if (!inputIsTerminal_) return;  // redirected input is data, not type-ahead
  tcflush(in_, TCIFLUSH);
  readAvailable();
  decoder_->clear();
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

void TerminalDevice::suspend(const Screen& screen) {
  if (suspended_ || restored_) return;
  present(screen);
  if (drawable_) {
    std::string out;
    resetAttributes(out);
    if (!tooSmall()) placeCursor(out);
    if (shapeChanged_) out += caps_.se;
    out += caps_.cnorm;
    flush(out);
  }
  if (modesFd_ >= 0) tcsetattr(modesFd_, TCSANOW, &savedModes_);
  forgetTerminalState();
  suspended_ = true;
}

std::optional<CursorPosition> TerminalDevice::resume() {
  if (restored_) return std::nullopt;
  suspended_ = false;
  if (modesFd_ >= 0) tcsetattr(modesFd_, TCSANOW, &rawModes_);
  terminal_signals::drainWake();
  terminal_signals::takeBreak();  // an interrupt meant for the command
  if (terminal_signals::takeResize()) updateSize();
  if (!drawable_) return std::nullopt;

  // The command drew on its own: the terminal is believed to show the model only where nothing
  // changes; a row that changes is drawn whole between its changes, and row 25 is drawn again.
  forgetTerminalState();
  stale_.fill(true);
  for (int c = 1; c <= kColumns; ++c) front_[index(kRows, c)] = kUnknownCell;

  std::string out = caps_.civis;
  cursorState_ = CursorState::Hidden;
  if (caps_.u7.empty() || !inputIsTerminal_) {
    flush(out);
    return std::nullopt;
  }
  out += caps_.u7;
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

void TerminalDevice::restore() {
  if (restored_) return;
  restored_ = true;
  if (drawable_) {
    std::string out;
    resetAttributes(out);
    if (shapeChanged_) out += caps_.se;
    if (haveModel_ && !tooSmall() && !suspended_) placeCursor(out);
    out += caps_.cnorm;
    flush(out);
  }
  if (modesFd_ >= 0) tcsetattr(modesFd_, TCSANOW, &savedModes_);
  terminal_signals::disarmEmergency();
}

// ---- standard input and output ----

bool TerminalDevice::inputIsConsole() const { return drawable_ && inputIsTerminal_ && sameTerminal(in_, term_); }

bool TerminalDevice::outputIsConsole() const {
  return drawable_ && isatty(out_) == 1 && sameTerminal(out_, term_);
}

void TerminalDevice::writeStandardOutput(std::string_view bytes) { writeAll(out_, bytes); }

std::unique_ptr<ConsoleDevice> openConsoleDevice(bool utf8, Clock& clock) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  const char* term = std::getenv("TERM");
  auto device = std::make_unique<TerminalDevice>(clock, 0, tty, term ? term : "", utf8, 1);
  device->ownsTerminal_ = tty >= 0;
  return device;
}

}  // namespace telvex
