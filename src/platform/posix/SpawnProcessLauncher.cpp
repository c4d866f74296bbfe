#include "platform/posix/SpawnProcessLauncher.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/ForwardedSignals.h"
#include "platform/posix/ProgramSearch.h"

extern char** environ;

namespace telvex {

const char* const* processEnvironment() { return environ; }

namespace {

// Starts the program in a child of this process: default dispositions and an empty signal mask
// there, set with every signal held, so that none of this process's handlers runs in the child.
// The child is handed to the forwarding before the signals are let in again, so that a signal that
// ends this process from the first moment on ends the command too.
// A failed exec reports its errno through a pipe that the exec closes. fork, not vfork: a child
// stopped before its exec (the suspend key) stops with this process, and both go on at fg.
int start(const char* program, char* const* argv, pid_t& child, forwarded_signals::Scope& forwarding) {
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno;
  sigset_t all, before;
  sigfillset(&all);
  sigprocmask(SIG_SETMASK, &all, &before);
  child = fork();
  if (child == 0) {
    for (int sig = 1; sig < NSIG; ++sig) {
      struct sigaction sa {};
      sa.sa_handler = SIG_DFL;
      sigemptyset(&sa.sa_mask);
      sigaction(sig, &sa, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(program, argv, environ);
    const int error = errno;
    [[maybe_unused]] ssize_t n = ::write(report[1], &error, sizeof error);
    _exit(127);
  }
  int error = child < 0 ? errno : 0;
  if (child > 0) forwarding.setChild(child);
  sigprocmask(SIG_SETMASK, &before, nullptr);
  ::close(report[1]);
  if (child > 0) {
    ssize_t got;
    do got = ::read(report[0], &error, sizeof error);
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof error)) error = 0;  // closed by the exec
  }
  ::close(report[0]);
  return error;
}

}  // namespace

int SpawnProcessLauncher::run(const std::string& name, const std::vector<std::string>& arguments) {
  const std::string program = name.starts_with('/') ? name : findProgram(name, std::getenv("PATH"));
  if (program.empty()) return ENOENT;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(name.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  forwarded_signals::Scope forwarding;
  pid_t child = 0;
  const int error = start(program.c_str(), argv.data(), child, forwarding);
  int status = 0;
  if (child > 0) {
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  return error;
}

}  // namespace telvex
