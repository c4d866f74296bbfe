#include "settings/SettingsFormat.h"

#include <gtest/gtest.h>

#include "support/ChunkedSource.h"
#include "support/ErrorOf.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>
#include <variant>
#include <vector>

#include "rules/Errors.h"

namespace telvex {
namespace {

// A string literal with its NUL bytes.
template <std::size_t N>
std::string raw(const char (&bytes)[N]) {
  return std::string(bytes, N - 1);
}

using testing::errorOf;

TEST(NumberText, Table) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {11, " 11 "},
      {0, " 0 "},
      {-0.0f, " 0 "},  // no "-" for zero
      {7, " 7 "},
      {-1, "-1 "},
      {1.5f, " 1.5 "},
      {0.5f, " .5 "},
      {-0.25f, "-.25 "},
      {1000, " 1000 "},
      {10000000, " 1E+07 "},
      {0.00000015f, " 1.5E-07 "},
      {0.1f, " .1 "},  // the float is 0.100000001490116...
      {9999999.5f, " 1E+07 "},
      {9999999, " 9999999 "},
      {123456789.0f, " 1.234568E+08 "},
      {12345678, " 1.234568E+07 "},
      {-12.5f, "-12.5 "},
      {123.456f, " 123.456 "},
      {0.001f, " .001 "},
      {0.0000123f, " .0000123 "},
      {1e-7f, " .0000001 "},  // e = -7 still fits the plain form
      {1e-8f, " 1E-08 "},
      {1e8f, " 1E+08 "},
      {100, " 100 "},
      // Halves are rounded up, on the float's exact value: 1234568.5 and 16777205 are exact halves.
      {1234568.5f, " 1234569 "},
      {16777205, " 1.677721E+07 "},
      // 1.0000005f is 1.00000047683716...: below the half, although its shortest form reads 1.0000005.
      {1.0000005f, " 1 "},
      {0.0099999999f, " .01 "},  // 0.00999999977...: the carry runs through all seven digits
      {FLT_MAX, " 3.402823E+38 "},
      {-FLT_MAX, "-3.402823E+38 "},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45 "},
  };
  for (const Case& c : cases) EXPECT_EQ(numberText(c.value), c.text) << c.value;
}

TEST(NumberText, EveryTextReadsBackAsTheRoundedValue) {
  // The text of a value read back is the value to 7 digits: the text of that is the same text.
  for (float v : {11.0f, 1.5f, -0.25f, 0.1f, 1e-7f, 3.4e38f, 1.17549435e-38f, 123456.7f, 7e-45f, 0.3333333f}) {
    const std::string text = numberText(v);
    const float back = numberValue(text);
    EXPECT_NEAR(back, v, std::abs(v) * 6e-7f) << text;
    EXPECT_EQ(numberText(back), text);
  }
}

TEST(TextValue, Table) {
  struct Case {
    const char* field;
    const char* value;
    std::size_t end;
  };
  const Case cases[] = {
      {"abc", "abc", 3},
      {"  abc  ", "abc", 7},
      {"\t\n abc", "abc", 6},
      {"abc\t", "abc\t", 4},  // trailing tabs stay
      {"a b ", "a b", 4},
      {"a,b", "a", 1},
      {"a \t ,b", "a \t", 4},
      {",", "", 0},
      {"", "", 0},
      {"   ", "", 3},
      {"\"a,b\" rest", "a,b", 5},
      {"  \" x \"", " x ", 7},  // a quoted value is taken unchanged
      {"\"abc", "abc", 4},      // no closing quote: to the end
      {"\"\"", "", 2},
      {"ab\"c,d", "ab\"c", 4},  // a quote later on is an ordinary character
      {"\r abc", "\r abc", 5},  // a CR is not removed at the start
  };
  for (const Case& c : cases) {
    std::size_t end = 999;
    EXPECT_EQ(textValue(c.field, &end), c.value) << c.field;
    EXPECT_EQ(end, c.end) << c.field;
    EXPECT_EQ(textValue(c.field), c.value);
  }
}

TEST(NumberValue, Table) {
  struct Case {
    std::string field;
    float value;
  };
  const Case cases[] = {
      {"11", 11},
      {" \t\n 7", 7},
      {"-1", -1},
      {"+5", 5},
      {".5", 0.5f},
      {"-.25", -0.25f},
      {"00012.50", 12.5f},
      {"1E3", 1000},
      {"1e3", 1000},
      {"1D2", 100},
      {"1d-2", 0.01f},
      {"2.5E+1", 25},
      {"1 2 3", 123},  // blanks, tabs, CR and LF inside are ignored
      {"1\t2\r3\n4", 1234},
      {"- 5", -5},
      {"1 E 2", 100},
      {"Black", 0},
      {"12abc", 12},
      {"", 0},
      {".", 0},
      {"-", 0},
      {"E5", 0},
      {"1.2.3", 1.2f},
      {"1E", 1},
      {"1E+", 1},
      {"1E5E3", 100000},
      {"1E+-5", 1},
      {"+-5", 0},
      {"5%", 5},
      {"\r5", 0},  // only blanks, tabs and LFs go at the start
      {"0.000001", 0.000001f},
      {"123456789", 123456789.0f},
      {"1E-50", 0},
      {"1E-99999999999999999999", 0},
      {"-0", 0},
      {"3.4028235E+38", FLT_MAX},
      // Rounded once to single precision: just above the half-way point between 1 and the next single.
      {"1.0000000596046447753906250001", 0x1.000002p0f},
      {"1.0000000596046447753906249999", 1},
      {"1E-45", 0x1p-149f},  // the smallest single
      {"1E-46", 0},
      // Exact halves below the smallest normal single go to the even neighbour: 2^-150 to 0, 3 * 2^-150 to
      // 2^-148; the least bit more goes up.
      {"7.0064923216240853546186479164495806564013097093825788587853"
       "4141944895541342930300743319094181060791015625E-46",
       0},
      {"7.0064923216240853546186479164495806564013097093825788587853"
       "41419448955413429303007433190941810607910156251E-46",
       0x1p-149f},
      {"2.1019476964872256063855943749348741969203929128147736576356"
       "02425834686624028790902229957282543182373046875E-45",
       0x1p-148f},
      // Just below the half-way point between the largest single and 2^128.
      {"340282356779733661637539395458142568447", FLT_MAX},
      {"0x1A", 0},  // no hexadecimal, infinity or NaN in decimal text
      {"INF", 0},
      {"nan", 0},
      {"1" + std::string(1000, '0') + "E-1000", 1},
      {"0." + std::string(1000, '0') + "5E1001", 5},
      {"&HFF", 255},
      {"&hff", 255},
      {"&H 1F", 31},
      {"&H7fffffff", 2147483647.0f},
      {"&HFFFFFFFFFFFFFFFF", 18446744073709551615.0f},
      {"&H" + std::string(20, 'F'), 1208925819614629174706176.0f},
      // Digits past the first sixteen scale the value: up to the largest single, and below the half-way
      // point above it.
      {"&HFFFFFF" + std::string(26, '0'), FLT_MAX},
      {"&HFFFFFF7" + std::string(25, 'F'), FLT_MAX},
      {"&O377777774" + std::string(34, '0'), FLT_MAX},
      {"&O17", 15},
      {"&o777", 511},
      {"&O78", 7},
      {"&O8", 0},
      {"&HG", 0},
      {"&", 0},
      {"&X12", 0},
      {"-&HFF", 0},
      {" &H10,5", 16},
  };
  for (const Case& c : cases) {
    float value = -999;
    EXPECT_EQ(errorOf([&] { value = numberValue(c.field); }), 0) << c.field;
    EXPECT_EQ(value, c.value) << c.field;
    EXPECT_FALSE(std::signbit(value) && value == 0) << c.field;
  }
}

TEST(NumberValue, BeyondTheSingleRangeIsOverflow) {
  for (const std::string& field : std::vector<std::string>{
           "1E39", "-1E39", "1E400", "1D309", "3.4028236E+38", "1" + std::string(50, '0'), "1E99999999999999999999",
           // the exact half-way point above the largest single, which rounds to 2^128
           "340282356779733661637539395458142568448", "-340282356779733661637539395458142568448",
           "&HFFFFFF8" + std::string(25, '0'), "&O377777776" + std::string(34, '0'), std::string(100000, '9'),
           "&H1" + std::string(32, '0'), "&O" + std::string(50, '7')}) {
    EXPECT_EQ(errorOf([&] { numberValue(field); }), kOverflow) << field.substr(0, 40);
  }
}

// --- The field reader ---

struct Loaded {
  float foreground, background;
  std::string downloadPath, programPath;
  bool operator==(const Loaded&) const = default;
};

// Reads the four fields as loadSettings does, handing the bytes out chunk bytes at a time.
std::variant<Loaded, int> readFour(std::string_view bytes, std::size_t chunk, bool utf8Locale = false) {
  FieldReader reader(chunkedSource(bytes, chunk), utf8Locale);
  Loaded l;
  if (const int error = errorOf([&] {
        l.foreground = reader.readNumber();
        l.background = reader.readNumber();
        l.downloadPath = reader.readText();
        l.programPath = reader.readText();
      })) {
    return error;
  }
  return l;
}

std::ostream& operator<<(std::ostream& out, const std::variant<Loaded, int>& r) {
  if (const int* error = std::get_if<int>(&r)) return out << "error " << *error;
  const Loaded& l = std::get<Loaded>(r);
  const auto shown = [](const std::string& text) {
    return ::testing::PrintToString(text.size() > 60 ? text.substr(0, 60) + "..." : text);
  };
  return out << l.foreground << " | " << l.background << " | " << shown(l.downloadPath) << " | "
             << shown(l.programPath);
}

const std::string kDefaultFile = " 11 \r\n 0 \r\nc:\\\r\nc:\\pcplus\\\r\n";

TEST(FieldReader, Table) {
  using R = std::variant<Loaded, int>;
  const R defaults = Loaded{11, 0, "c:\\", "c:\\pcplus\\"};
  struct Case {
    const char* what;
    std::string bytes;
    R expected;
  };
  // clang-format off
  const Case cases[] = {
      {"the file as written", kDefaultFile, defaults},
      {"one line with commas", "11,0,c:\\,c:\\pcplus\\\r\n", defaults},
      {"no line end at the end", " 11 \r\n 0 \r\nc:\\\r\nc:\\pcplus\\", defaults},
      {"quoted path with a comma", " 11 \r\n 0 \r\n\"c:\\a,b\"\r\nc:\\pcplus\\\r\n",
       Loaded{11, 0, "c:\\a,b", "c:\\pcplus\\"}},
      {"unquoted path with a comma shifts the fields", " 11 \r\n 0 \r\nc:\\a,b\r\nc:\\pcplus\\\r\n",
       Loaded{11, 0, "c:\\a", "b"}},
      {"quoted field holding CR and LF", "1,2,\"a\r\nb\"  \r\n\"c,d\"", Loaded{1, 2, "a\r\nb", "c,d"}},
      {"quoted field to the end of the file", "1,2,x,\"abc", Loaded{1, 2, "x", "abc"}},
      {"quoted field open at the end before the fourth", "1,2,\"abc,d", 62},
      {"blanks around paths are lost", " 11 \r\n 0 \r\n   c:\\ a  \r\n  b \r\n", Loaded{11, 0, "c:\\ a", "b"}},
      {"Ctrl-Z after the fourth field", kDefaultFile + "\x1a", defaults},
      {"Ctrl-Z and junk after the fourth field", kDefaultFile + "\x1a\x1a junk", defaults},
      {"Ctrl-Z before the fourth field", " 11 \r\n 0 \r\nc:\\\r\n\x1a" "c:\\pcplus\\\r\n", 62},
      {"Ctrl-Z inside the fourth field", " 11 \r\n 0 \r\nc:\\\r\nc:\\pc\x1aplus\\\r\n", Loaded{11, 0, "c:\\", "c:\\pc"}},
      {"Ctrl-Z inside a quoted field", "1,2,\"a,\x1a" "b\"", 62},
      {"LF-only line ends run together", " 11 \n 0 \nc:\\\nc:\\pcplus\\\n", 62},
      {"empty file", "", 62},
      {"blanks only", "     ", 62},
      {"three lines", " 11 \r\n 0 \r\nc:\\\r\n", 62},
      {"three lines and blanks", " 11 \r\n 0 \r\nc:\\\r\n   ", 62},
      {"NUL bytes are dropped", raw(" 1\0" "1 \r\n 0\0 \r\nc:\0\\\r\nc:\\pc\0plus\\\r\n"),
       defaults},
      {"a NUL-only field is an empty field", raw("1,2,\0,\0\0"), Loaded{1, 2, "", ""}},
      {"Black, 12abc and an empty line", "Black\r\n12abc\r\n\r\nx\r\n", Loaded{0, 12, "", "x"}},
      {"&HFF and 1D2", "&HFF,1D2,a,b", Loaded{255, 100, "a", "b"}},
      {"hand-edited colours stay unchanged", "1.5\r\n99\r\nd\r\ne\r\n", Loaded{1.5f, 99, "d", "e"}},
      {"negative colour", "-1,-7,d,e", Loaded{-1, -7, "d", "e"}},
      {"tabs are not skipped before a quote", "\t5,\t7,\t\"a,b\",x", Loaded{5, 7, "a", "b\""}},
      {"LF dropped from a text field", "1,2,a\nb\r\nc\n\n", Loaded{1, 2, "ab", "c"}},
      {"CR after LF dropped, not an end", "1,2,a\n\rb\r\nc\r\n", Loaded{1, 2, "ab", "c"}},
      {"LF kept in a number field", "1\n2,3\n\r4,a,b", Loaded{12, 34, "a", "b"}},
      {"a number ends at a blank", "1 2,3,a,b", Loaded{1, 2, "3", "a"}},
      {"blanks and a comma after a number", "11   ,0   \r\nA\r\nB\r\n", Loaded{11, 0, "A", "B"}},
      {"another character after the blanks stays", "11  x\r\nA\r\nB\r\n", Loaded{11, 0, "A", "B"}},
      {"blanks and a comma after a closing quote", "1,2,\"a\"   ,\"b\"", Loaded{1, 2, "a", "b"}},
      {"another character after a closing quote stays", "1,2,\"a\" z\r\n", Loaded{1, 2, "a", "z"}},
      {"CR CR LF: the second CR ends an empty field", "1\r\r\n2\r\nx\r\n", Loaded{1, 0, "2", "x"}},
      {"a quote inside an unquoted field", "1,2,ab\"c,d", Loaded{1, 2, "ab\"c", "d"}},
      {"a number field starting with a quote", "\"5\",6,a,b", Loaded{0, 6, "a", "b"}},
      {"a number beyond the range", "1E39,0,a,b", 6},
      {"a number beyond the range in the second field", "1,-1D400,a,b", 6},
      {"binary junk", raw("\xff\xfe\x01\x80,\x7f\x1b[0m,\x01\x02,\xe9\xe8"),
       Loaded{0, 0, "\x01\x02", "\xe9\xe8"}},
  };
  // clang-format on
  // None of these files holds a UTF-8 character, so a UTF-8 locale reads them the same.
  for (const Case& c : cases) {
    for (std::size_t chunk : {std::size_t{4096}, std::size_t{1}, std::size_t{3}}) {
      for (bool utf8 : {false, true}) {
        EXPECT_EQ(readFour(c.bytes, chunk, utf8), c.expected)
            << c.what << " (chunks of " << chunk << (utf8 ? ", UTF-8 locale)" : ")");
      }
    }
  }
}

TEST(FieldReader, TextsInTheLocaleEncoding) {
  struct Case {
    const char* what;
    std::string fields;                     // the two text fields
    std::string downloadPath, programPath;  // as a UTF-8 locale reads them; any other reads the bytes
  };
  const Case cases[] = {
      {"a UTF-8 path", "/home/jos\xc3\xa9/\r\nc:\\\r\n", "/home/jos\x82/", "c:\\"},
      {"a CP437 byte, as before", "/home/jos\x82/\r\nc:\\\r\n", "/home/jos\x82/", "c:\\"},
      {"each field on its own", "d\xc3\xa9\r\nd\x82\r\n", "d\x82", "d\x82"},
      {"box drawing, Greek, and beta for sharp s", "\xe2\x96\x91\xce\xa9\xce\xb2\r\nx\r\n", "\xb0\xea\xe1", "x"},
      {"a character without a PC code keeps the field in bytes", "m\xc3\xa9\xe2\x82\xac\r\nx\r\n",
       "m\xc3\xa9\xe2\x82\xac", "x"},
      {"a symbol of the control codes keeps the field in bytes", "\xe2\x98\xba\xc3\xa9\r\nx\r\n",
       "\xe2\x98\xba\xc3\xa9", "x"},
      {"a UTF-8 character cut short", "caf\xc3\r\ncaf\xc3\xa9\xc3\r\n", "caf\xc3", "caf\xc3\xa9\xc3"},
      {"blanks around the value are lost first", "  caf\xc3\xa9  \r\n \"\xc3\xa9,\xc3\xa0 \"\r\n", "caf\x82",
       "\x82,\x85 "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = " 11 \r\n 0 \r\n" + c.fields;
    for (std::size_t chunk : {std::size_t{4096}, std::size_t{1}}) {
      EXPECT_EQ(readFour(file, chunk, true), (std::variant<Loaded, int>(Loaded{11, 0, c.downloadPath, c.programPath})));
    }
  }
  // Without a UTF-8 locale the bytes are the value.
  EXPECT_EQ(readFour("1,2,/home/jos\xc3\xa9/,x", 4096, false),
            (std::variant<Loaded, int>(Loaded{1, 2, "/home/jos\xc3\xa9/", "x"})));
}

TEST(FieldReader, TextFieldsUpToTheStringSpace) {
  const std::string longest(kStringSpace, 'a');
  for (const std::string& field : {longest, "\"" + longest + "\"", "   " + longest + "\r\n"}) {
    EXPECT_EQ(readFour("1,2,x," + field, 4096), (std::variant<Loaded, int>(Loaded{1, 2, "x", longest})));
  }
  // The limit is on the field as read, trailing blanks included.
  for (const std::string& field : {longest + "b", "\"" + longest + "b\"", "\"" + longest + ",b", longest + "  "}) {
    EXPECT_EQ(readFour("1,2," + field + ",x", 4096), (std::variant<Loaded, int>(kOutOfStringSpace)));
  }
}

// A source that hands out prefix, then the filler byte without end, counting what it handed out.
struct EndlessSource {
  std::string prefix;
  char filler;
  std::size_t handedOut = 0;

  FieldReader::Source source() {
    return [this](char* buffer, std::size_t size) {
      for (std::size_t i = 0; i < size; ++i, ++handedOut) {
        buffer[i] = handedOut < prefix.size() ? prefix[handedOut] : filler;
      }
      return size;
    };
  }
};

TEST(FieldReader, ReadsThroughABoundedBuffer) {
  // An endless text field stops at the string space, having read little more than that.
  EndlessSource text{"1,2,", 'a'};
  FieldReader reader(text.source());
  EXPECT_EQ(reader.readNumber(), 1);
  EXPECT_EQ(reader.readNumber(), 2);
  EXPECT_EQ(errorOf([&] { reader.readText(); }), kOutOfStringSpace);
  EXPECT_LE(text.handedOut, 4 + kStringSpace + 1 + 4096);

  // Nothing after the first byte 26 is read, however much follows.
  EndlessSource junk{"1,2,a,b\x1a", 'x'};
  FieldReader afterEnd(junk.source());
  afterEnd.readNumber();
  afterEnd.readNumber();
  EXPECT_EQ(afterEnd.readText(), "a");
  EXPECT_EQ(afterEnd.readText(), "b");
  EXPECT_EQ(errorOf([&] { afterEnd.readText(); }), kInputPastEndOfFile);
  EXPECT_EQ(junk.handedOut, 4096u);
}

TEST(FieldReader, LongNumberFieldsNeedNoTextSpace) {
  // A number field has no length limit: its value is built as it is read.
  const std::string zeros(100000, '0');
  EXPECT_EQ(readFour(zeros + "7," + zeros + ".5E1,a,b", 4096), (std::variant<Loaded, int>(Loaded{7, 5, "a", "b"})));
  EXPECT_EQ(readFour(std::string(100000, '\n') + "3," + std::string(100000, '\t') + "4,a,b", 4096),
            (std::variant<Loaded, int>(Loaded{3, 4, "a", "b"})));
  EXPECT_EQ(readFour(std::string(40000, '1') + ",2,a,b", 4096), (std::variant<Loaded, int>(kOverflow)));
}

TEST(SettingsText, TheDefaultsAreExactlyTwentyEightBytes) {
  const std::string expected =
      "\x20\x31\x31\x20\x0D\x0A"
      "\x20\x30\x20\x0D\x0A"
      "\x63\x3A\x5C\x0D\x0A"
      "\x63\x3A\x5C\x70\x63\x70\x6C\x75\x73\x5C\x0D\x0A";
  Settings defaults;
  defaults.foreground = 11;
  defaults.background = 0;
  defaults.downloadPath = "c:\\";
  defaults.programPath = "c:\\pcplus\\";
  EXPECT_EQ(settingsText(defaults), expected);
  EXPECT_EQ(settingsText(defaults, true), expected);
  EXPECT_EQ(expected.size(), 28u);
}

TEST(SettingsText, TextsAreWrittenUnchanged) {
  Settings s;
  s.foreground = -0.25f;
  s.background = 1.5f;
  s.downloadPath = "";
  s.programPath = " a,\"b\"\t\x1a\xff ";
  EXPECT_EQ(settingsText(s), "-.25 \r\n 1.5 \r\n\r\n a,\"b\"\t\x1a\xff \r\n");
}

TEST(SettingsText, TextsInAUtf8LocaleAreWrittenInUtf8AndReadBackTheSame) {
  Settings s;
  s.downloadPath = "/home/jos\x82/";  // é as typed
  s.programPath = "\xb0\x01\x7f\xff";
  EXPECT_EQ(settingsText(s, true), " 11 \r\n 0 \r\n/home/jos\xc3\xa9/\r\n\xe2\x96\x91\x01\x7f\xc2\xa0\r\n");

  // Every byte a path can hold unquoted comes back as it was.
  std::string every;
  for (int b = 1; b <= 255; ++b) {
    if (b != '\n' && b != '\r' && b != ',' && b != 26 && b != ' ' && b != '"') every += static_cast<char>(b);
  }
  s.downloadPath = every;
  s.programPath = "a " + every + " b";
  EXPECT_EQ(readFour(settingsText(s, true), 4096, true),
            (std::variant<Loaded, int>(Loaded{11, 0, s.downloadPath, s.programPath})));
}

}  // namespace
}  // namespace telvex
