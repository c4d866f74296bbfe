// libFuzzer target: arbitrary bytes through the settings-file field reader and both value rules, and
// settings made from them saved and loaded again on the in-memory file system. An error stop with one of
// the reader's own errors is fine; a crash or a broken invariant is not.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console/Charset.h"
#include "rules/Errors.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFormat.h"
#include "support/ChunkedSource.h"
#include "support/MemoryFileSystem.h"

namespace {

using namespace telvex;

void require(bool condition) {
  if (!condition) std::abort();
}

struct Outcome {
  int error = 0;
  float numbers[2] = {0, 0};
  std::string texts[2];
  bool operator==(const Outcome& other) const {
    return error == other.error && texts[0] == other.texts[0] && texts[1] == other.texts[1] &&
           std::memcmp(numbers, other.numbers, sizeof numbers) == 0;
  }
};

// Reads number, number, text, text as loading does, the source handing out chunk bytes at a time.
Outcome readFour(std::string_view bytes, std::size_t chunk, bool utf8Locale = false) {
  FieldReader reader(chunkedSource(bytes, chunk), utf8Locale);
  Outcome outcome;
  try {
    outcome.numbers[0] = reader.readNumber();
    outcome.numbers[1] = reader.readNumber();
    outcome.texts[0] = reader.readText();
    outcome.texts[1] = reader.readText();
  } catch (const RuntimeError& e) {
    outcome.error = e.number();
  }
  return outcome;
}

// A value's number text reads back as that value to seven digits.
void checkNumberText(float value) {
  require(std::isfinite(value));
  const std::string text = numberText(value);
  require(text.size() >= 3 && text.size() <= 15 && text.back() == ' ');
  require(text[0] == (value < 0 ? '-' : ' '));
  float back = 0;
  try {
    back = numberValue(text);
  } catch (const RuntimeError&) {
    require(false);
  }
  require(std::fabs(back - value) <= std::fabs(value) * 6e-7f + 2e-45f);
}

// The text as the path forms could give it: no byte 0 or 26, and no double quote where the text needs
// the quoted form. Commas, CR, LF and blanks at either end all stay.
std::string carriable(std::string_view raw) {
  std::string text;
  for (const char c : raw) {
    if (c != '\0' && c != kEndOfFileMark) text += c;
  }
  if (!fileCanHold(text)) std::erase(text, '"');
  return text;
}

float finite(float value) { return std::isfinite(value) ? value : 0.0f; }

// Settings made from the input saved over one of four starting points, loaded back, saved and loaded
// again: the texts come back byte for byte, the numbers to seven digits, and each save leaves the
// settings file as the only one besides the names it started with.
void checkRoundTrip(std::string_view bytes) {
  if (bytes.size() < 10) return;
  Settings saved;
  std::memcpy(&saved.foreground, bytes.data(), sizeof(float));
  std::memcpy(&saved.background, bytes.data() + 4, sizeof(float));
  saved.foreground = finite(saved.foreground);
  saved.background = finite(saved.background);
  const auto control = static_cast<unsigned char>(bytes[8]);
  const std::string_view rest = bytes.substr(10);
  const std::size_t cut = rest.size() * control / 255;
  saved.downloadPath = carriable(rest.substr(0, cut));
  saved.programPath = carriable(rest.substr(cut));
  // In a UTF-8 locale a text that is UTF-8 beyond the PC set is kept as its bytes, as loading keeps it.
  const bool utf8 = (control & 1) != 0;
  saved.downloadPathVerbatim = keptVerbatim(saved.downloadPath, utf8);
  saved.programPathVerbatim = keptVerbatim(saved.programPath, utf8);

  MemoryFileSystem files;
  files.readChunk = 1 + control % 61;
  std::string name = "TELVEX.DAT";
  std::vector<std::string> names{name};
  switch (static_cast<unsigned char>(bytes[9]) % 4) {
    case 0:  // no file yet
      break;
    case 1:  // an old file of another spelling, any content
      name = "telvex.dat";
      names = {name};
      files.put(name, std::string(bytes), 0600);
      break;
    case 2:  // a second name: rewritten in place over content of any length
      files.put(name, std::string(bytes));
      files.link(name, "shared/alias.dat");
      names.push_back("shared/alias.dat");
      break;
    default:  // a directory that takes no new file: in place as well
      files.put(name, std::string(rest));
      for (int i = 1; i <= 2; ++i) files.failAt(MemoryFileSystem::Step::CreateTemporary, FileResult::AccessDenied, i);
      break;
  }
  Settings loaded;
  for (int round = 0; round < 2; ++round) {
    try {
      saveSettings(round == 0 ? saved : loaded, files, utf8);
    } catch (const RuntimeError&) {
      require(false);
    }
    require(files.names() == names);
    require(files.content(name) == settingsText(round == 0 ? saved : loaded, utf8));
    require(files.openFiles() == 0);
    Settings again;
    try {
      loadSettings(again, files, utf8);
    } catch (const RuntimeError&) {
      require(false);
    }
    require(again.downloadPath == saved.downloadPath && again.programPath == saved.programPath);
    require(again.downloadPathVerbatim == saved.downloadPathVerbatim &&
            again.programPathVerbatim == saved.programPathVerbatim);
    for (const auto& [back, value] :
         {std::pair{again.foreground, saved.foreground}, {again.background, saved.background}}) {
      require(std::fabs(back - value) <= std::fabs(value) * 6e-7f + 2e-45f);
    }
    // Seven digits read back are written back unchanged.
    if (round == 1) require(settingsText(again, utf8) == settingsText(loaded, utf8));
    loaded = again;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The field reader: only its own errors, the same result however the input is chunked.
  const Outcome whole = readFour(bytes, 4096);
  require(whole.error == 0 || whole.error == kInputPastEndOfFile || whole.error == kOverflow ||
          whole.error == kOutOfStringSpace);
  require(readFour(bytes, 1 + size % 7) == whole);
  if (whole.error == 0) {
    for (const float n : whole.numbers) checkNumberText(n);
    for (const std::string& t : whole.texts) require(t.size() <= kStringSpace && t.size() <= size);
  }

  // In a UTF-8 locale: the same outcome however chunked, the same error and numbers, texts no longer.
  const Outcome utf8 = readFour(bytes, 4096, true);
  require(readFour(bytes, 1 + size % 5, true) == utf8);
  require(utf8.error == whole.error && std::memcmp(utf8.numbers, whole.numbers, sizeof utf8.numbers) == 0);
  for (int i = 0; i < 2; ++i) require(utf8.texts[i].size() <= whole.texts[i].size());
  // PC bytes written in the locale's encoding read back as they were.
  require(localeToCp437(cp437ToLocale(bytes, true), true) == bytes);

  // The text value rule on the whole input: a part of it, with end inside it.
  std::size_t end = size + 1;
  const std::string text = textValue(bytes, &end);
  require(end <= size && text.size() <= end);

  // The number value rule on the whole input: a finite value or "Overflow".
  try {
    const float value = numberValue(bytes);
    require(!(value == 0 && std::signbit(value)));
    checkNumberText(value);
  } catch (const RuntimeError& e) {
    require(e.number() == kOverflow);
  }

  checkRoundTrip(bytes);
  return 0;
}
