// libFuzzer target: arbitrary bytes through the settings-file field reader and both value rules.
// An error stop with one of the reader's own errors is fine; a crash or a broken invariant is not.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/Errors.h"
#include "settings/SettingsFormat.h"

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
Outcome readFour(std::string_view bytes, std::size_t chunk) {
  FieldReader reader([bytes, chunk](char* buffer, std::size_t size) mutable {
    const std::size_t n = std::min({size, chunk, bytes.size()});
    std::copy_n(bytes.data(), n, buffer);
    bytes.remove_prefix(n);
    return n;
  });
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

  // V1 on the whole input: a part of it, with end inside it.
  std::size_t end = size + 1;
  const std::string text = textValue(bytes, &end);
  require(end <= size && text.size() <= end);

  // V2 on the whole input: a finite value or "Overflow".
  try {
    const float value = numberValue(bytes);
    require(!(value == 0 && std::signbit(value)));
    checkNumberText(value);
  } catch (const RuntimeError& e) {
    require(e.number() == kOverflow);
  }
  return 0;
}
