#include "platform/posix/ForwardedSignals.h"

#include <signal.h>
#include <sys/wait.h>
#include <time.h>

#include <cerrno>
#include <iterator>

namespace telvex::forwarded_signals {

namespace {

// The signals whose default ends the process and that can come from outside while a command runs.
constexpr int kForwarded[] = {SIGTERM, SIGHUP,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM,
                              SIGPROF, SIGXCPU, SIGXFSZ, SIGIO,   SIGPWR,  SIGSYS,  SIGSTKFLT};

volatile sig_atomic_t child = 0;
struct sigaction previous[NSIG];
struct sigaction previousInterrupt;

// Ends the child with the signal: sent, then waited for; killed when it does not end in time.
void endChild(int sig) {
  const pid_t pid = child;
  if (pid <= 0) return;
  kill(pid, sig);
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
  for (int sig : kForwarded) sigaddset(&forward.sa_mask, sig);  // one at a time
  forward.sa_flags = SA_SIGINFO;
  forward.sa_sigaction = onSignal;
  for (int sig : kForwarded) {
    sigaction(sig, nullptr, &previous[sig]);
    if (previous[sig].sa_handler != SIG_IGN) sigaction(sig, &forward, nullptr);  // kept ignored
  }
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &previousInterrupt);
}

Scope::~Scope() {
  child = 0;
  for (int sig : kForwarded) sigaction(sig, &previous[sig], nullptr);
  sigaction(SIGINT, &previousInterrupt, nullptr);
}

void Scope::setChild(pid_t pid) { child = pid; }

}  // namespace telvex::forwarded_signals
