// The PC character set (code page 437) and its link to Unicode and the locale's encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace telvex {

// The glyph shown for a screen byte: 0 is a blank, 1 to 31 and 127 the PC symbols
// (1 is U+263A, 127 is U+2302), 32 to 126 ASCII, 128 to 255 the upper half (255 is U+00A0).
char32_t cp437ToUnicode(std::uint8_t byte);

// The byte whose glyph is `cp`, for the glyphs of bytes 32 to 255 (ASCII 32 to 126 map to
// themselves, U+2302 to 127); nullopt for anything else, the symbols of 1 to 31 included.
std::optional<std::uint8_t> unicodeToCp437(char32_t cp);

// Appends `cp` as UTF-8; surrogates and values beyond U+10FFFF become U+FFFD.
void appendUtf8(std::string& out, char32_t cp);

// One UTF-8 character at the start of `bytes` (not empty). Overlong forms, surrogates and
// values beyond U+10FFFF are invalid.
struct Utf8Char {
  enum class Status {
    Complete,    // codePoint, in `length` bytes
    Incomplete,  // the `length` bytes present start a character that needs more
    Invalid,     // the first `length` bytes are no character (at least one byte)
  };
  Status status;
  std::size_t length;
  char32_t codePoint;
};
Utf8Char decodeUtf8(std::string_view bytes);

// A line of PC bytes (a command line, a text of TELVEX.DAT) in the locale's encoding: with a
// UTF-8 locale bytes 128 to 255 become their glyphs' UTF-8 and bytes 0 to 127 stay; otherwise
// nothing changes.
std::string cp437ToLocale(std::string_view bytes, bool utf8Locale);

// A text in the locale's encoding back to PC bytes: with a UTF-8 locale, a text that is valid
// UTF-8 and whose characters all have PC codes (ASCII as it is) becomes those codes. Any other
// text, such as one written in PC bytes, is taken byte for byte, as it is without a UTF-8 locale.
std::string localeToCp437(std::string_view bytes, bool utf8Locale);

// Whether a locale name alone tells that its encoding is UTF-8: a name with a codeset ("de_DE.UTF-8",
// "C.utf8@euro") tells by that codeset, and C, POSIX and no name at all are ASCII. nullopt for a name
// that only the locale's own files can settle (no codeset: "de_DE", an alias).
std::optional<bool> utf8ByLocaleName(std::string_view name);

// Whether the locale's character encoding is UTF-8, for LC_CTYPE as the environment sets it (LC_ALL,
// LC_CTYPE, LANG). A name that tells its codeset decides without loading the locale (a load costs a
// tenth of the start-up); any other is loaded (setlocale) and nl_langinfo(CODESET) asked.
bool localeIsUtf8();

}  // namespace telvex
