#include "console/Command.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "console/Charset.h"
#include "console/Console.h"
#include "console/Errors.h"

extern char** environ;

namespace telvex {

const char* const* processEnvironment() { return environ; }

namespace {

// Ignores a signal for the life of the object, then puts the old disposition back.
class IgnoredSignal {
 public:
  explicit IgnoredSignal(int number) : number_(number) {
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(number_, &ignore, &previous_);
  }
  ~IgnoredSignal() { sigaction(number_, &previous_, nullptr); }
  IgnoredSignal(const IgnoredSignal&) = delete;
  IgnoredSignal& operator=(const IgnoredSignal&) = delete;

 private:
  int number_;
  struct sigaction previous_{};
};

}  // namespace

int SpawnProcessLauncher::run(const std::string& program, const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  posix_spawnattr_t attributes;
  if (int error = posix_spawnattr_init(&attributes)) return error;
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  IgnoredSignal interrupt(SIGINT);
  IgnoredSignal quit(SIGQUIT);
  pid_t child = 0;
  const int error = posix_spawn(&child, program.c_str(), nullptr, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (error != 0) return error;

  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

std::optional<std::string> CommandRunner::comspec() const {
  static constexpr char kName[] = "COMSPEC=";
  const char* const* entries = environment_ ? environment_() : nullptr;
  for (; entries && *entries; ++entries) {
    if (std::strncmp(*entries, kName, sizeof kName - 1) == 0) return *entries + (sizeof kName - 1);
  }
  return std::nullopt;
}

void CommandRunner::runCommand(const std::string& commandLine) {
  if (commandLine.size() > kMaxCommandLine) raiseError(kIllegalFunctionCall);

  std::string program;
  std::vector<std::string> arguments;
  try {
    if (auto interpreter = comspec()) {
      program = std::move(*interpreter);
      arguments = {"/C", cp437ToLocale(commandLine, utf8Locale_)};
    } else {
      program = "/bin/sh";
      arguments = {"-c", cp437ToLocale(commandLine, utf8Locale_)};
    }
  } catch (const std::bad_alloc&) {
    raiseError(kOutOfMemory);
  }

  if (console_.silenceTone) console_.silenceTone();
  console_.suspendForCommand();
  int error = 0;
  try {
    error = launcher_.run(program, arguments);
  } catch (const std::bad_alloc&) {
    error = ENOMEM;
  }
  console_.resumeAfterCommand();

  if (error == ENOMEM || error == EAGAIN) raiseError(kOutOfMemory);
  if (error != 0) raiseError(kIllegalFunctionCall);
}

}  // namespace telvex
