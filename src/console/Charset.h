// The PC character set (code page 437) and its link to Unicode and the locale's encoding.
#pragma once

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

// A line of PC bytes (a command line) in the locale's encoding: with a UTF-8 locale bytes
// 128 to 255 become their glyphs' UTF-8 and bytes 0 to 127 stay; otherwise nothing changes.
std::string cp437ToLocale(std::string_view bytes, bool utf8Locale);

// Whether the locale's character encoding is UTF-8. Takes LC_CTYPE from the environment
// (setlocale) before asking nl_langinfo(CODESET).
bool localeIsUtf8();

}  // namespace telvex
