#include "settings/SettingsFormat.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "console/Charset.h"
#include "rules/Errors.h"

namespace telvex {
namespace {

constexpr int kSignificantDigits = 7;

// Builds a number value character by character, so that a number field of any length needs no more
// memory than a bounded digit store.
class NumberScanner {
 public:
  void feed(unsigned char c) {
    const bool ignorable = c == ' ' || c == '\t' || c == '\r' || c == '\n';
    switch (state_) {
      case State::Start:
        if (c == ' ' || c == '\t' || c == '\n') return;
        if (c == '&') {
          state_ = State::Ampersand;
        } else if (c == '+' || c == '-') {
          negative_ = c == '-';
          state_ = State::Mantissa;
        } else {
          state_ = State::Mantissa;
          mantissa(c);
        }
        return;
      case State::Ampersand:
        if (ignorable) return;
        if (c == 'H' || c == 'h') {
          radixBits_ = 4;
          state_ = State::RadixDigits;
        } else if (c == 'O' || c == 'o') {
          radixBits_ = 3;
          state_ = State::RadixDigits;
        } else {
          state_ = State::Done;
        }
        return;
      case State::RadixDigits:
        if (!ignorable) radixDigit(c);
        return;
      case State::Mantissa:
        if (!ignorable) mantissa(c);
        return;
      case State::ExponentSign:
        if (ignorable) return;
        state_ = State::Exponent;
        if (c == '+' || c == '-') {
          exponentNegative_ = c == '-';
          return;
        }
        exponentDigit(c);
        return;
      case State::Exponent:
        if (!ignorable) exponentDigit(c);
        return;
      case State::Done: return;
    }
  }

  float value() const { return radixBits_ != 0 ? radixValue() : decimalValue(); }

 private:
  enum class State { Start, Ampersand, RadixDigits, Mantissa, ExponentSign, Exponent, Done };

  // Enough digits for a correctly rounded single; any further non-zero digit is kept as a sticky flag.
  static constexpr std::size_t kMaxDigits = 800;
  static constexpr std::int64_t kExponentLimit = 1'000'000'000;

  void mantissa(unsigned char c) {
    if (c >= '0' && c <= '9') {
      const int digit = c - '0';
      if (digits_.empty() && digit == 0) {
        if (point_) --scale_;  // leading zero after the point
      } else if (digits_.size() < kMaxDigits) {
        digits_ += static_cast<char>(c);
        if (point_) --scale_;
      } else {
        if (!point_) ++scale_;
        if (digit != 0) sticky_ = true;
      }
    } else if (c == '.' && !point_) {
      point_ = true;
    } else if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      state_ = State::ExponentSign;
    } else {
      state_ = State::Done;
    }
  }

  void exponentDigit(unsigned char c) {
    if (c < '0' || c > '9') {
      state_ = State::Done;
      return;
    }
    exponent_ = std::min(exponent_ * 10 + (c - '0'), kExponentLimit);
  }

  void radixDigit(unsigned char c) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (radixBits_ == 4 && c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (radixBits_ == 4 && c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      digit = 99;
    }
    if (digit >= (1 << radixBits_)) {
      state_ = State::Done;
      return;
    }
    if (whole_ < (std::uint64_t{1} << 60)) {
      whole_ = (whole_ << radixBits_) | static_cast<std::uint64_t>(digit);
    } else {
      // Far below the 24 bits a single keeps: only whether anything is there matters for rounding.
      wholeShift_ = std::min(wholeShift_ + radixBits_, 100'000);
      if (digit != 0) whole_ |= 1;
    }
  }

  float radixValue() const {
    // Rounded once to single precision; each scaling by a power of two after that is exact until the
    // value passes the largest single.
    float value = static_cast<float>(whole_);
    for (int shift = wholeShift_; shift > 0 && std::isfinite(value); shift -= 32) {
      value *= static_cast<float>(std::uint64_t{1} << std::min(shift, 32));
    }
    if (std::isinf(value)) raiseError(kOverflow);
    return value;
  }

  float decimalValue() const {
    if (digits_.empty()) return 0.0f;
    std::string text = digits_;
    std::int64_t power = scale_ + (exponentNegative_ ? -exponent_ : exponent_);
    if (sticky_) {
      text += '1';
      --power;
    }
    // The digits are below 10^802, so beyond these limits the value is out of range or zero either way.
    power = std::clamp<std::int64_t>(power, -200'000, 200'000);
    text += 'e';
    text += std::to_string(power);
    // Rounded once, straight to single precision: beyond the largest single gives infinity, below the
    // smallest 0. The text is digits and a decimal exponent only, read the same in every locale.
    const float single = std::strtof(text.c_str(), nullptr);
    if (std::isinf(single)) raiseError(kOverflow);
    if (single == 0.0f) return 0.0f;
    return negative_ ? -single : single;
  }

  State state_ = State::Start;
  bool negative_ = false;
  bool point_ = false;
  bool sticky_ = false;
  std::string digits_;      // significant digits, the first not 0
  std::int64_t scale_ = 0;  // value = digits_ * 10^(scale_ + exponent)
  bool exponentNegative_ = false;
  std::int64_t exponent_ = 0;
  int radixBits_ = 0;  // 4 for &H, 3 for &O
  std::uint64_t whole_ = 0;
  int wholeShift_ = 0;
};

}  // namespace

std::string numberText(float value) {
  if (std::isnan(value)) value = 0.0f;
  if (std::isinf(value)) value = std::copysign(FLT_MAX, value);
  std::string text = value < 0 ? "-" : " ";
  if (value == 0) return text + "0 ";

  // Every single has an exact decimal expansion of at most 112 significant digits; print all of them
  // so that the rounding below sees the true value.
  char exact[160];
  std::snprintf(exact, sizeof exact, "%.120e", std::fabs(static_cast<double>(value)));
  std::string all;
  all += exact[0];
  const char* p = exact + 2;
  while (*p != 'e') all += *p++;
  int power = std::atoi(p + 1);  // of the first digit

  // Seven significant digits, halves rounded up.
  std::string digits = all.substr(0, kSignificantDigits);
  if (all[kSignificantDigits] >= '5') {
    int i = kSignificantDigits - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      digits = "1" + std::string(kSignificantDigits - 1, '0');
      ++power;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  const int n = static_cast<int>(digits.size());
  const int e = power - (n - 1);  // the value is digits * 10^e
  if (std::abs(e) <= 7 && n + e <= 7) {
    if (n + e <= 0) {
      text += '.' + std::string(static_cast<std::size_t>(-(n + e)), '0') + digits;
    } else if (e >= 0) {
      text += digits + std::string(static_cast<std::size_t>(e), '0');
    } else {
      text += digits.substr(0, static_cast<std::size_t>(n + e)) + '.' + digits.substr(static_cast<std::size_t>(n + e));
    }
  } else {
    text += digits[0];
    if (n > 1) text += '.' + digits.substr(1);
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "E%c%02d", power < 0 ? '-' : '+', std::abs(power));
    text += exponent;
  }
  return text + ' ';
}

float numberValue(std::string_view field) {
  NumberScanner scanner;
  for (const char c : field) scanner.feed(static_cast<unsigned char>(c));
  return scanner.value();
}

bool needsQuotes(std::string_view text) {
  if (text.empty()) return false;
  const char first = text.front();
  return text.find_first_of(",\r\n") != std::string_view::npos || first == ' ' || first == '\t' || first == '"' ||
         text.back() == ' ';
}

bool fileCanHold(std::string_view text) {
  if (text.find('\0') != std::string_view::npos || text.find(kEndOfFileMark) != std::string_view::npos) return false;
  return !needsQuotes(text) || text.find('"') == std::string_view::npos;
}

namespace {

std::string textLine(std::string_view text, bool verbatim, bool utf8Locale) {
  std::string bytes = verbatim ? std::string(text) : cp437ToLocale(text, utf8Locale);
  if (needsQuotes(text) && fileCanHold(text)) bytes = '"' + bytes + '"';
  return bytes + "\r\n";
}

}  // namespace

std::string settingsText(const Settings& settings, bool utf8Locale) {
  return numberText(settings.foreground) + "\r\n" + numberText(settings.background) + "\r\n" +
         textLine(settings.downloadPath, settings.downloadPathVerbatim, utf8Locale) +
         textLine(settings.programPath, settings.programPathVerbatim, utf8Locale);
}

bool keptVerbatim(std::string_view field, bool utf8Locale) {
  if (!utf8Locale) return false;
  bool outside = false;
  for (std::size_t i = 0; i < field.size();) {
    const Utf8Char c = decodeUtf8(field.substr(i));
    if (c.status != Utf8Char::Status::Complete) return false;
    if (c.length > 1 && !unicodeToCp437(c.codePoint)) outside = true;
    i += c.length;
  }
  return outside;
}

FieldReader::FieldReader(Source source, bool utf8Locale) : source_(std::move(source)), utf8Locale_(utf8Locale) {}

int FieldReader::peek() {
  if (ended_) return -1;
  if (position_ == size_) {
    size_ = std::min(source_(buffer_.data(), buffer_.size()), buffer_.size());
    position_ = 0;
    if (size_ == 0) {
      ended_ = true;
      return -1;
    }
  }
  const auto c = static_cast<unsigned char>(buffer_[position_]);
  if (c == kEndOfFileMark) {
    ended_ = true;  // nothing after the first byte 26 is ever read
    return -1;
  }
  return c;
}

void FieldReader::skipBlanks() {
  while (peek() == ' ') take();
}

void FieldReader::beginField() {
  skipBlanks();
  if (peek() < 0) raiseError(kInputPastEndOfFile);
}

template <typename Keep>
FieldReader::Ending FieldReader::readUnquoted(Kind kind, Keep keep) {
  bool afterLineFeed = false;
  for (;;) {
    const int c = peek();
    if (c < 0) return Ending::End;
    if (c == '\r' && afterLineFeed) {  // a CR right after LFs is dropped and ends nothing
      take();
      afterLineFeed = false;
      continue;
    }
    if (c == ',') return Ending::Comma;
    if (c == '\r') return Ending::CarriageReturn;
    if (c == ' ' && kind == Kind::Number) return Ending::Blank;
    take();
    afterLineFeed = c == '\n';
    if (c == 0 || (c == '\n' && kind == Kind::Text)) continue;
    keep(static_cast<char>(c));
  }
}

void FieldReader::finishField(Ending ending) {
  switch (ending) {
    case Ending::Comma: take(); return;
    case Ending::CarriageReturn:
      take();
      if (peek() == '\n') take();
      return;
    case Ending::Blank:
    case Ending::ClosingQuote:
    case Ending::End:
      skipBlanks();
      if (peek() == ',') {
        take();
      } else if (peek() == '\r') {
        take();
        if (peek() == '\n') take();
      }
      return;
  }
}

float FieldReader::readNumber() {
  beginField();
  NumberScanner scanner;
  finishField(readUnquoted(Kind::Number, [&](char c) { scanner.feed(static_cast<unsigned char>(c)); }));
  return scanner.value();
}

std::string FieldReader::readText(bool* verbatim) {
  // The value as the file holds it: PC bytes, or the bytes themselves for a verbatim one.
  const auto value = [&](std::string bytes) {
    const bool kept = keptVerbatim(bytes, utf8Locale_);
    if (verbatim != nullptr) *verbatim = kept;
    return kept ? bytes : localeToCp437(bytes, utf8Locale_);
  };
  beginField();
  std::string field;
  const auto keep = [&](char c) {
    if (field.size() == kStringSpace) raiseError(kOutOfStringSpace);
    field += c;
  };
  if (peek() == '"') {
    take();
    Ending ending = Ending::End;
    for (int c = peek(); c >= 0; c = peek()) {
      take();
      if (c == '"') {
        ending = Ending::ClosingQuote;
        break;
      }
      if (c != 0) keep(static_cast<char>(c));
    }
    finishField(ending);
    return value(std::move(field));  // the quoted characters are the value, unchanged
  }
  finishField(readUnquoted(Kind::Text, keep));
  return value(textValue(field));
}

}  // namespace telvex
