/*
 * Translates between code page 437 bytes, Unicode and UTF-8, and finds out whether the locale uses
 * UTF-8. Going out, cp437ToLocale looks up each high byte in kHigh and encodes it with appendUtf8.
 * Coming back, localeToCp437 splits the text with decodeUtf8 and searches a sorted table derived
 * from kHigh. Without a UTF-8 locale both hand the bytes through unchanged.
 */
#include "console/Charset.h"

#include <langinfo.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <utility>
#include <vector>

namespace telvex {
namespace {

// Indexed by the byte itself. reverseTable leaves these glyphs out, so bytes 1 to 31 can be shown
// but not reached from Unicode.
constexpr std::array<char16_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 0x00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 0x08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 0x10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 0x18
};

// Indexed by byte minus 128: 0xE1 is at index 97, U+00DF. reverseTable derives its bytes from
// these positions, so moving an entry changes both directions.
constexpr std::array<char16_t, 128> kHigh = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

// Code points that have a second common spelling of the same glyph.
constexpr std::pair<char32_t, std::uint8_t> kAliases[] = {
    {0x03B2, 0xE1},  // Greek beta for sharp s
    {0x03BC, 0xE6},  // Greek mu for the micro sign
    {0x2126, 0xEA},  // ohm sign for Omega
};

using ReverseTable = std::vector<std::pair<char32_t, std::uint8_t>>;

// Built once, on the first call, and sorted by code point, which the binary search in
// unicodeToCp437 relies on.
const ReverseTable& reverseTable() {
  static const ReverseTable table = [] {
    ReverseTable t;
    t.emplace_back(0x2302, 127);
    for (std::size_t i = 0; i < kHigh.size(); ++i) t.emplace_back(kHigh[i], static_cast<std::uint8_t>(128 + i));
    // Aliases work in one direction only: U+03BC gives 0xE6, but 0xE6 is shown as U+00B5.
    for (const auto& alias : kAliases) t.push_back(alias);
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

}  // namespace

char32_t cp437ToUnicode(std::uint8_t byte) {
  if (byte < 32) return kLow[byte];
  if (byte == 127) return 0x2302;
  // 127 has to be tested before this line, or it would pass as ASCII and come out as the DEL
  // control code.
  if (byte < 128) return byte;
  return kHigh[byte - 128];
}

std::optional<std::uint8_t> unicodeToCp437(char32_t cp) {
  if (cp >= 32 && cp <= 126) return static_cast<std::uint8_t>(cp);
  const ReverseTable& table = reverseTable();
  const auto it = std::lower_bound(table.begin(), table.end(), cp,
                                   [](const auto& entry, char32_t value) { return entry.first < value; });
  // lower_bound stops at the first entry not below cp, which may be a neighbour, so only an equal
  // code point counts as found.
  if (it == table.end() || it->first != cp) return std::nullopt;
  return it->second;
}

// Each byte after the first carries six bits, and the first holds the rest under a length mark:
// U+00E9 becomes 0xC3 0xA9.
void appendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The lead byte sets the length, the first payload bits and the range of the second byte; the loop
// then shifts in six bits a byte. For 0xC3 0xA9, cp starts as 3 and ends as 0xE9.
Utf8Char decodeUtf8(std::string_view bytes) {
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (lead < 0x80) return {Utf8Char::Status::Complete, 1, lead};
  std::size_t length = 0;
  unsigned char low = 0x80;  // allowed range of the second byte
  unsigned char high = 0xBF;
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    // 0x80 to 0xC1 and 0xF5 upwards cannot start a character; one byte is consumed so that a
    // caller can move on.
    return {Utf8Char::Status::Invalid, 1, 0};
  }
  for (std::size_t k = 1; k < length; ++k) {
    // Tested before the byte is read, so a cut-off text is not overrun: 0xE2 0x94 alone gives
    // Incomplete with length 2.
    if (k == bytes.size()) return {Utf8Char::Status::Incomplete, k, 0};
    const auto b = static_cast<unsigned char>(bytes[k]);
    const unsigned char lo = k == 1 ? low : 0x80;
    const unsigned char hi = k == 1 ? high : 0xBF;
    if (b < lo || b > hi) return {Utf8Char::Status::Invalid, k, 0};  // the byte that does not belong is not taken
    cp = (cp << 6) | (b & 0x3F);
  }
  return {Utf8Char::Status::Complete, length, cp};
}

std::string cp437ToLocale(std::string_view bytes, bool utf8Locale) {
  if (!utf8Locale) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (const char c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    // Control bytes must skip cp437ToUnicode, which would turn them into symbols: a line feed,
    // 0x0A, would become U+25D9.
    if (byte < 128) {
      out += c;
    } else {
      appendUtf8(out, cp437ToUnicode(byte));
    }
  }
  return out;
}

// All or nothing: one malformed or unmappable character returns the whole input as it came, never
// a half-converted mix.
std::string localeToCp437(std::string_view bytes, bool utf8Locale) {
  if (!utf8Locale) return std::string(bytes);
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const Utf8Char c = decodeUtf8(bytes.substr(i));
    if (c.status != Utf8Char::Status::Complete) return std::string(bytes);
    // Copied directly because unicodeToCp437 refuses 0 to 31 and 127, and a tab would otherwise
    // stop the conversion.
    if (c.length == 1) {
      out += bytes[i];
    } else if (const auto byte = unicodeToCp437(c.codePoint)) {
      out += static_cast<char>(*byte);
    } else {
      return std::string(bytes);
    }
    i += c.length;
  }
  return out;
}

namespace {

// "UTF-8", "utf8", "UTF_8" all name the same codeset.
bool isUtf8Name(std::string_view codeset) {
  std::string name;
  for (const char c : codeset) {
    if (c != '-' && c != '_') name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return name == "utf8";
}

// The name the C library takes for LC_CTYPE: LC_ALL, else LC_CTYPE, else LANG; an empty one counts
// as unset.
std::string_view ctypeLocaleName() {
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return {};
}

}  // namespace

std::optional<bool> utf8ByLocaleName(std::string_view name) {
  if (name.empty() || name == "C" || name == "POSIX") return false;
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string_view codeset = name.substr(dot + 1);
  // Cuts off a modifier, so "ISO-8859-15@euro" is judged as "ISO-8859-15"; without an '@', find
  // gives npos and the codeset stays whole.
  codeset = codeset.substr(0, codeset.find('@'));
  return isUtf8Name(codeset);
}

bool localeIsUtf8() {
  if (const auto byName = utf8ByLocaleName(ctypeLocaleName())) return *byName;
  // A C program starts in the "C" locale, so without this call nl_langinfo would not report the
  // environment's codeset. It changes LC_CTYPE for the whole process.
  std::setlocale(LC_CTYPE, "");
  const char* codeset = nl_langinfo(CODESET);
  return codeset != nullptr && isUtf8Name(codeset);
}

}  // namespace telvex
