/*
 * Joins command parts into one line and runs it through an interpreter while the terminal is
 * handed over. The length check and the building of the line come first, so a failure there leaves
 * the console untouched. Whether the environment names an interpreter decides both the arguments
 * and the quoting of stored parts. Launch failures are kept as errno values and raised only after
 * the console is taken back.
 */
#include "services/Command.h"

#include <cerrno>
#include <new>
#include <string_view>
#include <utility>

#include "console/Charset.h"
#include "console/Console.h"
#include "rules/Errors.h"

namespace telvex {

std::optional<std::string> environmentValue(const EnvironmentSource& environment, std::string_view name) {
  const char* const* entries = environment ? environment() : nullptr;
  for (; entries != nullptr && *entries != nullptr; ++entries) {
    const std::string_view entry(*entries);
    // The size test comes first so that the index of '=' lies inside the entry. "COMSPEC=" with
    // nothing after it gives an empty string, not nullopt.
    if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=') {
      return std::string(entry.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

std::optional<std::string> CommandRunner::comspec() const { return environmentValue(environment_, "COMSPEC"); }

namespace {

// Characters of a part as the limit counts them: one a byte, one a UTF-8 character in a verbatim part.
std::size_t characters(const CommandPart& part) {
  if (!part.verbatim) return part.text.size();
  std::size_t count = 0;
  for (std::string_view rest = part.text; !rest.empty(); ++count) rest.remove_prefix(decodeUtf8(rest).length);
  return count;
}

// A text as one word of the POSIX shell: in single quotes, each quote in it as '\''.
std::string shellWord(std::string_view text) {
  // Inside single quotes the shell has no escape, so the word is closed, an escaped quote added
  // and the word reopened: it's becomes 'it'\''s'.
  std::string word = "'";
  for (const char c : text) {
    if (c == '\'') word += "'\\''";
    else word += c;
  }
  return word + "'";
}

}  // namespace

void CommandRunner::runCommand(const CommandParts& parts) {
  std::size_t length = 0;
  for (const CommandPart& part : parts) length += characters(part);
  if (length > kMaxCommandLine) raiseError(kIllegalFunctionCall);

  std::string program;
  std::vector<std::string> arguments;
  try {
    std::optional<std::string> interpreter = comspec();
    std::string line;
    for (const CommandPart& part : parts) {
      std::string text = part.verbatim ? part.text : cp437ToLocale(part.text, utf8Locale_);
      // Quoting follows the conversion, so the quotes enclose the bytes the shell gets. An empty
      // part adds nothing, where quoting would add ''.
      if (!interpreter && part.kind == CommandPart::Kind::Stored && !text.empty()) text = shellWord(text);
      line += text;
    }
    if (interpreter) {
      program = std::move(*interpreter);
      arguments = {"/C", std::move(line)};
    } else {
      program = "/bin/sh";
      arguments = {"-c", std::move(line)};
    }
  } catch (const std::bad_alloc&) {
    raiseError(kOutOfMemory);
  }

  if (console_.silenceTone) console_.silenceTone();
  console_.handOver();
  int error = 0;
  try {
    error = launcher_.run(program, arguments);
  } catch (const std::bad_alloc&) {
    // Kept as an error value so that takeBack still runs before anything is raised.
    error = ENOMEM;
  }
  console_.takeBack();

  if (error == ENOMEM || error == EAGAIN) raiseError(kOutOfMemory);
  if (error != 0) raiseError(kIllegalFunctionCall);
}

}  // namespace telvex
