#include "platform/posix/ForwardedSignals.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>

#include "platform/signals/FatalSignals.h"

namespace telvex::forwarded_signals {

namespace {

// Milliseconds a forwarded signal waits for the command to end before it is killed.
constexpr int kChildGraceMs = 2000;

volatile sig_atomic_t child = 0;
struct sigaction previous[NSIG];
struct sigaction previousInterrupt;

// Appends the children of `parent` that /proc lists to `pids` (as far as there is room);
// async-signal-safe: open, read and close only.
void appendChildren(pid_t parent, pid_t* pids, int& count, int room) {
  char path[64] = "/proc/";
  int at = 6;
  auto appendNumber = [&](long n) {
    char digits[20];
    int d = 0;
    do digits[d++] = static_cast<char>('0' + n % 10);
    while ((n /= 10) > 0);
    while (d > 0) path[at++] = digits[--d];
  };
  appendNumber(parent);
  for (const char* p = "/task/"; *p; ++p) path[at++] = *p;
  appendNumber(parent);
  for (const char* p = "/children"; *p; ++p) path[at++] = *p;
  path[at] = '\0';
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  char text[512];
  const ssize_t n = read(fd, text, sizeof text);
  close(fd);
  long value = -1;
  for (ssize_t i = 0; i <= n; ++i) {
    if (i < n && text[i] >= '0' && text[i] <= '9') {
      value = (value < 0 ? 0 : value * 10) + (text[i] - '0');
    } else if (value >= 0) {
      if (count < room) pids[count++] = static_cast<pid_t>(value);
      value = -1;
    }
  }
}

// Ends the child and what it started (the interpreter's command, the transfer) with the
// signal: all of them found first, then signalled; the child waited for, killed when it does
// not end in time.
void endChild(int sig) {
  const pid_t pid = child;
  if (pid <= 0) return;
  constexpr int kRoom = 64;
  pid_t pids[kRoom] = {pid};
  int count = 1;
  for (int i = 0; i < count; ++i) appendChildren(pids[i], pids, count, kRoom);
  for (int i = 0; i < count; ++i) kill(pids[i], sig);
  const timespec tick{0, 10 * 1000 * 1000};
  int status = 0;
  for (int waited = 0; waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited >= kChildGraceMs) {
      kill(pid, SIGKILL);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      break;
    }
    nanosleep(&tick, nullptr);
  }
  child = 0;
}

void onSignal(int sig, siginfo_t* info, void*) {
  if (sig == SIGQUIT && info != nullptr && info->si_code == SI_KERNEL) return;  // the terminal's key
  const int saved = errno;
  endChild(sig);
  // The handler from before takes it as soon as this one returns.
  sigaction(sig, &previous[sig], nullptr);
  raise(sig);
  errno = saved;
}

}  // namespace

Scope::Scope() {
  struct sigaction forward {};
  sigemptyset(&forward.sa_mask);
  fatal_signals::forEach([&](int sig) { sigaddset(&forward.sa_mask, sig); });  // one at a time
  forward.sa_flags = SA_SIGINFO;
  forward.sa_sigaction = onSignal;
  fatal_signals::forEach([&](int sig) {
    sigaction(sig, nullptr, &previous[sig]);
    if (previous[sig].sa_handler != SIG_IGN) sigaction(sig, &forward, nullptr);  // kept ignored
  });
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &previousInterrupt);
}

Scope::~Scope() {
  child = 0;
  fatal_signals::forEach([](int sig) { sigaction(sig, &previous[sig], nullptr); });
  sigaction(SIGINT, &previousInterrupt, nullptr);
}

void Scope::setChild(pid_t pid) { child = pid; }

}  // namespace telvex::forwarded_signals
