// The settings file's text format: number text, the value rules for texts and numbers, the field
// reader, and the file content. Pure code: no file system.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "rules/TextValue.h"
#include "settings/Settings.h"

namespace telvex {

// The most characters a text can hold; a longer text field raises "Out of string space".
inline constexpr std::size_t kStringSpace = 32767;

// Byte 26 (Ctrl+Z) ends the file wherever it stands, so no text in the file can hold it.
inline constexpr char kEndOfFileMark = '\x1a';

// The number line without its CR LF: "-" or a blank, the digits, a blank (" 11 ", "-.25 ", " 1E+07 ").
std::string numberText(float value);

// Number value of a field: decimal with optional sign, point and E/D exponent, or &H / &O whole numbers;
// blanks, tabs, CR and LF inside are ignored, the first other character ends it, no digits give 0.
// Raises "Overflow" for a value beyond the single-precision range.
float numberValue(std::string_view field);

// Whether the text is written between double quotes so that it reads back the same: it holds a comma,
// CR or LF, or starts with a blank, tab, LF or double quote, or ends with a blank.
bool needsQuotes(std::string_view text);

// Whether some form of a text line reads back as the text: no byte 0 or 26, and no double quote in
// a text that needs the quotes (nor one at its start, which makes any line a quoted field).
bool fileCanHold(std::string_view text);

// The complete file content for the settings: four lines, each ended by CR LF. The texts are written
// in the locale's encoding (see cp437ToLocale): ASCII stays byte for byte; a verbatim path as it is.
// A text that needs them stands between double quotes; one that the file cannot hold is written as it
// is (the path forms refuse such a text).
std::string settingsText(const Settings& settings, bool utf8Locale = false);

// Whether a text field as the file holds it is kept verbatim: in a UTF-8 locale, valid UTF-8 with a
// character the PC set lacks (such a field is not turned into PC bytes).
bool keptVerbatim(std::string_view field, bool utf8Locale);

// Reads number and text fields one after the other from a byte stream, through a bounded buffer.
// The input ends at its physical end or at its first byte 26, whichever comes first.
class FieldReader {
 public:
  // Fills buffer with up to size bytes and returns how many; 0 at the end.
  using Source = std::function<std::size_t(char* buffer, std::size_t size)>;

  // utf8Locale: text values are read back from the locale's encoding (see localeToCp437).
  explicit FieldReader(Source source, bool utf8Locale = false);

  // Read the next field; raise "Input past end of file" when the input ends before the field begins,
  // "Out of string space" for a text field longer than kStringSpace, "Overflow" for a number too large.
  // A text's value is in PC bytes, or in the file's own bytes where *verbatim is set (keptVerbatim).
  float readNumber();
  std::string readText(bool* verbatim = nullptr);

 private:
  enum class Kind { Number, Text };
  enum class Ending { Comma, CarriageReturn, Blank, ClosingQuote, End };

  int peek();  // the next byte, or -1 at the end
  void take() { ++position_; }
  void skipBlanks();
  void beginField();
  // Reads an unquoted field, handing each kept byte to keep.
  template <typename Keep>
  Ending readUnquoted(Kind kind, Keep keep);
  void finishField(Ending ending);

  Source source_;
  bool utf8Locale_;
  std::array<char, 4096> buffer_{};
  std::size_t position_ = 0;
  std::size_t size_ = 0;
  bool ended_ = false;
};

}  // namespace telvex
