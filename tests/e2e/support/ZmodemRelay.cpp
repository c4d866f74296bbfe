#include "e2e/support/ZmodemRelay.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace telvex::e2e {

namespace {

using Clock = std::chrono::steady_clock;

// Every ZMODEM session opens with a hex header: ZPAD ZPAD ZDLE 'B' and the frame type, "00"
// (ZRQINIT) from a sender or "01" (ZRINIT) from a receiver.
constexpr std::string_view kHexHeader =
    "**\x18"
    "B0";
// The program's last header is ZFIN ("08"); after its other 12 hex digits and CR LF only the
// sender's "OO" (over and out) is still for the other side.
constexpr std::string_view kFinHeader =
    "**\x18"
    "B08";
constexpr std::size_t kFinRest = 12 + 2;
constexpr std::string_view kOverAndOut = "OO";

constexpr Millis kPollSlice{50};

void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

void nonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Looks for `pattern` in a stream that arrives in pieces: `bytes` joins what is held from
// before. Returns the pattern's place in `held`, or npos after moving all but a possible
// beginning of the pattern from `held` to `passed`.
std::size_t findInStream(std::string& held, std::string_view bytes, std::string_view pattern, std::string& passed) {
  held.append(bytes);
  const std::size_t at = held.find(pattern);
  if (at != std::string::npos) return at;
  std::size_t keep = std::min(held.size(), pattern.size() - 1);
  while (keep > 0 && held.compare(held.size() - keep, keep, pattern, 0, keep) != 0) --keep;
  passed.append(held, 0, held.size() - keep);
  held.erase(0, held.size() - keep);
  return std::string::npos;
}

enum class Transfer { Done, Again, Closed };

// Writes as much of `pending` as fd takes now.
Transfer writeSome(int fd, std::string& pending) {
  while (!pending.empty()) {
    const ssize_t n = write(fd, pending.data(), pending.size());
    if (n > 0) {
      pending.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return Transfer::Again;
    } else {
      return Transfer::Closed;
    }
  }
  return Transfer::Done;
}

// Reads what fd has now into `into`.
Transfer readSome(int fd, std::string& into) {
  char buf[65536];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) into.append(buf, static_cast<std::size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else if (n < 0 && errno == EAGAIN) return Transfer::Again;
    else return Transfer::Closed;  // end of file, or EIO once the pty's other side is closed
  }
}

}  // namespace

ZmodemRelay::ZmodemRelay(PtySession& session, std::vector<std::string> argv, std::filesystem::path workingDirectory,
                         Peer peer)
    : session_(session), argv_(std::move(argv)), workingDirectory_(std::move(workingDirectory)), peer_(peer) {
  if (argv_.empty()) throw std::invalid_argument("ZmodemRelay: empty argv");
  signal(SIGPIPE, SIG_IGN);  // a local program that ends early must not end the test
}

ZmodemRelay::~ZmodemRelay() {
  child_.kill();
  closeFd(in_);
  closeFd(unread_);
  closeFd(out_);
  closeFd(err_);
  closeFd(screen_);
}

void ZmodemRelay::scan(std::string_view bytes) {
  std::string screen;
  const std::size_t at = findInStream(held_, bytes, kHexHeader, screen);
  if (at == std::string::npos) {
    session_.showOutput(screen);
    return;
  }
  session_.showOutput(screen + held_.substr(0, at));
  const std::string first = held_.substr(at);
  held_.clear();
  start(first);
}

void ZmodemRelay::forward(std::string_view bytes) {
  if (peer_ == Peer::WholeStream) {
    toLocal_.append(bytes);
    return;
  }
  switch (phase_) {
    case Phase::Data: {
      // Passed on at once (a frame's last byte must not wait); the end of what passed before
      // is kept to find a header split between two reads.
      const std::string seen = window_ + std::string(bytes);
      const std::size_t at = seen.find(kFinHeader);
      if (at == std::string::npos) {
        toLocal_.append(bytes);
        window_ = seen.substr(seen.size() - std::min(seen.size(), kFinHeader.size() - 1));
        return;
      }
      const std::size_t end = std::min(seen.size(), at + kFinHeader.size() + kFinRest);
      finLeft_ = at + kFinHeader.size() + kFinRest - end;
      toLocal_.append(seen, window_.size(), end - window_.size());
      phase_ = Phase::Fin;
      finSeen_ = Clock::now();
      forward(std::string_view(seen).substr(end));
      return;
    }
    case Phase::Fin: {
      const std::size_t take = std::min(finLeft_, bytes.size());
      toLocal_.append(bytes.substr(0, take));
      finLeft_ -= take;
      bytes.remove_prefix(take);
      if (finLeft_ > 0 || bytes.empty()) return;
      phase_ = Phase::OverAndOut;
      [[fallthrough]];
    }
    case Phase::OverAndOut:
      held_.append(bytes);
      if (held_.size() < kOverAndOut.size() && kOverAndOut.starts_with(held_)) return;
      if (held_.starts_with(kOverAndOut)) {
        overAndOut_ = true;
        toLocal_.append(kOverAndOut);
        held_.erase(0, kOverAndOut.size());
      }
      afterSession_ += held_;
      held_.clear();
      phase_ = Phase::Over;
      // The program has left the session, at times without its "OO": once the rest has gone,
      // the local program reads the end of its input instead of waiting for more.
      endOfInput_ = true;
      return;
    case Phase::Over: afterSession_.append(bytes); return;
  }
}

void ZmodemRelay::start(std::string_view first) {
  int in[2], out[2], err[2], screen[2] = {-1, -1};
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 ||
      (peer_ == Peer::WholeStream && pipe2(screen, O_CLOEXEC) != 0)) {
    throw std::system_error(errno, std::generic_category(), "pipe");
  }
  std::vector<char*> argv;
  for (auto& a : argv_) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string dir = workingDirectory_.string();

  const pid_t pid = fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid == 0) {
    setpgid(0, 0);
    dup2(in[0], STDIN_FILENO);
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (screen[1] == 3) fcntl(3, F_SETFD, 0);
    else if (screen[1] >= 0) dup2(screen[1], 3);
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (chdir(dir.c_str()) == 0) execvp(argv[0], argv.data());
    static constexpr char kFailed[] = "relay: cannot start the local program\n";
    (void)!write(STDERR_FILENO, kFailed, sizeof kFailed - 1);
    _exit(127);
  }
  child_.watch(pid);
  // The read end of the input stays open here too (blocking: the program shares it): what the
  // local program has not read when it ends (the output after the session) is taken back for
  // the screen.
  unread_ = in[0];
  close(out[1]);
  close(err[1]);
  in_ = in[1];
  out_ = out[0];
  err_ = err[0];
  if (screen[1] >= 0) {
    close(screen[1]);
    screen_ = screen[0];
    nonBlocking(screen_);
  }
  nonBlocking(in_);
  nonBlocking(out_);
  nonBlocking(err_);
  toLocal_.assign(first);
}

void ZmodemRelay::cancelAfter(std::size_t bytes, std::string sent) {
  cancelAt_ = bytes;
  cancelSent_ = std::move(sent);
}

void ZmodemRelay::passed(std::string_view bytes) {
  if (!sessionSeen_) {
    headerWindow_.append(bytes);
    if (headerWindow_.find(kHexHeader) == std::string::npos) {
      headerWindow_.erase(0, headerWindow_.size() - std::min(headerWindow_.size(), kHexHeader.size() - 1));
      return;
    }
    sessionSeen_ = true;
    headerWindow_.clear();
  } else {
    passed_ += bytes.size();
  }
  if (!cancelAt_ || cancelled_ || passed_ < *cancelAt_) return;
  cancelled_ = true;
  // lrzsz is stopped; zmodem.js reads the end of its input, shows what it still has and is
  // stopped a moment later if it has not ended by then.
  stopAt_ = Clock::now() + (peer_ == Peer::Session ? Millis{0} : Millis{1000});
  endOfInput_ = true;
  // What it wrote before is on its way as far as a link holds it; nothing it writes later goes.
  constexpr std::size_t kOnTheWay = 64 << 10;
  if (toMaster_.size() > kOnTheWay) toMaster_.resize(kOnTheWay);
  toMaster_.append(cancelSent_);
}

void ZmodemRelay::dropUntilTelvaro(std::string_view bytes) {
  static constexpr std::string_view kTelvaro = "telvaro: ";
  if (resumed_) {
    session_.showOutput(bytes);
    return;
  }
  const std::size_t from = dropped_.size() - std::min(dropped_.size(), kTelvaro.size() - 1);
  dropped_.append(bytes);
  std::size_t at = dropped_.find(kTelvaro, from);
  if (at == std::string::npos) return;
  if (at > 0 && dropped_[at - 1] == '\r') --at;  // the line from its start
  resumed_ = true;
  session_.showOutput(std::string_view(dropped_).substr(at));
  dropped_.resize(at);
}

bool ZmodemRelay::run(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  const int master = session_.masterFd();
  bool masterOpen = true;
  std::string input;
  if (peer_ == Peer::WholeStream && !started()) start("");
  for (;;) {
    if (stopAt_ && Clock::now() >= *stopAt_ && !child_.reaped()) {
      child_.kill();
      closeFd(out_);
    }
    child_.ended();
    const bool dropping = cancelled_ && !resumed_ && masterOpen;
    if (child_.reaped() && out_ < 0 && screen_ < 0 && toMaster_.empty() && !dropping) break;
    if (!started() && (!masterOpen || !session_.running())) {
      session_.showOutput(held_);
      held_.clear();
      return false;
    }
    if (Clock::now() >= deadline) {
      child_.kill(true);
      return false;
    }

    pollfd fds[5];
    nfds_t count = 0;
    int masterAt = -1, outAt = -1, errAt = -1, screenAt = -1;
    const bool readMaster = masterOpen && (!child_.reaped() || dropping);
    if (readMaster || (masterOpen && !toMaster_.empty())) {
      masterAt = static_cast<int>(count);
      fds[count++] = {master, static_cast<short>((readMaster ? POLLIN : 0) | (toMaster_.empty() ? 0 : POLLOUT)), 0};
    }
    if (out_ >= 0) {
      outAt = static_cast<int>(count);
      fds[count++] = {out_, POLLIN, 0};
    }
    if (in_ >= 0 && !toLocal_.empty()) fds[count++] = {in_, POLLOUT, 0};
    if (err_ >= 0) {
      errAt = static_cast<int>(count);
      fds[count++] = {err_, POLLIN, 0};
    }
    if (screen_ >= 0) {
      screenAt = static_cast<int>(count);
      fds[count++] = {screen_, POLLIN, 0};
    }
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
    const int wait = static_cast<int>(std::clamp(left, Millis{0}, kPollSlice).count());
    if (poll(fds, count, wait) <= 0) continue;

    if (masterAt >= 0 && (fds[masterAt].revents & (POLLIN | POLLHUP | POLLERR)) && readMaster) {
      input.clear();
      const bool closed = readSome(master, input) == Transfer::Closed;
      if (cancelled_) dropUntilTelvaro(input);
      else if (started()) forward(input);
      else scan(input);
      if (started() && !cancelled_) passed(input);
      // Once the terminal has closed, nothing more can come: the local program reads the end of
      // its input.
      if (closed) masterOpen = false, endOfInput_ = true;
    }
    if (outAt >= 0 && fds[outAt].revents && out_ >= 0) {
      std::string output;
      if (readSome(out_, output) == Transfer::Closed) closeFd(out_);
      if (!cancelled_) toMaster_ += output;
      passed(output);
    }
    if (!masterOpen || phase_ == Phase::Over) toMaster_.clear();  // no one there to read it
    if (!toMaster_.empty() && writeSome(master, toMaster_) == Transfer::Closed) masterOpen = false;
    if (in_ >= 0 && !toLocal_.empty()) writeSome(in_, toLocal_);
    if (endOfInput_ && toLocal_.empty()) closeFd(in_);
    if (errAt >= 0 && fds[errAt].revents && readSome(err_, errors_) == Transfer::Closed) closeFd(err_);
    if (screenAt >= 0 && fds[screenAt].revents) {
      std::string shown;
      const bool closed = readSome(screen_, shown) == Transfer::Closed;
      session_.showOutput(shown);
      if (closed) closeFd(screen_);
    }
  }
  if (err_ >= 0) {
    readSome(err_, errors_);
    closeFd(err_);
  }
  closeFd(in_);
  std::string rest;
  int unread = 0;
  while (ioctl(unread_, FIONREAD, &unread) == 0 && unread > 0) {
    const std::size_t at = rest.size();
    rest.resize(at + static_cast<std::size_t>(unread));
    const ssize_t n = read(unread_, rest.data() + at, static_cast<std::size_t>(unread));
    rest.resize(at + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
    if (n <= 0) break;
  }
  closeFd(unread_);
  if (cancelled_) dropped_ += rest + toLocal_ + held_ + afterSession_;
  else session_.showOutput(rest + toLocal_ + held_ + afterSession_);
  toLocal_.clear();
  held_.clear();
  afterSession_.clear();
  return true;
}

}  // namespace telvex::e2e
