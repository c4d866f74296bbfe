/*
 * Runs a command line through an interpreter while the console is suspended. The arguments are
 * built before the suspension, and a launcher error code or bad_alloc is kept in error until
 * resumeAfterCommand has run, so the error is raised with the console back.
 */
#include "console/Command.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

#include "console/Charset.h"
#include "console/Console.h"
#include "console/Errors.h"

namespace telvex {

std::optional<std::string> CommandRunner::comspec() const {
  static constexpr char kName[] = "COMSPEC=";
  const char* const* entries = environment_ ? environment_() : nullptr;
  for (; entries && *entries; ++entries) {
    // sizeof counts the closing NUL, so 9 - 1 = 8 characters are compared and skipped. A bare
    // "COMSPEC=" still counts as set and gives an empty path.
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
