// How a line ends besides Enter on an accepted value: the value rule and the lines asked for again,
// the errors of storing it, the break stop, and input redirected from a file.
#include "dialogs/LineInput.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

#include "console/Console.h"
#include "dialogs/LineInputTestSupport.h"
#include "support/ErrorOf.h"
#include "support/KeyTexts.h"
#include "support/MemoryDevice.h"
#include "support/ScreenText.h"

namespace telvex {
namespace {

using namespace line_input_test;
using namespace testing::key_texts;

using testing::errorOf;
using testing::rowText;
using testing::trimmedRow;

// A line without a leading quote loses the blanks at both ends. A leading quote keeps everything
// up to the closing quote, commas and blanks included, and without a closing quote it keeps the
// rest of the line with its last blank. A quote further in is an ordinary character, as in a"b.
TEST_F(LineInputTest, ValueRule) {
  struct Case {
    const char* name;
    std::string line;
    std::string value;
  };
  // clang-format off
  const Case cases[] = {
      {"Empty", "", ""},
      {"BlanksOnly", "     ", ""},
      {"PathWithBlanksAround", "   c:\\my dir\\  ", "c:\\my dir\\"},
      {"QuotedWithCommaAndBlanks", "\" a, b \"", " a, b "},
      {"QuotedThenBlanks", "  \"x\"   ", "x"},
      {"QuotedWithoutClosingQuote", "\"abc, d ", "abc, d "},
      {"QuoteInsideUnquoted", "a\"b", "a\"b"},
      {"EmptyQuoted", "\"\"", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Console con(dev);
    con.moveCursor(3, 1);
    dev.pushText(c.line);
    dev.pushKey(kEnter);
    EXPECT_EQ(readLine(con), c.value);
    // The line is on row 3. A refusal would leave row 4 empty and put its message on row 5.
    EXPECT_EQ(trimmedRow(con.screen(), 5), "");  // no "Redo from start"
  }
}

// A line is refused for a comma outside quotes, or when more than blanks follow a closing quote.
// The script holds a second line because readLine asks again and does not return before it has a
// value.
TEST_F(LineInputTest, RefusedLinesAreAskedForAgain) {
  for (const std::string line : {"a,b", ",", "\"a\"b", "\"a\" ,", "x ,y"}) {
    SCOPED_TRACE(line);
    MemoryDevice dev;
    Console con(dev);
    con.moveCursor(7, 16);
    dev.pushText(line);
    dev.pushKey(kEnter);
    dev.pushText("ok");
    dev.pushKey(kEnter);
    EXPECT_EQ(readLine(con), "ok");
    const Screen& s = con.screen();
    // The prompt takes columns 16 and 17, so the line ends at column 17 plus its length: a,b ends
    // at column 20.
    EXPECT_EQ(rowText(s, 7, 16, 17 + static_cast<int>(line.size())), "? " + line);
    EXPECT_EQ(trimmedRow(s, 8), "");
    EXPECT_EQ(trimmedRow(s, 9), "Redo from start");
    // The new prompt starts at column 1, although the first one stood at column 16.
    EXPECT_EQ(trimmedRow(s, 10), "? ok");
    EXPECT_EQ(s.row(), 11);
    EXPECT_EQ(s.column(), 1);
  }
}

// Insert is on when the comma gets the first line refused, and the second line must start in
// replace mode all the same.
TEST_F(LineInputTest, RedoStartsAFreshLine) {
  console.moveCursor(7, 16);
  const Screen& s = shownAfter({"a,b", kInsert, kEnter, "Q"});
  EXPECT_EQ(trimmedRow(s, 10), "? Q");
  EXPECT_EQ(s.row(), 10);
  EXPECT_EQ(s.column(), 4);
  EXPECT_EQ(s.cursorShape(), CursorShape::Underline);  // insert flag off again
  EXPECT_TRUE(s.cursorVisible());
}

// The first call returns with insert on and the cursor hidden. The second must show an underline
// cursor again and begin with an empty line on the next row.
TEST_F(LineInputTest, NothingCarriesOverBetweenCalls) {
  EXPECT_EQ(run({"abc", kInsert, kEnter}), "abc");
  EXPECT_FALSE(screen().cursorVisible());
  const Screen& s = shownAfter({"ab"});
  EXPECT_EQ(s.cursorShape(), CursorShape::Underline);
  EXPECT_EQ(trimmedRow(s, 2), "? ab");
}

// Running out of space while storing a value is handled like a refused line, whether it arrives as
// std::bad_alloc or as the program's own error code. The difference is one more message, so the
// new prompt comes on row 7, four below the line on row 3.
TEST_F(LineInputTest, OutOfStringSpaceAsksAgain) {
  struct Case {
    const char* name;
    std::function<void()> fail;
  };
  const Case cases[] = {
      {"AllocationFails", [] { throw std::bad_alloc(); }},
      {"StringSpaceError", [] { raiseError(kOutOfStringSpace); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Console con(dev);
    con.moveCursor(3, 5);
    push(dev, {"abc", kEnter, "def", kEnter});
    int stores = 0;
    // The callback fails on its first call and copies the text on its second. A count of two shows
    // that the retyped line is stored through the same callback.
    const std::string value = readLine(con, [&](std::string_view v) {
      if (stores++ == 0) c.fail();
      return std::string(v);
    });
    EXPECT_EQ(value, "def");
    EXPECT_EQ(stores, 2);
    const Screen& s = con.screen();
    EXPECT_EQ(trimmedRow(s, 3), "    ? abc");
    EXPECT_EQ(trimmedRow(s, 4), "");
    EXPECT_EQ(trimmedRow(s, 5), "Out of string space");
    EXPECT_EQ(trimmedRow(s, 6), "Redo from start");
    EXPECT_EQ(trimmedRow(s, 7), "? def");
    EXPECT_EQ(s.row(), 8);
  }
}

TEST_F(LineInputTest, OtherStoreErrorsLeaveReadLine) {
  device.pushText("abc\r");
  // The return type is written out because a lambda that only raises would deduce void instead of
  // a string.
  EXPECT_EQ(errorOf([&] { readLine(console, [](std::string_view) -> std::string { raiseError(kOverflow); }); }),
            kOverflow);
}

// The break stop: the program ends; what it left is checked afterwards.
class BreakStopTest : public LineInputTest {
 protected:
  // The break follows the keys at once, and the text behind it must be thrown away: a z still
  // waiting would count as the key press of the key wait.
  void breakWith(const std::vector<std::string>& keys, bool useBreakEvent) {
    push(device, keys);
    if (useBreakEvent) device.pushBreak();
    else device.pushKey(ctrl('C'));
    device.pushText("zzz\r");  // waiting keys: discarded
    EXPECT_THROW(readLine(console), ProgramEnd);
  }
};

TEST_F(BreakStopTest, CtrlCAndCtrlBreakWriteBreakAndWaitForAKey) {
  for (bool useBreakEvent : {false, true}) {
    SCOPED_TRACE(useBreakEvent ? "Ctrl+Break" : "Ctrl+C");
    // The first discard comes with the break and passes on nothing, since the discard of the key
    // wait would throw such keys away again. The second one supplies the paste and the real key.
    DiscardingDevice dev;
    // The key press of the key wait, after its discard; a paste before it is no key press.
    dev.afterDiscards = {{}, {pasted("pp"), "k", "more"}};
    Console con(dev);
    con.hitAnyKeyPause = 0;
    con.clearScreen();
    con.moveCursor(5, 10);
    // Two moves to the left put the cursor on the b. *Break* must still come after abc, at the end
    // of the line and not at the cursor.
    push(dev, {"abc", kLeft, kLeft});
    if (useBreakEvent) dev.pushBreak();
    else dev.pushKey(ctrl('C'));
    dev.pushText("zzz\r");
    EXPECT_THROW(readLine(con), ProgramEnd);
    const Screen& s = con.screen();
    EXPECT_EQ(trimmedRow(s, 5), std::string(9, ' ') + "? abc*Break*");
    EXPECT_EQ(trimmedRow(s, 6), "Hit any key to return to system");
    EXPECT_EQ(trimmedRow(s, 7), "");
    EXPECT_EQ(s.row(), 7);  // CR LF after the key
    EXPECT_FALSE(s.cursorVisible());
    EXPECT_EQ(dev.discards, 2);
    dev.waitForInput();
    EXPECT_EQ(dev.pollKey().text, "m");  // the wait took exactly one key
    EXPECT_EQ(dev.standardOutput, "");
    EXPECT_EQ(dev.restores, 1);
  }
}

// The prompt and 78 characters fill row 3 up to column 80, so *Break* starts on row 4. The k
// supplied after the second discard ends the key wait.
TEST_F(BreakStopTest, BreakAfterFullRowWrapsToNextRow) {
  device.afterDiscards = {{}, {"k"}};
  console.moveCursor(3, 1);
  breakWith({std::string(78, 'x')}, false);
  EXPECT_EQ(trimmedRow(screen(), 3), "? " + std::string(78, 'x'));
  EXPECT_EQ(trimmedRow(screen(), 4), "*Break*");
  EXPECT_EQ(trimmedRow(screen(), 5), "Hit any key to return to system");
}

// With standard output redirected, *Break* goes there and the screen keeps just the typed line.
// The one discard is that of the break itself.
TEST_F(BreakStopTest, StandardOutputNotTheConsole) {
  device.outputConsole = false;
  console.moveCursor(5, 1);
  breakWith({"abc"}, false);
  EXPECT_EQ(device.standardOutput, "*Break*");
  EXPECT_EQ(trimmedRow(screen(), 5), "? abc");
  EXPECT_EQ(trimmedRow(screen(), 6), "");
  EXPECT_EQ(device.discards, 1);  // no key wait
}

// Here the output is still the console, so *Break* appears on the screen, but the stop does not
// ask for a key.
TEST_F(BreakStopTest, RedirectedInputHasNoKeyWait) {
  device.inputConsole = false;
  console.moveCursor(5, 1);
  breakWith({"abc"}, false);
  EXPECT_EQ(trimmedRow(screen(), 5), "? abc*Break*");
  EXPECT_EQ(trimmedRow(screen(), 6), "");
  EXPECT_EQ(device.discards, 1);
}

TEST_F(LineInputTest, RedirectedInputUsesTheEditingRules) {
  device.inputConsole = false;
  struct Case {
    const char* name;
    std::string bytes;
    std::string value;
  };
  // A line feed in redirected input leaves the insert flag alone, unlike a typed Ctrl+J: were it
  // switched off, X would replace the a and give Xbc. The tab after one character gives seven
  // blanks, up to position 8. The Esc text is split because a d right after \x1b would be read as
  // another hex digit.
  const Case cases[] = {
      {"CrEndsLine", "abc\r", "abc"},
      {"LfIgnored", "ab\ncd\r", "abcd"},
      {"LfKeepsInsertFlag", "abc\x0b\x12\nX\r", "Xabc"},  // Ctrl+K, Ctrl+R, LF
      {"Backspace", "abc\bd\r", "abd"},
      {"Esc",
       "abc\x1b"
       "d\r",
       "d"},
      {"Tab", "a\tb\r", "a       b"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    dev.inputConsole = false;
    Console con(dev);
    dev.pushText(c.bytes);
    EXPECT_EQ(readLine(con), c.value);
  }
}

TEST_F(LineInputTest, RedirectedInputEndingBeforeCrIsInputPastEndOfFile) {
  device.inputConsole = false;
  console.moveCursor(5, 1);
  device.pushText("abc");
  device.pushEnd();
  const int raised = errorOf([&] { readLine(console); });
  // The test stops here on a wrong code, since the same code is handed to errorStop below.
  ASSERT_EQ(raised, kInputPastEndOfFile);
  EXPECT_FALSE(screen().cursorVisible());
  // The report follows without a key wait.
  EXPECT_THROW(console.errorStop(raised), ProgramEnd);
  EXPECT_EQ(trimmedRow(screen(), 6).rfind("Input past end of file in ", 0), 0u);
  EXPECT_EQ(trimmedRow(screen(), 7), ":0000");  // the report line wraps
  EXPECT_EQ(trimmedRow(screen(), 8), "");
  EXPECT_EQ(trimmedRow(screen(), 9), "");
  EXPECT_EQ(device.discards, 0);
}

}  // namespace
}  // namespace telvex
