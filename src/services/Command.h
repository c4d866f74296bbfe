// Running one command line through the command interpreter, with the terminal handed over.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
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

// One piece of a command line. A stored text (a directory of the settings) is data: the default
// interpreter gets it as one shell word, so that no character in it can add a command.
struct CommandPart {
  enum class Kind { Text, Stored };
  std::string text;  // in PC bytes, or in the locale's encoding when verbatim
  Kind kind = Kind::Text;
  bool verbatim = false;  // a stored text kept in the file's own bytes (characters the PC set lacks)
};
using CommandParts = std::vector<CommandPart>;

// The environment as a null-terminated array of "NAME=value" entries.
using EnvironmentSource = std::function<const char* const*()>;

// The value of the first entry "name=..." of the environment, if there is one.
std::optional<std::string> environmentValue(const EnvironmentSource& environment, std::string_view name);

class CommandRunner {
 public:
  static constexpr std::size_t kMaxCommandLine = 124;

  CommandRunner(Console& console, ProcessLauncher& launcher, bool utf8Locale, EnvironmentSource environment)
      : console_(console), launcher_(launcher), utf8Locale_(utf8Locale), environment_(std::move(environment)) {}

  // Runs the command line made of the parts, one after the other with nothing between them, through
  // the interpreter named by COMSPEC ("/C" and the line exactly so), or through /bin/sh -c without
  // one, where each stored part that is not empty stands in single quotes. The limit counts the
  // characters of the parts, before any quote (a UTF-8 character of a verbatim part is one). Over
  // 124 characters, or an interpreter that cannot be started: "Illegal function call"; too little
  // memory to start it: "Out of memory".
  void runCommand(const CommandParts& parts);
  // A line of PC bytes, all of it text.
  void runCommand(const std::string& commandLine) { runCommand(CommandParts{{commandLine}}); }

  // The value of the first entry beginning "COMSPEC=", if there is one.
  std::optional<std::string> comspec() const;

 private:
  Console& console_;
  ProcessLauncher& launcher_;
  bool utf8Locale_;
  EnvironmentSource environment_;
};

}  // namespace telvex
