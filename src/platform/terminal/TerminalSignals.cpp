#include "platform/terminal/TerminalSignals.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cstdio>
#include <exception>

#include "platform/signals/FatalSignals.h"

namespace telvex::terminal_signals {

namespace {

// The signals taken for a flag; every fatal one (the shared table) puts the terminal back before
// it ends the program, and SIGPIPE is ignored.
constexpr int kFlagSignals[] = {SIGINT, SIGWINCH, SIGCONT};
constexpr int kFlagCount = 3;

int wakeEvent = -1;  // an eventfd counter: readable once a signal has added to it
volatile sig_atomic_t breakFlag = 0;
volatile sig_atomic_t resizeFlag = 0;
volatile sig_atomic_t continueFlag = 0;

char emergencyBytes[512];
volatile sig_atomic_t emergencyLength = 0;
int emergencyFd = -1;
int emergencyModesFd = -1;
termios emergencyModes{};
volatile sig_atomic_t emergencyArmed = 0;

char stopBytes[512];
volatile sig_atomic_t stopLength = 0;
int stopModesFd = -1;
termios stopModes{};
termios keyModes{};
volatile sig_atomic_t stopArmed = 0;
volatile sig_atomic_t commandRunning = 0;

// A stack for the fatal handlers, so that a stack overflow still puts the terminal back.
alignas(16) char handlerStack[64 * 1024];

int installCount = 0;
struct sigaction previousFlag[kFlagCount];
struct sigaction previousFatal[NSIG];  // by signal number
struct sigaction previousPipe;
struct sigaction previousStop;

// The clean-ups of the fatal ways out, registered at start; read in the handlers.
std::atomic<CleanupHook> cleanups[kCleanupHooks] = {};
static_assert(std::atomic<CleanupHook>::is_always_lock_free);

void (*exitHook)(void*) = nullptr;
void* exitHookData = nullptr;
bool hooksRegistered = false;
std::terminate_handler previousTerminate = nullptr;

// Makes the wake descriptor readable, so that a key wait returns.
void wake() {
  if (wakeEvent >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeEvent, &one, sizeof one);
  }
}

// SIGINT and SIGWINCH: a flag and a wake-up.
void onFlagSignal(int sig) {
  const int saved = errno;
  if (sig == SIGINT) {
    breakFlag = 1;
  } else if (sig == SIGWINCH) {
    resizeFlag = 1;
  } else {  // SIGCONT, after a stop of any kind: the keys' modes again, and a redraw
    if (stopArmed && stopModesFd >= 0) tcsetattr(stopModesFd, TCSANOW, &keyModes);
    continueFlag = 1;
  }
  wake();
  errno = saved;
}

// Writes bytes to the emergency descriptor, as far as it takes them.
void writeEmergency(const char* p, size_t left) {
  while (left > 0) {
    const ssize_t n = ::write(emergencyFd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
    left -= static_cast<size_t>(n);
  }
}

// Writes the prepared bytes and sets the start modes, once; async-signal-safe.
void emergencyRestore() {
  if (!emergencyArmed) return;
  emergencyArmed = 0;
  writeEmergency(emergencyBytes, static_cast<size_t>(emergencyLength));
  if (emergencyModesFd >= 0) tcsetattr(emergencyModesFd, TCSANOW, &emergencyModes);
}

void onStopSignal(int);

void catchStop() {
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_handler = onStopSignal;
  sigaction(SIGTSTP, &sa, nullptr);
}

// SIGTSTP: the terminal as at start, then the default stop. Execution goes on here after SIGCONT.
void onStopSignal(int) {
  const int saved = errno;
  const bool armed = stopArmed;
  if (armed) {
    writeEmergency(stopBytes, static_cast<size_t>(stopLength));
    if (stopModesFd >= 0) tcsetattr(stopModesFd, TCSADRAIN, &stopModes);
  }
  signal(SIGTSTP, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
  raise(SIGTSTP);  // stops the process until SIGCONT
  catchStop();
  if (armed && stopModesFd >= 0) tcsetattr(stopModesFd, TCSANOW, &keyModes);
  continueFlag = 1;
  wake();
  errno = saved;
}

// What /proc tells of a process: its state letter, parent, group and session; false when it is gone.
struct ProcessInfo {
  char state = '?';
  long parent = 0, group = 0, session = 0;
};
bool readProcess(long pid, ProcessInfo& info) {
  char path[48];
  std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[512];
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (n <= 0) return false;
  text[n] = '\0';
  const char* p = std::strrchr(text, ')');  // the name in parentheses may hold anything
  if (p == nullptr || p[1] != ' ' || p[2] == '\0') return false;
  info.state = p[2];
  char* end = nullptr;
  info.parent = std::strtol(p + 3, &end, 10);
  info.group = std::strtol(end, &end, 10);
  info.session = std::strtol(end, &end, 10);
  return true;
}

// Whether this process group is orphaned as the kernel counts it (it then drops a stop signal):
// no live member has its parent in another group of the same session.
bool groupOrphaned() {
  const pid_t group = getpgrp();
  const pid_t session = getsid(0);
  DIR* proc = opendir("/proc");
  if (proc == nullptr) {  // only the parent can be asked
    const pid_t parent = getppid();
    return getpgid(parent) == group || getsid(parent) != session;
  }
  bool orphaned = true;
  while (const dirent* entry = readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    ProcessInfo member, parent;
    if (!readProcess(pid, member) || member.group != group) continue;
    if (member.state == 'Z' || member.state == 'X' || member.parent <= 0) continue;
    if (readProcess(member.parent, parent) && parent.group != group && parent.session == session) {
      orphaned = false;
      break;
    }
  }
  closedir(proc);
  return orphaned;
}

// The registered clean-ups, before the terminal is put back.
void runCleanups() {
  for (const auto& slot : cleanups) {
    if (const CleanupHook hook = slot.load()) hook();
  }
}

// A fatal signal: the terminal put back, then the default action (a crash signal is raised
// again, so that the status and a core dump tell the truth).
void onFatalSignal(int sig, siginfo_t* info, void*) {
  // While a command runs, the terminal's quit key is the command's: it reached the command itself.
  if (commandRunning && sig == SIGQUIT && info != nullptr && info->si_code == SI_KERNEL) return;
  runCleanups();
  emergencyRestore();
  signal(sig, SIG_DFL);
  raise(sig);  // delivered with the default action once the handler returns
}

// Runs the device's giveBack, at exit and at terminate.
void runExitHook() {
  if (exitHook != nullptr) exitHook(exitHookData);
}

// An uncaught exception: the terminal put back before the previous handler.
void onTerminate() {
  runCleanups();
  runExitHook();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

}  // namespace

void install() {
  if (installCount++ > 0) return;
  if (wakeEvent < 0) wakeEvent = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);  // -1 on failure: no wake-ups
  breakFlag = 0;
  resizeFlag = 0;
  continueFlag = 0;
  struct sigaction sa {};
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a blocked read or poll returns with EINTR
  sa.sa_handler = onFlagSignal;
  for (int i = 0; i < kFlagCount; ++i) sigaction(kFlagSignals[i], &sa, &previousFlag[i]);
  // A stop stays ignored where it was (a shell without job control).
  sigaction(SIGTSTP, nullptr, &previousStop);
  if (previousStop.sa_handler != SIG_IGN) catchStop();
  stack_t stack{};
  stack.ss_sp = handlerStack;
  stack.ss_size = sizeof handlerStack;
  sigaltstack(&stack, nullptr);
  struct sigaction fatal {};
  sigemptyset(&fatal.sa_mask);
  fatal.sa_flags = SA_SIGINFO | SA_ONSTACK;
  fatal.sa_sigaction = onFatalSignal;
  fatal_signals::forEach([&fatal](int sig) {
    sigaction(sig, nullptr, &previousFatal[sig]);
    if (previousFatal[sig].sa_handler != SIG_IGN) sigaction(sig, &fatal, nullptr);  // kept ignored
  });
  // A closed standard output fails the write instead of killing the program: it still ends with 0.
  sa.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &sa, &previousPipe);
  if (!hooksRegistered) {
    hooksRegistered = true;
    std::atexit(runExitHook);
    previousTerminate = std::set_terminate(onTerminate);
  }
}

void uninstall() {
  if (installCount == 0 || --installCount > 0) return;
  for (int i = 0; i < kFlagCount; ++i) sigaction(kFlagSignals[i], &previousFlag[i], nullptr);
  fatal_signals::forEach([](int sig) { sigaction(sig, &previousFatal[sig], nullptr); });
  sigaction(SIGPIPE, &previousPipe, nullptr);
  sigaction(SIGTSTP, &previousStop, nullptr);
  breakFlag = 0;
  resizeFlag = 0;
  continueFlag = 0;
  stopArmed = 0;
  drainWake();
}

int wakeFd() { return wakeEvent; }

void drainWake() {
  if (wakeEvent < 0) return;
  std::uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(wakeEvent, &count, sizeof count);  // one read takes the whole count
}

bool takeBreak() {
  if (!breakFlag) return false;
  breakFlag = 0;
  return true;
}

bool takeResize() {
  if (!resizeFlag) return false;
  resizeFlag = 0;
  return true;
}

bool takeContinue() {
  if (!continueFlag) return false;
  continueFlag = 0;
  return true;
}

void armEmergency(int fd, std::string_view bytes, int modesFd, const termios& modes) {
  emergencyArmed = 0;
  const size_t n = bytes.size() < sizeof emergencyBytes ? bytes.size() : sizeof emergencyBytes;
  std::memcpy(emergencyBytes, bytes.data(), n);
  emergencyLength = static_cast<sig_atomic_t>(n);
  emergencyFd = fd;
  emergencyModesFd = modesFd;
  emergencyModes = modes;
  emergencyArmed = 1;
}

void disarmEmergency() {
  emergencyArmed = 0;
  stopArmed = 0;
}

void armStop(std::string_view bytes, int modesFd, const termios& startModes, const termios& readingModes) {
  const sig_atomic_t armed = stopArmed;
  stopArmed = 0;
  const size_t n = bytes.size() < sizeof stopBytes ? bytes.size() : sizeof stopBytes;
  if (n > 0) std::memcpy(stopBytes, bytes.data(), n);
  stopLength = static_cast<sig_atomic_t>(n);
  stopModesFd = modesFd;
  stopModes = startModes;
  keyModes = readingModes;
  stopArmed = armed;
}

void setCommandRunning(bool running) {
  commandRunning = running ? 1 : 0;
  stopArmed = running ? 0 : 1;
}

bool stopWouldHold(int terminalFd) {
  struct sigaction stop {};
  if (sigaction(SIGTSTP, nullptr, &stop) != 0 || stop.sa_handler == SIG_IGN) return false;
  // The terminal stops its foreground group only: this one, on the controlling terminal.
  if (tcgetpgrp(terminalFd) != getpgrp()) return false;
  return !groupOrphaned();
}

void stopGroup() { kill(0, SIGTSTP); }

bool addCleanup(CleanupHook hook) {
  for (auto& slot : cleanups) {
    CleanupHook empty = nullptr;
    if (slot.load() == hook || slot.compare_exchange_strong(empty, hook)) return true;
  }
  return false;
}

void setExitHook(void (*hook)(void*), void* data) {
  exitHook = hook;
  exitHookData = data;
}

void clearExitHook(void* data) {
  if (exitHookData == data) setExitHook(nullptr, nullptr);
}

}  // namespace telvex::terminal_signals
