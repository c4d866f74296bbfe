#include "keyboard/KeyDecoder.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace telvex {
namespace {

using namespace std::string_view_literals;

// Events as a compact text: "65" an ordinary key, "0:72" an extended key, "-" dropped, "?" a
// character without a PC code, "Z" the suspend key; "p2:65" a character of the second paste.
std::string describe(const KeyEvent& event) {
  if (event.paste != 0) {
    KeyEvent typed = event;
    typed.paste = 0;
    return "p" + std::to_string(event.paste) + ":" + describe(typed);
  }
  switch (event.kind) {
    case KeyEvent::Kind::Key:
      if (event.text.size() == 2 && event.text[0] == '\0') {
        return "0:" + std::to_string(static_cast<unsigned char>(event.text[1]));
      }
      if (event.text.size() == 1) return std::to_string(static_cast<unsigned char>(event.text[0]));
      return "bad key text of " + std::to_string(event.text.size()) + " characters";
    case KeyEvent::Kind::Dropped: return event.text.empty() ? "-" : "dropped with text";
    case KeyEvent::Kind::Unmappable: return event.text.empty() ? "?" : "unmappable with text";
    case KeyEvent::Kind::Suspend: return event.text.empty() ? "Z" : "suspend with text";
    default: return "unexpected kind";
  }
}

std::string collect(KeyDecoder& decoder, double now) {
  std::string out;
  for (KeyEvent event = decoder.next(now); event.kind != KeyEvent::Kind::None; event = decoder.next(now)) {
    if (!out.empty()) out += ' ';
    out += describe(event);
  }
  return out;
}

std::string join(const std::string& a, const std::string& b) { return a.empty() ? b : b.empty() ? a : a + " " + b; }

const char* noCapabilities(const char*) { return nullptr; }

KeyDecoder standardDecoder(bool utf8 = true) { return KeyDecoder(keyBindings(noCapabilities), utf8); }

// Feeds everything at once, takes what is ready, then what the timeout resolves.
std::string decode(KeyDecoder& decoder, std::string_view bytes) {
  decoder.feed(bytes, 100.0);
  const std::string ready = collect(decoder, 100.0);
  return join(ready, collect(decoder, 100.0 + KeyDecoder::kSequenceTimeout));
}

struct DecodeCase {
  std::string_view bytes;
  const char* expected;
};

TEST(KeyDecoderTest, ByteSequencesGiveTheirKeyTexts) {
  // clang-format off
  const DecodeCase cases[] = {
      // Cursor keys in both cursor-key modes.
      {"\x1b[A", "0:72"}, {"\x1bOA", "0:72"}, {"\x1b[B", "0:80"}, {"\x1bOB", "0:80"},
      {"\x1b[C", "0:77"}, {"\x1bOC", "0:77"}, {"\x1b[D", "0:75"}, {"\x1bOD", "0:75"},
      // Home and End in all their spellings; the editing block.
      {"\x1b[H", "0:71"}, {"\x1bOH", "0:71"}, {"\x1b[1~", "0:71"}, {"\x1b[7~", "0:71"},
      {"\x1b[F", "0:79"}, {"\x1bOF", "0:79"}, {"\x1b[4~", "0:79"}, {"\x1b[8~", "0:79"},
      {"\x1b[5~", "0:73"}, {"\x1b[6~", "0:81"}, {"\x1b[2~", "0:82"}, {"\x1b[3~", "0:83"},
      // Ctrl combinations (xterm and rxvt forms); Ctrl+Page Up has no key text.
      {"\x1b[1;5D", "0:115"}, {"\x1b[1;5C", "0:116"}, {"\x1b[1;5F", "0:117"}, {"\x1b[6;5~", "0:118"},
      {"\x1b[1;5H", "0:119"}, {"\x1b[1;5A", "0:141"}, {"\x1b[1;5B", "0:145"}, {"\x1b[2;5~", "0:146"},
      {"\x1b[3;5~", "0:147"}, {"\x1b[5;5~", "-"}, {"\x1bOd", "0:115"}, {"\x1bOc", "0:116"},
      {"\x1b[7^", "0:119"}, {"\x1b[8^", "0:117"}, {"\x1b[1;6C", "0:116"}, {"\x1b[1;7A", "0:152"},
      // Alt combinations.
      {"\x1b[1;3H", "0:151"}, {"\x1b[1;3A", "0:152"}, {"\x1b[5;3~", "0:153"}, {"\x1b[1;3D", "0:155"},
      {"\x1b[1;3C", "0:157"}, {"\x1b[1;3F", "0:159"}, {"\x1b[1;3B", "0:160"}, {"\x1b[6;3~", "0:161"},
      {"\x1b[2;3~", "0:162"}, {"\x1b[3;3~", "0:163"},
      // Shift gives the plain key.
      {"\x1b[1;2A", "0:72"}, {"\x1b[1;2H", "0:71"}, {"\x1b[a", "0:72"}, {"\x1b[3;2~", "0:83"},
      // Function keys, plain and with modifiers.
      {"\x1bOP", "0:59"}, {"\x1bOQ", "0:60"}, {"\x1bOR", "0:61"}, {"\x1bOS", "0:62"},
      {"\x1b[11~", "0:59"}, {"\x1b[14~", "0:62"}, {"\x1b[15~", "0:63"}, {"\x1b[17~", "0:64"},
      {"\x1b[21~", "0:68"}, {"\x1b[23~", "0:133"}, {"\x1b[24~", "0:134"}, {"\x1b[[A", "0:59"},
      {"\x1b[[E", "0:63"}, {"\x1b[1;2P", "0:84"}, {"\x1b[21;2~", "0:93"}, {"\x1bO2Q", "0:85"},
      {"\x1b[1;5Q", "0:95"}, {"\x1b[21;5~", "0:103"}, {"\x1b[1;3R", "0:106"}, {"\x1b[21;3~", "0:113"},
      {"\x1b[23;2~", "0:135"}, {"\x1b[24;2~", "0:136"}, {"\x1b[23;5~", "0:137"}, {"\x1b[24;5~", "0:138"},
      {"\x1b[23;3~", "0:139"}, {"\x1b[24;3~", "0:140"}, {"\x1b[25~", "0:86"}, {"\x1b[34~", "0:93"},
      {"\x1b[11^", "0:94"}, {"\x1b[Z", "0:15"},
      // Keypad in application mode.
      {"\x1bOM", "13"}, {"\x1bOq", "49"}, {"\x1bOk", "43"},
      // Control and printable bytes; Backspace either way; NUL has no key text.
      {"\x01\x03\x1a", "1 3 26"}, {"\t\n\r", "9 10 13"}, {"\x1c\x1d\x1e\x1f", "28 29 30 31"},
      {"\x7f", "8"}, {"\x08", "8"}, {"\0"sv, "-"}, {"aZ ~", "97 90 32 126"}, {"H", "72"},
      // Alt with letters and digits, in one read.
      {"\x1bq", "0:16"}, {"\x1bQ", "0:16"}, {"\x1bp", "0:25"}, {"\x1bP", "0:25"}, {"\x1bPx", "0:25 120"},
      {"\x1b" "a", "0:30"}, {"\x1bm", "0:50"}, {"\x1bz", "0:44"}, {"\x1bO", "0:24"}, {"\x1bo", "0:24"},
      {"\x1b\x1bO", "27 0:24"}, {"\x1b" "1", "0:120"}, {"\x1b" "8", "0:127"}, {"\x1b" "9", "-"},
      {"\x1b" "0", "-"}, {"\x1b-", "-"}, {"\x1b=", "-"},
      // Alt+Enter (xterm's Esc CR).
      {"\x1b\r", "0:28"}, {"\x1b\ra", "0:28 97"}, {"\x1b\x1b\r", "27 0:28"},
      // Esc alone, Esc before a character that starts no sequence, Esc Esc.
      {"\x1b", "27"}, {"\x1b,", "27 44"}, {"\x1b\n", "27 10"}, {"\x1b\x1b", "27 27"},
      {"\x1b\x1b[A", "27 0:72"},
      // UTF-8 characters become PC bytes; a character without one, and each piece of invalid
      // UTF-8, is one character without a PC code.
      {"\xc3\xa9", "130"}, {"\xc3\xbc", "129"}, {"\xc2\xa3", "156"}, {"\xe2\x96\x91", "176"},
      {"\xc3\x87", "128"}, {"\xc2\xa0", "255"}, {"a\xc3\xa9" "b", "97 130 98"},
      {"\xe2\x82\xac", "?"}, {"\xe2\x98\xba", "?"}, {"\xf0\x9f\x98\x80", "?"}, {"\xe4\xb8\xad", "?"},
      {"a\xe2\x82\xac\xf0\x9f\x98\x80" "b", "97 ? ? 98"}, {"\xff", "?"},
      {"\xc3", ""}, {"\xc3(", "? 40"}, {"\xc0\xaf", "? ?"}, {"\xed\xa0\x80", "? ? ?"},
      {"\xe2\x82x", "? 120"}, {"\x80" "a", "? 97"},
      // Mouse reports are dropped whole: X10/normal (CSI M and three bytes of any value, a
      // press and a release here) and SGR.
      {"\x1b[M %)\x1b[M#%)", "- -"}, {"\x1b[M\xff\xe0\x80" "a", "- 97"}, {"\x1b[M\x1b[A" "b", "- 98"},
      {"\x1b[M #", "-"}, {"\x1b[<0;10;5M\x1b[<0;10;5m", "- -"},
      // The X10 form with values past 95 in UTF-8 (mode 1005), and urxvt's decimal form.
      {"ab\x1b[M \xc2\xa1!cd", "97 98 - 99 100"}, {"\x1b[M\xc2\x80\xc3\xbf\xdf\xbf" "a", "- 97"},
      {"\x1b[M#\xc2(" "a", "- 97"}, {"\x1b[32;10;5M" "a", "- 97"},
      // 0xC0 and 0xC1 start no UTF-8 character: each is a value of its own.
      {"\x1b[M\xc0\x80!" "a", "- 97"}, {"\x1b[M\xc1\xbf!" "a", "- 97"},
      // Unknown sequences are dropped whole, whatever follows them stays.
      {"\x1b[200~", "-"}, {"\x1b[200~hi\x1b[201~", "- 104 105 -"}, {"\x1b[1;9Q", "-"},
      {"\x1b[1;5G", "-"}, {"\x1b[?1;2c", "-"}, {"\x1b[99X" "a", "- 97"}, {"\x1b[ q", "-"},
      {"\x1bOz", "-"}, {"\x1bO5z", "-"}, {"\x1b[[z", "-"}, {"\x1b]11;rgb:0000/0000/0000\x07", "-"},
      {"\x1b]0;title\x1b\\" "x", "- 120"}, {"\x1bP1$r0m\x1b\\", "-"}, {"\x1b_abc\x07", "-"},
      {"\x1b]0;cut\x1b[A", "- 0:72"}, {"\x1b[12\x01", "- 1"},
      // Broken off by the timeout.
      {"\x1b[", "-"}, {"\x1b[1;5", "-"}, {"\x1b]0;t", "-"}, {"\x1bO2", "-"},
  };
  // clang-format on
  for (const auto& c : cases) {
    KeyDecoder decoder = standardDecoder();
    EXPECT_EQ(decode(decoder, c.bytes), c.expected) << "bytes: " << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoderTest, LoneEscWaitsForTheTimeout) {
  KeyDecoder decoder = standardDecoder();
  decoder.feed("\x1b", 10.0);
  ASSERT_EQ(decoder.deadline(), 10.0 + KeyDecoder::kEscTimeout);
  EXPECT_EQ(collect(decoder, 10.0), "");
  EXPECT_EQ(collect(decoder, 10.049), "");
  EXPECT_EQ(collect(decoder, 10.0 + KeyDecoder::kEscTimeout), "27");
  EXPECT_FALSE(decoder.deadline().has_value());
  EXPECT_EQ(collect(decoder, 20.0), "");
}

TEST(KeyDecoderTest, EscThenLetterIsAltOnlyWithinTheWindow) {
  {
    KeyDecoder decoder = standardDecoder();
    decoder.feed("\x1b", 10.0);
    EXPECT_EQ(collect(decoder, 10.03), "");
    decoder.feed("x", 10.04);
    EXPECT_EQ(collect(decoder, 10.04), "0:45");
    EXPECT_FALSE(decoder.deadline().has_value());
  }
  {
    // The letter comes too late; no poll happened in between.
    KeyDecoder decoder = standardDecoder();
    decoder.feed("\x1b", 10.0);
    decoder.feed("x", 10.06);
    EXPECT_EQ(collect(decoder, 10.06), "27 120");
  }
}

TEST(KeyDecoderTest, EscEscDeliversTheFirstAtOnceAndTheSecondAfterTheTimeout) {
  KeyDecoder decoder = standardDecoder();
  decoder.feed("\x1b\x1b", 5.0);
  EXPECT_EQ(collect(decoder, 5.0), "27");
  EXPECT_EQ(decoder.deadline(), 5.0 + KeyDecoder::kEscTimeout);
  EXPECT_EQ(collect(decoder, 5.0 + KeyDecoder::kEscTimeout), "27");
}

TEST(KeyDecoderTest, SequenceSplitAcrossFeedsIsDecodedAsIfWhole) {
  // clang-format off
  const std::string input = "\x1b[1;5C" "\xc3\xa9" "\x1bOA" "\x1b]0;t\x07" "\x1bq" "a" "\x1b[200~" "\x1b[[B"
                            "\x1b[24;3~" "\x1b[Z" "\x1b[M !!" "\x1b\r" "\xe2\x82\xac" "z";
  // clang-format on
  const std::string expected = "0:116 130 0:72 - 0:16 97 - 0:60 0:140 0:15 - 0:28 ? 122";
  {
    KeyDecoder whole = standardDecoder();
    ASSERT_EQ(decode(whole, input), expected);
  }
  for (std::size_t split = 1; split < input.size(); ++split) {
    KeyDecoder decoder = standardDecoder();
    decoder.feed(std::string_view(input).substr(0, split), 1.0);
    std::string got = collect(decoder, 1.02);
    decoder.feed(std::string_view(input).substr(split), 1.04);
    got = join(got, collect(decoder, 1.04));
    got = join(got, collect(decoder, 2.0));
    EXPECT_EQ(got, expected) << "split at " << split;
  }
}

TEST(KeyDecoderTest, TimedOutPartialSequenceIsDroppedWholeAndLaterBytesStartAnew) {
  KeyDecoder decoder = standardDecoder();
  decoder.feed("\x1b[1;", 0.0);
  decoder.feed("5", 0.04);  // a later byte moves the deadline on
  EXPECT_EQ(decoder.deadline(), 0.04 + KeyDecoder::kSequenceTimeout);
  EXPECT_EQ(collect(decoder, 0.06), "");
  EXPECT_EQ(collect(decoder, 0.04 + KeyDecoder::kSequenceTimeout), "-");
  decoder.feed("C", 10.0);
  EXPECT_EQ(collect(decoder, 10.0), "67");
}

// A link that splits a key's bytes: once Esc [ or Esc O has arrived the rest is waited for
// longer than a lone Esc waits, since those two bytes cannot be the Esc key.
TEST(KeyDecoderTest, IntroducedSequenceWaitsLongerForItsRest) {
  struct SplitCase {
    const char* first;
    double gap;  // seconds until the rest arrives; no poll in between
    const char* rest;
    const char* expected;
  };
  // clang-format off
  const SplitCase cases[] = {
      {"\x1b[", 0.2, "A", "0:72"},
      {"\x1bO", 0.2, "A", "0:72"},
      {"\x1b[1;", 0.5, "5C", "0:116"},
      {"\x1b[2", 0.9, "4;3~", "0:140"},
      {"\x1b[M", 0.3, " !!", "-"},                    // a mouse report still goes whole
      {"\x1b", 0.2, "[A", "27 91 65"},                 // a lone Esc keeps its short wait
      {"\x1b[", 1.1, "A", "- 65"},                     // past the longer wait: as before
      {"\x1bO", 1.1, "A", "0:24 65"},                  // Alt+O
  };
  // clang-format on
  for (const auto& c : cases) {
    KeyDecoder decoder = standardDecoder();
    decoder.feed(c.first, 1.0);
    std::string got = collect(decoder, 1.0);
    decoder.feed(c.rest, 1.0 + c.gap);
    got = join(got, collect(decoder, 1.0 + c.gap));
    got = join(got, collect(decoder, 10.0));
    EXPECT_EQ(got, c.expected) << testing::PrintToString(std::string(c.first)) << " then after " << c.gap << " s";
  }
  // What the caller is told to wait for, and when the introducer alone resolves.
  KeyDecoder decoder = standardDecoder();
  decoder.feed("\x1b", 1.0);
  EXPECT_EQ(decoder.deadline(), 1.0 + KeyDecoder::kEscTimeout);
  decoder.feed("[", 1.01);
  EXPECT_EQ(decoder.deadline(), 1.01 + KeyDecoder::kSequenceTimeout);
  EXPECT_EQ(collect(decoder, 1.01 + KeyDecoder::kSequenceTimeout - 0.001), "");
  EXPECT_EQ(collect(decoder, 1.01 + KeyDecoder::kSequenceTimeout), "-");
  EXPECT_FALSE(decoder.deadline().has_value());
}

TEST(KeyDecoderTest, FirstByteOfAUtf8CharacterWaitsForTheRestAsLongAsItTakes) {
  struct GapCase {
    const char* first;
    const char* second;
    const char* expected;
  };
  // clang-format off
  const GapCase cases[] = {
      {"\xc3", "\xa9", "130"},               // é, a minute apart
      {"a\xe2\x96", "\x91" "b", "97 176 98"},  // ░ cut after two of its three bytes
      {"\xc3", "a", "? 97"},                  // a byte that cannot go on ends it
      {"\xc3", "\x1b[A", "? 0:72"},
  };
  // clang-format on
  for (const auto& c : cases) {
    KeyDecoder decoder = standardDecoder();
    decoder.feed(c.first, 1.0);
    std::string got = collect(decoder, 1.0);
    EXPECT_FALSE(decoder.deadline().has_value()) << c.first;
    got = join(got, collect(decoder, 61.0));
    decoder.feed(c.second, 61.0);
    got = join(got, collect(decoder, 61.0));
    got = join(got, collect(decoder, 62.0));
    EXPECT_EQ(got, c.expected) << testing::PrintToString(std::string(c.first));
  }
}

TEST(KeyDecoderTest, BracketedPasteGivesItsCharactersMarkedWithThePaste) {
  // clang-format off
  const DecodeCase cases[] = {
      {"\x1b[200~DUCSE\x1b[201~", "p1:68 p1:85 p1:67 p1:83 p1:69"},
      // Nothing inside is a key sequence; UTF-8 is mapped as when typed.
      {"\x1b[200~a\x1b[A\r\xc3\xa9\xe2\x82\xac\x1b[201~", "p1:97 p1:27 p1:91 p1:65 p1:13 p1:130 p1:?"},
      // Keys around it are keys; each paste has its own number; an empty paste gives nothing.
      {"x\x1b[200~y\x1b[201~\x1b[A\x1b[200~\x1b[201~\x1b[200~z\x1b[201~", "120 p1:121 0:72 p3:122"},
      // The start of the end marker that does not go on is text.
      {"\x1b[200~\x1b[20x\x1b[201~", "p1:27 p1:91 p1:50 p1:48 p1:120"},
  };
  // clang-format on
  for (const auto& c : cases) {
    KeyDecoder decoder = standardDecoder();
    decoder.setPasteMarkers("\x1b[200~", "\x1b[201~");
    EXPECT_EQ(decode(decoder, c.bytes), c.expected) << "bytes: " << testing::PrintToString(std::string(c.bytes));
  }
  // Cut anywhere, a paste is read as if whole; cut inside it, also after a long pause.
  const std::string input = "a\x1b[200~b\xc3\xa9\x1b[201~c";
  const std::size_t inside = input.find('b');
  for (std::size_t split = 1; split < input.size(); ++split) {
    for (const double pause : {0.01, 60.0}) {
      if (pause > KeyDecoder::kEscTimeout && split <= inside) continue;
      KeyDecoder decoder = standardDecoder();
      decoder.setPasteMarkers("\x1b[200~", "\x1b[201~");
      decoder.feed(std::string_view(input).substr(0, split), 1.0);
      std::string got = collect(decoder, 1.0);
      got = join(got, collect(decoder, 1.0 + pause));
      decoder.feed(std::string_view(input).substr(split), 1.0 + pause);
      got = join(got, collect(decoder, 1.0 + pause));
      EXPECT_EQ(got, "97 p1:98 p1:130 99") << "split at " << split << " for " << pause << " s";
    }
  }
}

TEST(KeyDecoderTest, OnlyATypedSuspendKeyIsASuspend) {
  // clang-format off
  const DecodeCase cases[] = {
      {"a\x1a" "b", "97 Z 98"},
      {"\x1a\x1a", "Z Z"},
      {"\x1b[200~a\x1a" "b\x1b[201~\x1a", "p1:97 p1:26 p1:98 Z"},  // pasted, it is text
      {"\x1b[A\x1a\x1b[B", "0:72 Z 0:80"},
      {"\x1b\x1a", "27 Z"},  // Esc, then the suspend key at once
  };
  // clang-format on
  for (const auto& c : cases) {
    KeyDecoder decoder = standardDecoder();
    decoder.setPasteMarkers("\x1b[200~", "\x1b[201~");
    decoder.setSuspendKey('\x1a');
    EXPECT_EQ(decode(decoder, c.bytes), c.expected) << "bytes: " << testing::PrintToString(std::string(c.bytes));
  }
  KeyDecoder plain = standardDecoder();  // none set: a character
  EXPECT_EQ(decode(plain, "\x1a"), "26");
}

TEST(KeyDecoderTest, HoldsABoundedNumberOfBytesWhateverArrives) {
  // Each a quarter of a megabyte fed in pieces of 4 KiB, then a key: a string without an end, a control
  // sequence without a final byte, a paste.
  struct FloodCase {
    std::string start;
    char filler;
    const char* after;  // what the key after it gives
  };
  const FloodCase cases[] = {
      {"\x1b]0;", 'x', "-"},        // cut off by the Esc of Up
      {"\x1b[", '1', "0:72"},       // cut off at its limit; the digits after it are keys
      {"\x1b[200~", 'x', "p1:27"},  // still in the paste: the Esc of Up is text
  };
  for (const auto& c : cases) {
    KeyDecoder decoder = standardDecoder();
    decoder.setPasteMarkers("\x1b[200~", "\x1b[201~");
    decoder.feed(c.start, 0.0);
    const std::string piece(4096, c.filler);
    std::size_t most = 0;
    std::string last;
    for (int i = 0; i < 64; ++i) {
      decoder.feed(piece, 0.001 * i);
      most = std::max(most, decoder.held());
      for (KeyEvent e = decoder.next(0.001 * i); e.kind != KeyEvent::Kind::None; e = decoder.next(0.001 * i)) {
        last = describe(e);
      }
    }
    EXPECT_LE(most, piece.size() + KeyDecoder::kLongestSequence) << c.start;
    decoder.feed("\x1b[A", 1.0);
    const std::string tail = collect(decoder, 1.0);
    EXPECT_EQ(tail.substr(0, tail.find(' ')), c.after) << c.start << " then " << tail;
  }
}

TEST(KeyDecoderTest, ClearForgetsPendingBytesAndQueuedEvents) {
  KeyDecoder decoder = standardDecoder();
  decoder.feed("ab\x1b[1;", 0.0);
  decoder.clear();
  EXPECT_FALSE(decoder.deadline().has_value());
  EXPECT_EQ(collect(decoder, 10.0), "");
  decoder.feed("5C", 11.0);  // no remnant of the cleared sequence
  EXPECT_EQ(collect(decoder, 11.0), "53 67");
}

TEST(KeyDecoderTest, WithoutUtf8OnlyAsciiHasPcCodes) {
  KeyDecoder decoder = standardDecoder(false);
  // A UTF-8 character is one character (as a UTF-8 terminal sends it under LANG=C); any other
  // high byte is one as well.
  EXPECT_EQ(decode(decoder,
                   "a\xc3\xa9\xe2\x82\xac\x80\xff"
                   "b\xe9"
                   "c\x1b[A"),
            "97 ? ? ? ? 98 ? 99 0:72");
}

TEST(KeyDecoderTest, TerminalCapabilitiesAddAndReplaceBindings) {
  const std::map<std::string, std::string> caps = {
      {"kcuu1", "\x1b[99A"},                     // made-up Up
      {"khome", "\x1b[98~"}, {"kf5", "\x1bOt"},  // vt100: wins over keypad 4
      {"kf14", "\x1b[77~"},                      // xterm numbering: Shift+F2
      {"kf25", "\x1b[25~"},                      // already Shift+F3; kf13 and above only fill gaps
      {"kLFT5", "\x1b[96D"},                     // Ctrl+Left
      {"kNXT5", "\x1b[95~"},                     // Ctrl+Page Down
      {"kPRV5", "\x1b[94~"},                     // Ctrl+Page Up: no key text
      {"kDC", "\x1b[93~"},                       // Shift+Delete
      {"kcbt", "\x1b[92Z"},  {"kent", "\x1b[91M"},
      {"kcub1", "\x08"},                         // not an escape sequence: Backspace stays Backspace
      {"kend", ""},          {"ka1", "\x1bOw"},  // shared with keypad 7: the digit stays
      {"kc3", "\x1b[90~"},                       // keypad corner on a sequence of its own: Page Down
  };
  std::vector<std::string> asked;
  const auto capability = [&](const char* capname) -> const char* {
    asked.emplace_back(capname);
    const auto it = caps.find(capname);
    return it == caps.end() ? nullptr : it->second.c_str();
  };
  std::vector<KeyBinding> bindings = keyBindings(capability);
  for (const auto& name : {"kcuu1", "kf1", "kf12", "kf63", "kUP5", "kHOM3", "kRIT"}) {
    EXPECT_NE(std::find(asked.begin(), asked.end(), name), asked.end()) << name;
  }
  std::set<std::string> sequences;
  for (const auto& b : bindings) EXPECT_TRUE(sequences.insert(b.sequence).second) << "twice: " << b.sequence;

  // clang-format off
  const DecodeCase cases[] = {
      {"\x1b[99A", "0:72"}, {"\x1b[98~", "0:71"}, {"\x1bOt", "0:63"},  {"\x1b[77~", "0:85"},
      {"\x1b[25~", "0:86"}, {"\x1b[96D", "0:115"}, {"\x1b[95~", "0:118"}, {"\x1b[94~", "-"},
      {"\x1b[93~", "0:83"}, {"\x1b[92Z", "0:15"}, {"\x1b[91M", "13"},   {"\x08", "8"},
      // The common forms are still there.
      {"\x1bOw", "55"}, {"\x1b[90~", "0:81"},
      {"\x1b[A", "0:72"}, {"\x1b[F", "0:79"}, {"\x1bOu", "53"},
  };
  // clang-format on
  for (const auto& c : cases) {
    KeyDecoder decoder(bindings, true);
    EXPECT_EQ(decode(decoder, c.bytes), c.expected) << "bytes: " << testing::PrintToString(std::string(c.bytes));
  }
}

TEST(KeyDecoderTest, LongestBindingWinsAndLaterDuplicatesReplaceEarlierOnes) {
  std::vector<KeyBinding> bindings = {
      {"\x1b[5", std::string{'\0', 1}},
      {"\x1b[5~", std::string{'\0', 2}},
      {"\x1b[5~", std::string{'\0', 3}},
  };
  KeyDecoder decoder(bindings, true);
  EXPECT_EQ(decode(decoder, "\x1b[5~"), "0:3");
  EXPECT_EQ(decode(decoder, "\x1b[5"), "0:1");  // the shorter one after the timeout
  EXPECT_EQ(decode(decoder, "\x1b[5x"), "0:1 120");
}

}  // namespace
}  // namespace telvex
