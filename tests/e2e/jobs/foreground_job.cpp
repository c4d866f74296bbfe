// Runs a program as a shell with job control runs a job: in a process group of its own, with
// this process as its parent in the same session (so that a stop signal stops it), waiting
// through its stops until it ends. As a foreground job it owns the terminal from the start; with
// --background it starts without it, and SIGUSR1 to this process then brings it to the
// foreground and continues it, as fg does. Exit status: the program's, or 128 + the signal that
// ended it.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

volatile sig_atomic_t fgAsked = 0;

void onFg(int) { fgAsked = 1; }

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const bool background = argc > 1 && std::strcmp(argv[1], "--background") == 0;
  if (background) ++first;
  if (argc <= first) return 2;
  signal(SIGTTOU, SIG_IGN);
  signal(SIGTTIN, SIG_IGN);
  signal(SIGTSTP, SIG_IGN);
  signal(SIGUSR1, onFg);
  sigset_t usr1, old;
  sigemptyset(&usr1);
  sigaddset(&usr1, SIGUSR1);
  sigprocmask(SIG_BLOCK, &usr1, &old);
  const pid_t child = fork();
  if (child < 0) return 1;
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // a harness that kills this process kills the job too
    setpgid(0, 0);
    if (!background) tcsetpgrp(STDIN_FILENO, getpid());
    signal(SIGTTOU, SIG_DFL);
    signal(SIGTTIN, SIG_DFL);
    signal(SIGTSTP, SIG_DFL);
    signal(SIGUSR1, SIG_DFL);
    sigprocmask(SIG_SETMASK, &old, nullptr);
    execv(argv[first], argv + first);
    _exit(127);
  }
  setpgid(child, child);
  if (!background) tcsetpgrp(STDIN_FILENO, child);
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) continue;
      return 1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    if (background && !fgAsked) {  // stopped: wait for fg
      while (!fgAsked) sigsuspend(&old);
      tcsetpgrp(STDIN_FILENO, child);
      kill(-child, SIGCONT);
    }
  }
}
