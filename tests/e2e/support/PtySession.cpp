/*
 * Starts a program on a pseudo-terminal and plays the terminal for it. The constructor forks the
 * program and reports a failed start as an exception. After that, pump() does one round of
 * polling, reading and writing, and the waiting methods call it in a loop until their condition or
 * deadline is met. Bytes read from the master are logged and fed to the terminal model, whose
 * answers come back through reply() into the same queue as the test's input. The descriptors are
 * non-blocking, so what cannot be written at once stays queued for a later round.
 */
#include "e2e/support/PtySession.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <system_error>

extern char** environ;

namespace telvex::e2e {

using Clock = std::chrono::steady_clock;

namespace {

// Longest single poll in the waiting loops, so a predicate or the program's end is looked at again
// even when no descriptor wakes the poll.
constexpr Millis kPollSlice{50};
constexpr Millis kDrainQuiet{500};  // after the end: stop reading when nothing came for this long

[[noreturn]] void fail(const std::string& what, int err) {
  throw std::system_error(err, std::generic_category(), what);
}

[[noreturn]] void fail(const char* what) { fail(what, errno); }

void setFlags(int fd, int fdFlags, int statusFlags) {
  if (fdFlags) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | fdFlags);
  if (statusFlags) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | statusFlags);
}

// Leaves -1 behind, which the other methods read as "no such pipe" and which makes a second call
// harmless.
void closeFd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Clamped at zero because poll() takes a negative timeout as "wait forever".
Millis remaining(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now());
  return std::max(left, Millis{0});
}

std::vector<std::string> buildEnvironment(const PtyOptions& options) {
  std::map<std::string, std::string> env;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    // Splits at the first '=', so "A=b=c" gives the name A and the value "b=c".
    auto eq = entry.find('=');
    if (eq == std::string_view::npos) continue;
    env[std::string(entry.substr(0, eq))] = std::string(entry.substr(eq + 1));
  }
  env["TERM"] = "xterm-256color";
  env["LANG"] = "C.UTF-8";
  for (const char* name : {"LC_ALL", "LINES", "COLUMNS"}) env.erase(name);
  // No settings of the user who runs the tests (~/.config/telvex) reach the program.
  env["XDG_CONFIG_HOME"] = "/nonexistent/telvex-test-config";
  // Applied last, so a test can override the defaults above or bring back a removed name such as
  // LC_ALL.
  for (const auto& [name, value] : options.env) {
    if (value) env[name] = *value;
    else env.erase(name);
  }
  std::vector<std::string> out;
  for (const auto& [name, value] : env) out.push_back(name + "=" + value);
  return out;
}

// The pointers refer into the strings of texts, which must stay alive and unchanged until exec.
// The closing null is the end mark exec requires.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (auto& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

PtySession::PtySession(PtyOptions options)
    : reportDelay_(options.cursorReportDelay),
      term_(options.rows, options.cols, {}, [this](std::string_view bytes) { reply(bytes); }) {
  if (options.argv.empty()) throw std::invalid_argument("PtySession: empty argv");
  // A child that ends before reading its piped input must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);

  // Everything that allocates is prepared before the fork, because the child may not allocate
  // between fork and exec.
  std::vector<std::string> argvTexts = options.argv;
  std::vector<std::string> envTexts = buildEnvironment(options);
  std::vector<char*> argvPtrs = pointers(argvTexts);
  std::vector<char*> envPtrs = pointers(envTexts);
  std::string dir = options.workingDirectory.string();

  int execReport[2], inPipe[2] = {-1, -1}, outPipe[2] = {-1, -1};
  if (pipe2(execReport, O_CLOEXEC) != 0) fail("pipe");
  if (options.stdinBytes && pipe2(inPipe, O_CLOEXEC) != 0) fail("pipe");
  if (options.captureStdout && pipe2(outPipe, O_CLOEXEC) != 0) fail("pipe");

  // Given to forkpty, so the program finds the right size at its first query and needs no
  // SIGWINCH.
  winsize size{};
  size.ws_row = static_cast<unsigned short>(options.rows);
  size.ws_col = static_cast<unsigned short>(options.cols);
  const pid_t pid = forkpty(&master_, nullptr, nullptr, &size);
  if (pid < 0) fail("forkpty");
  if (pid == 0) {
    // Child: only async-signal-safe calls from here on.
    if (inPipe[0] >= 0) dup2(inPipe[0], STDIN_FILENO);
    // forkpty has already put the terminal on descriptors 0 to 2, so the pipes replace it here and
    // standard error stays on the terminal. The copies made by dup2 lack close-on-exec and survive
    // into the program.
    if (outPipe[1] >= 0) dup2(outPipe[1], STDOUT_FILENO);
    if (!dir.empty() && chdir(dir.c_str()) != 0) {
      int err = errno;
      (void)!write(execReport[1], &err, sizeof err);
      _exit(127);
    }
    // Ignored signals and the signal mask outlive exec; without this the program would inherit the
    // ignored SIGPIPE set above.
    for (int sig = 1; sig < NSIG; ++sig) signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    // PATH is searched as this process has it, not as envPtrs sets it. The call returns only on
    // failure.
    execvpe(argvPtrs[0], argvPtrs.data(), envPtrs.data());
    int err = errno;
    (void)!write(execReport[1], &err, sizeof err);
    _exit(127);
  }

  child_.watch(pid);
  // The parent's copy must go, or the read below would never see the pipe close. The same holds
  // for outPipe[1] and the end of the captured output.
  close(execReport[1]);
  closeFd(inPipe[0]);
  closeFd(outPipe[1]);
  stdinPipe_ = inPipe[1];
  stdoutPipe_ = outPipe[0];
  setFlags(master_, FD_CLOEXEC, O_NONBLOCK);
  if (stdinPipe_ >= 0) setFlags(stdinPipe_, 0, O_NONBLOCK);
  if (stdoutPipe_ >= 0) setFlags(stdoutPipe_, 0, O_NONBLOCK);

  // The report pipe closes on a successful exec; an errno arrives when chdir or exec failed.
  int err = 0;
  ssize_t got;
  do got = read(execReport[0], &err, sizeof err);
  while (got < 0 && errno == EINTR);
  close(execReport[0]);
  if (got == static_cast<ssize_t>(sizeof err)) {
    // The destructor does not run when a constructor throws, so the child is waited for and the
    // descriptors are closed here.
    child_.waitForEnd();
    closeFd(master_);
    closeFd(stdinPipe_);
    closeFd(stdoutPipe_);
    fail("cannot start " + options.argv[0] + (dir.empty() ? "" : " in " + dir), err);
  }

  // Writes what fits now and leaves the rest to pump(). An empty string closes the pipe at once,
  // so the program reads end of input immediately.
  if (options.stdinBytes) {
    toStdin_ = *options.stdinBytes;
    flushToStdin();
  }
}

PtySession::~PtySession() {
  child_.kill();
  closeFd(master_);
  closeFd(stdinPipe_);
  closeFd(stdoutPipe_);
}

bool PtySession::running() { return !child_.ended(); }

void PtySession::send(std::string_view bytes) {
  toMaster_.append(bytes);
  flushToMaster();
}

void PtySession::sendKey(VTermKey key, VTermModifier mod) {
  term_.key(key, mod);
  flushToMaster();
}

void PtySession::sendChar(uint32_t codepoint, VTermModifier mod) {
  term_.unichar(codepoint, mod);
  flushToMaster();
}

// A cursor report is recognised by its shape: "\x1b[5;10R" is held back when a delay is set, while
// "\x1b[?1;2c" ends in another letter and is queued at once.
void PtySession::reply(std::string_view bytes) {
  const bool report = bytes.size() > 3 && bytes.substr(0, 2) == "\x1b[" && bytes.back() == 'R' &&
                      bytes.find(';') != std::string_view::npos;
  if (!report || !reportDelay_) {
    toMaster_.append(bytes);
    return;
  }
  delayedReplies_.emplace_back(std::chrono::steady_clock::now() + *reportDelay_, std::string(bytes));
}

// The delay is the same for each report, so the list is in order of due time and looking at the
// front is enough.
std::optional<Millis> PtySession::releaseDueReplies() {
  const auto now = std::chrono::steady_clock::now();
  while (!delayedReplies_.empty() && delayedReplies_.front().first <= now) {
    toMaster_.append(delayedReplies_.front().second);
    delayedReplies_.erase(delayedReplies_.begin());
  }
  if (delayedReplies_.empty()) return std::nullopt;
  // Rounded up: 0.4 ms left becomes 1 ms, where rounding down would make pump() poll with a zero
  // timeout and spin.
  return std::chrono::ceil<Millis>(delayedReplies_.front().first - now);
}

void PtySession::flushToMaster() {
  while (!toMaster_.empty()) {
    ssize_t n = write(master_, toMaster_.data(), toMaster_.size());
    if (n > 0) {
      toMaster_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      toMaster_.clear();  // the terminal is gone
    }
  }
}

// Returning on EAGAIN skips the close at the end, so the pipe stays open until the bytes are
// delivered or the reader has gone.
void PtySession::flushToStdin() {
  if (stdinPipe_ < 0) return;
  while (!toStdin_.empty()) {
    ssize_t n = write(stdinPipe_, toStdin_.data(), toStdin_.size());
    if (n > 0) {
      toStdin_.erase(0, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      return;
    } else {
      toStdin_.clear();  // the reader has gone
    }
  }
  closeFd(stdinPipe_);  // all delivered: the program sees the end of its input
}

void PtySession::readMaster() {
  char buf[65536];
  while (!masterClosed_) {
    ssize_t n = read(master_, buf, sizeof buf);
    if (n > 0) {
      showOutput(std::string_view(buf, static_cast<size_t>(n)));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      break;
    } else {
      masterClosed_ = true;  // EIO: every slave descriptor is closed; the fd stays open for tcgetattr
    }
  }
  flushToMaster();  // the terminal's replies (cursor reports and the like)
}

// Does not flush: answers that the model gives to these bytes wait in toMaster_ for the next
// flush, which readMaster() does itself.
void PtySession::showOutput(std::string_view bytes) {
  raw_.append(bytes);
  term_.feed(bytes);
}

void PtySession::readCaptured() {
  char buf[65536];
  while (stdoutPipe_ >= 0) {
    ssize_t n = read(stdoutPipe_, buf, sizeof buf);
    if (n > 0) captured_.append(buf, static_cast<size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else if (n < 0 && errno == EAGAIN) break;
    else closeFd(stdoutPipe_);
  }
}

bool PtySession::pump(Millis timeout) {
  // A delayed report shortens the wait: with a timeout of 50 ms and a report due in 12 ms, the
  // poll lasts at most 12 ms.
  if (const auto next = releaseDueReplies()) timeout = std::min(timeout, *next);
  flushToMaster();
  flushToStdin();
  pollfd fds[3];
  int count = 0, masterAt = -1, outAt = -1, inAt = -1;
  if (!masterClosed_) {
    masterAt = count;
    // POLLOUT is asked for only with bytes queued; a writable terminal would otherwise end each
    // poll at once.
    fds[count++] = {master_, static_cast<short>(POLLIN | (toMaster_.empty() ? 0 : POLLOUT)), 0};
  }
  if (stdoutPipe_ >= 0) {
    outAt = count;
    fds[count++] = {stdoutPipe_, POLLIN, 0};
  }
  if (stdinPipe_ >= 0 && !toStdin_.empty()) {
    inAt = count;
    fds[count++] = {stdinPipe_, POLLOUT, 0};
  }
  const size_t before = raw_.size() + captured_.size();
  // With no descriptors left this simply sleeps for the timeout, which keeps waitForExit() from
  // spinning when the terminal has closed before the program ends.
  int ready = poll(fds, static_cast<nfds_t>(count), static_cast<int>(timeout.count()));
  if (ready > 0) {
    if (masterAt >= 0 && (fds[masterAt].revents & (POLLIN | POLLHUP | POLLERR))) readMaster();
    if (masterAt >= 0 && (fds[masterAt].revents & POLLOUT)) flushToMaster();
    if (outAt >= 0 && fds[outAt].revents) readCaptured();
    if (inAt >= 0 && fds[inAt].revents) flushToStdin();
  }
  // Called for its effect, not its result: drained() only looks at whether the child has been
  // reaped.
  child_.ended();
  return raw_.size() + captured_.size() > before;
}

bool PtySession::drained() const { return child_.reaped() && masterClosed_ && stdoutPipe_ < 0; }

bool PtySession::waitFor(const std::function<bool()>& pred, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    // Tested before the end and the deadline, so output from the last pump still counts, and a
    // zero timeout still gives one check.
    if (pred()) return true;
    if (drained() || Clock::now() >= deadline) return false;
    pump(std::min(remaining(deadline), kPollSlice));
  }
}

bool PtySession::waitForText(std::string_view needle, Millis timeout) {
  return waitFor([&] { return screenContains(needle); }, timeout);
}

bool PtySession::waitForRowText(int row, std::string_view needle, Millis timeout) {
  return waitFor([&] { return rowText(row).find(needle) != std::string::npos; }, timeout);
}

// The quiet time starts at the call and again at each output. With quiet at 200 ms and 120 ms
// idle, the next pump waits at most 80 ms.
bool PtySession::settle(Millis quiet, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  auto lastOutput = Clock::now();
  for (;;) {
    auto now = Clock::now();
    auto idle = std::chrono::duration_cast<Millis>(now - lastOutput);
    if (idle >= quiet || drained()) return true;
    if (now >= deadline) return false;
    if (pump(std::min(quiet - idle, remaining(deadline)))) lastOutput = Clock::now();
  }
}

// The deadline covers the program's end only; the reading afterwards stops by its own rule, also
// after a kill.
ExitStatus PtySession::waitForExit(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!child_.ended()) {
    if (Clock::now() >= deadline) {
      child_.kill(true);
      break;
    }
    pump(std::min(remaining(deadline), kPollSlice));
  }
  // Read what is still buffered. A descendant may keep the terminal open: stop once it is quiet.
  auto lastOutput = Clock::now();
  while (!masterClosed_ || stdoutPipe_ >= 0) {
    if (pump(kPollSlice)) lastOutput = Clock::now();
    else if (Clock::now() - lastOutput >= kDrainQuiet) break;
  }

  return child_.status();
}

std::string PtySession::rowText(int row, bool trimTrailing) const { return term_.rowText(row, trimTrailing); }

std::string PtySession::screenText() const {
  std::string out;
  for (int row = 1; row <= rows(); ++row) {
    if (row > 1) out += '\n';
    out += rowText(row);
  }
  return out;
}

std::string PtySession::screenDump() const {
  std::ostringstream out;
  for (int row = 1; row <= rows(); ++row) {
    out << (row < 10 ? " " : "") << row << '|' << rowText(row) << '\n';
  }
  out << "cursor " << cursorRow() << ',' << cursorCol() << (cursorVisible() ? " shown" : " hidden") << '\n';
  return out.str();
}

// Each row is searched alone and without its trailing blanks, so text wrapped over two rows is not
// found.
bool PtySession::screenContains(std::string_view needle) const {
  for (int row = 1; row <= rows(); ++row) {
    if (rowText(row).find(needle) != std::string::npos) return true;
  }
  return false;
}

Cell PtySession::cell(int row, int col) const { return term_.cell(row, col); }

int PtySession::cursorRow() const { return term_.cursorRow(); }

int PtySession::cursorCol() const { return term_.cursorCol(); }

std::optional<termios> PtySession::terminalModes() const {
  termios modes{};
  // On Linux the terminal ioctls on a pty master act on the slave's settings.
  if (tcgetattr(master_, &modes) != 0) return std::nullopt;
  return modes;
}

void PtySession::resize(int rows, int cols) {
  // The model changes first, so whatever the program redraws on SIGWINCH meets a screen of the new
  // size.
  term_.resize(rows, cols);
  winsize size{};
  size.ws_row = static_cast<unsigned short>(rows);
  size.ws_col = static_cast<unsigned short>(cols);
  if (ioctl(master_, TIOCSWINSZ, &size) != 0) fail("TIOCSWINSZ");  // the kernel sends SIGWINCH
}

}  // namespace telvex::e2e
