// Running one command line through the command interpreter, with the terminal handed over.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace telvex {

class Console;

// Starts a program and waits for it to end.
class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // program is the path, arguments follow argv[0]. Returns 0 once the program has run and
  // ended (its exit status is not wanted), or the errno value that kept it from starting.
  virtual int run(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

// The environment as a null-terminated array of "NAME=value" entries.
using EnvironmentSource = std::function<const char* const*()>;

class CommandRunner {
 public:
  static constexpr std::size_t kMaxCommandLine = 124;

  CommandRunner(Console& console, ProcessLauncher& launcher, bool utf8Locale, EnvironmentSource environment)
      : console_(console), launcher_(launcher), utf8Locale_(utf8Locale), environment_(std::move(environment)) {}

  // Runs commandLine (CP437) through the interpreter named by COMSPEC ("/C" and the line), or
  // through /bin/sh -c without one, and waits. Over 124 characters, or an interpreter that
  // cannot be started: "Illegal function call"; too little memory to start it: "Out of memory".
  void runCommand(const std::string& commandLine);

  // The value of the first entry beginning "COMSPEC=", if there is one.
  std::optional<std::string> comspec() const;

 private:
  Console& console_;
  ProcessLauncher& launcher_;
  bool utf8Locale_;
  EnvironmentSource environment_;
};

}  // namespace telvex
