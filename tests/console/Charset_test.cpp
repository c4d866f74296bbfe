/*
 * Checks the conversions between code page 437 bytes, Unicode code points and text in the locale's
 * encoding, and the decision whether that encoding is UTF-8. The tests begin with single
 * characters in both directions, go on to the UTF-8 encoder and to whole strings with the UTF-8
 * flag on and off, and end with where that flag comes from: the locale's name and the environment.
 * The last test changes state of the whole process, the environment variables and LC_CTYPE, and
 * relies on a guard object to undo it.
 */
#include "console/Charset.h"

#include <gtest/gtest.h>

#include <clocale>
#include <optional>
#include <string>

#include "support/ScopedEnvironment.h"

namespace telvex {
namespace {

// Bytes below 32 have glyphs too: 1 gives U+263A. Bytes 0 and 32 both give a space, while 255
// gives U+00A0 and so stays distinct from 32.
TEST(CharsetTest, GlyphsOfSelectedBytes) {
  const std::pair<int, char32_t> cases[] = {
      {0, 0x0020},   {1, 0x263A},   {2, 0x263B},   {7, 0x2022},   {13, 0x266A},  {16, 0x25BA},
      {24, 0x2191},  {31, 0x25BC},  {32, 0x0020},  {65, 0x0041},  {126, 0x007E}, {127, 0x2302},
      {128, 0x00C7}, {129, 0x00FC}, {130, 0x00E9}, {156, 0x00A3}, {158, 0x20A7}, {176, 0x2591},
      {179, 0x2502}, {196, 0x2500}, {201, 0x2554}, {205, 0x2550}, {219, 0x2588}, {224, 0x03B1},
      {225, 0x00DF}, {227, 0x03C0}, {236, 0x221E}, {248, 0x00B0}, {254, 0x25A0}, {255, 0x00A0},
  };
  for (const auto& [byte, cp] : cases) {
    EXPECT_EQ(static_cast<std::uint32_t>(cp437ToUnicode(static_cast<std::uint8_t>(byte))),
              static_cast<std::uint32_t>(cp))
        << "byte " << byte;
  }
}

// The range starts at 32 because the glyphs below it do not map back: byte 0 shares its space with
// 32, and U+263A of byte 1 is refused in the next test. Passing also proves that no two bytes from
// 32 up share a glyph.
TEST(CharsetTest, EveryGlyphFrom32To255MapsBackToItsByte) {
  for (int byte = 32; byte <= 255; ++byte) {
    const auto back = unicodeToCp437(cp437ToUnicode(static_cast<std::uint8_t>(byte)));
    // An ASSERT, since the next line dereferences the optional.
    ASSERT_TRUE(back.has_value()) << "byte " << byte;
    EXPECT_EQ(*back, byte);
  }
}

// Some code points are second spellings of a byte: U+03B2 gives 0xE1, although that byte's own
// glyph is U+00DF. Control codes have no byte here, not even U+007F, because byte 127 stands for
// the glyph U+2302.
TEST(CharsetTest, CodePointsWithoutAByte) {
  const std::pair<char32_t, std::optional<int>> cases[] = {
      {U'A', 65},   {U' ', 32},   {0x03B2, 0xE1}, {0x03BC, 0xE6}, {0x2126, 0xEA}, {0x263A, {}},   {0x0000, {}},
      {0x001B, {}}, {0x007F, {}}, {0x20AC, {}},   {0x00C0, {}},   {0x1F600, {}},  {0x110000, {}},
  };
  for (const auto& [cp, expected] : cases) {
    const auto got = unicodeToCp437(cp);
    EXPECT_EQ(got.has_value(), expected.has_value()) << "U+" << std::hex << static_cast<std::uint32_t>(cp);
    if (got && expected) {
      EXPECT_EQ(*got, *expected);
    }
  }
}

// U+07FF is the last code point that takes two bytes. The surrogate U+D800 and 0x110000, one past
// the end of Unicode, are written as U+FFFD, the bytes EF BF BD.
TEST(CharsetTest, AppendUtf8EncodesEveryLength) {
  const std::pair<char32_t, std::string> cases[] = {
      {U'A', "A"},
      {0x00E9, "\xc3\xa9"},
      {0x07FF, "\xdf\xbf"},
      {0x2591, "\xe2\x96\x91"},
      {0xFFFD, "\xef\xbf\xbd"},
      {0x1F600, "\xf0\x9f\x98\x80"},
      {0xD800, "\xef\xbf\xbd"},
      {0x110000, "\xef\xbf\xbd"},
  };
  for (const auto& [cp, expected] : cases) {
    // The leading x shows that the bytes are appended and do not replace what the string held.
    std::string out = "x";
    appendUtf8(out, cp);
    EXPECT_EQ(out, "x" + expected) << "U+" << std::hex << static_cast<std::uint32_t>(cp);
  }
}

TEST(CharsetTest, CommandLineInTheLocaleEncoding) {
  // A hex escape takes in as many hex digits as follow it, so the letter after one must not be a
  // to f; the s after 82 ends it. Byte 01 stays a control code in the result instead of becoming
  // its glyph U+263A.
  const std::string line = "c:\\dl\\r\x82sum\xe9\xb0\x01 x";
  EXPECT_EQ(cp437ToLocale(line, true), "c:\\dl\\r\xc3\xa9sum\xce\x98\xe2\x96\x91\x01 x");
  EXPECT_EQ(cp437ToLocale(line, false), line);
  EXPECT_EQ(cp437ToLocale("", true), "");
}

// The conversion is all or nothing: if one sequence is invalid or has no PC code, the whole text
// stays as it was. In the case with the euro sign even the é before it keeps its two bytes.
TEST(CharsetTest, TextFromTheLocaleEncoding) {
  struct Case {
    std::string bytes;
    std::string utf8Locale;  // the PC bytes with a UTF-8 locale; any other takes the bytes as they are
  };
  const Case cases[] = {
      {"c:\\pcplus\\ \x01\x7f", "c:\\pcplus\\ \x01\x7f"},
      {"r\xc3\xa9sum\xce\x98\xe2\x96\x91", "r\x82sum\xe9\xb0"},
      {"\xe2\x8c\x82\xce\xbc", "\x7f\xe6"},              // house and mu, second spellings
      {"r\x82sum", "r\x82sum"},                          // PC bytes, invalid as UTF-8
      {"\xc3\xa9\xe2\x82\xac", "\xc3\xa9\xe2\x82\xac"},  // a euro sign has no PC code
      {"\xe2\x98\xba", "\xe2\x98\xba"},                  // nor a symbol of the control codes
      {"\xc3\xa9\xc3", "\xc3\xa9\xc3"},                  // cut short
      {"\xc0\xa9\xed\xa0\x80", "\xc0\xa9\xed\xa0\x80"},  // overlong, surrogate
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(localeToCp437(c.bytes, true), c.utf8Locale) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(localeToCp437(c.bytes, false), c.bytes) << ::testing::PrintToString(c.bytes);
  }
  // What cp437ToLocale writes reads back as it was, byte for byte.
  std::string every;
  // The counter is an int: an unsigned char could not pass 255, and the loop would not end.
  for (int b = 0; b <= 255; ++b) every += static_cast<char>(b);
  EXPECT_EQ(localeToCp437(cp437ToLocale(every, true), true), every);
}

// The codeset is what stands between the dot and an @, compared without regard to case or to - and
// _. It must match as a whole, so UTF-88 is not UTF-8. An empty result means that the name alone
// does not settle the question.
TEST(CharsetTest, LocaleNameTellsItsCodeset) {
  struct Case {
    const char* name;
    std::optional<bool> utf8;
  };
  const Case cases[] = {
      {"C.UTF-8", true},
      {"en_US.UTF-8", true},
      {"de_DE.utf8", true},
      {"ja_JP.UTF_8", true},
      {"de_DE.UTF-8@euro", true},
      {"de_DE.ISO-8859-15@euro", false},
      {"de_DE.ISO-8859-1", false},
      {"ja_JP.eucJP", false},
      {"C", false},
      {"POSIX", false},
      {"", false},
      {"de_DE", std::nullopt},
      {"german", std::nullopt},
      {"de_DE@euro", std::nullopt},
      {"en_US.UTF-88", false},
  };
  for (const auto& c : cases) EXPECT_EQ(utf8ByLocaleName(c.name), c.utf8) << c.name;
}

// Sets LC_ALL, LC_CTYPE and LANG for one test (nullptr: unset) and puts them back afterwards.
class LocaleEnvironment {
 public:
  LocaleEnvironment(const char* all, const char* ctype, const char* lang)
      : all_("LC_ALL", all), ctype_("LC_CTYPE", ctype), lang_("LANG", lang) {}
  // This body runs before the members are destroyed, so the locale goes back to "C", the one a C
  // program starts in, and then the variables are restored.
  ~LocaleEnvironment() { std::setlocale(LC_CTYPE, "C"); }

 private:
  testing::ScopedEnvironment all_, ctype_, lang_;
};

TEST(CharsetTest, LocaleIsUtf8FollowsTheEnvironment) {
  struct Case {
    const char* what;
    const char* all;
    const char* ctype;
    const char* lang;
    bool utf8;
  };
  const Case cases[] = {
      {"LANG alone", nullptr, nullptr, "C.UTF-8", true},
      {"LC_CTYPE before LANG", nullptr, "C", "C.UTF-8", false},
      {"LC_ALL before both", "C.UTF-8", "C", "C", true},
      {"an empty LC_ALL counts as unset", "", "C.UTF-8", "C", true},
      {"nothing set is the C locale", nullptr, nullptr, nullptr, false},
      // Without a codeset the locale is loaded; one that is not installed leaves the C locale.
      {"a name the system does not have", nullptr, nullptr, "xx_YY", false},
      // A codeset given decides, whether or not the system has that locale installed.
      {"a UTF-8 name the system may lack", nullptr, nullptr, "xx_YY.UTF-8", true},
  };
  for (const auto& c : cases) {
    // Constructed inside the loop, so one case is undone before the next sets its variables. The
    // nullptr entries matter: without them the settings of the machine running the test would
    // decide the result.
    LocaleEnvironment environment(c.all, c.ctype, c.lang);
    EXPECT_EQ(localeIsUtf8(), c.utf8) << c.what;
  }
}

}  // namespace
}  // namespace telvex
