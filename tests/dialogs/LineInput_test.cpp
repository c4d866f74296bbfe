/*
 * Runs scripted keys through readLine and checks the value it returns, the bells it rings and the
 * screen it draws. A script that ends with Enter gives a value. One without Enter runs dry while
 * the next key is awaited, and the resulting ScriptExhausted leaves the last presented screen to
 * be examined in the middle of editing. The first tests cover what the keys do to the text, and
 * the later ones cover drawing, wrapping, scrolling and the insert flag. Cases in a table get a
 * device and console of their own, so bells, cursor and leftover text do not pass from one to the
 * next.
 */
#include "dialogs/LineInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Console.h"
#include "dialogs/LineInputTestSupport.h"
#include "support/KeyTexts.h"
#include "support/MemoryDevice.h"
#include "support/ScreenText.h"

namespace telvex {
namespace {

using namespace line_input_test;
using namespace testing::key_texts;

using testing::rowText;
using testing::trimmedRow;

// One script with its expected result. A case that names no bells expects silence, because the
// count defaults to 0 and is compared in each case.
struct EditCase {
  const char* name;
  std::vector<std::string> keys;  // Enter is added
  std::string value;
  int bells = 0;
};

// The letter typed after a key shows where the cursor stands and whether insert is on. After abc
// and Home, an X gives Xbc in replace mode and Xabc in insert mode, so one value checks both
// position and flag.
TEST_F(LineInputTest, EditingKeys) {
  // The longest line the editor accepts. Replacing a character still works at this length, while
  // anything that would lengthen the line is refused with a bell.
  const std::string a255(255, 'a');
  // Tab stops lie at every eighth position of the text, not of the screen: after ab a tab gives
  // six blanks. A tab is taken whole or not at all. At 247 characters it adds one blank, but at
  // 250 it would reach 256 and is refused. Typed characters past the limit ring one by one,
  // whereas a paste rings once however much of it is lost. So a255 with bb in one paste, cc in a
  // second and a typed d make three bells.
  const EditCase cases[] = {
      {"PlainTyping", {"c:\\dir"}, "c:\\dir"},
      {"HomeThenReplace", {"abc", kHome, "X"}, "Xbc"},
      {"HomeInsertThenInsert", {"abc", kHome, kInsert, "X"}, "Xabc"},
      {"InsertBeforeHomeIsSwitchedOff", {"abc", kInsert, kHome, "X"}, "Xbc"},
      {"CtrlKCtrlR", {"abc", ctrl('K'), ctrl('R'), "X"}, "Xabc"},
      {"InsertTwiceIsReplace", {"abc", kHome, kInsert, ctrl('R'), "X"}, "Xbc"},
      {"InsertedTextMovesRight", {"abcd", kLeft, kLeft, kInsert, "XY"}, "abXYcd"},
      {"ReplaceInMiddle", {"abcd", kLeft, kLeft, "XYZ"}, "abXYZ"},
      {"EscErases", {"abc", kEsc, "d"}, "d"},
      {"CtrlUErases", {"abc", ctrl('U'), "d"}, "d"},
      {"BackspaceAtStartDeletesUnder", {"abc", kHome, kBackspace}, "bc"},
      {"BackspaceDeletesBefore", {"abc", kLeft, kBackspace}, "ac"},
      {"BackspaceOnEmptyLine", {kBackspace, "x"}, "x"},
      {"BackspaceKeepsInsert", {"abc", kLeft, kInsert, kBackspace, "X"}, "aXc"},
      {"DeleteUnderCursor", {"abc", kHome, kDelete}, "bc"},
      {"DeleteAtEndDoesNothing", {"abc", kDelete, "d"}, "abcd"},
      {"DeleteKeepsInsert", {"abc", kHome, kInsert, kDelete, "X"}, "Xbc"},
      {"LeftMoves", {"abc", kLeft, "X"}, "abX"},
      {"CtrlBracketIsLeft", {"abc", ctrl(']'), "X"}, "abX"},
      {"LeftAtStartStays", {"abc", kHome, kLeft, "X"}, "Xbc"},
      {"LeftSwitchesInsertOff", {"abc", kInsert, kLeft, "X"}, "abX"},
      {"RightMoves", {"abc", kHome, kRight, "X"}, "aXc"},
      {"CtrlBackslashIsRight", {"abc", kHome, ctrl('\\'), "X"}, "aXc"},
      {"RightAtEndTypesBlank", {"ab", kRight, "c"}, "ab c"},
      {"CtrlBackslashAtEndTypesBlank", {"ab", ctrl('\\'), ctrl('\\'), "c"}, "ab  c"},
      {"RightSwitchesInsertOff", {"abc", kHome, kInsert, kRight, "X"}, "aXc"},
      {"EndMoves", {"abc", kHome, kEnd, "d"}, "abcd"},
      {"CtrlNIsEnd", {"abc", kHome, ctrl('N'), "d"}, "abcd"},
      {"CtrlEndErasesToEnd", {"abcdef", kHome, kRight, kRight, kCtrlEnd}, "ab"},
      {"CtrlEErasesToEnd", {"abcdef", kHome, kRight, kRight, ctrl('E'), "X"}, "abX"},
      {"TabToNextStop", {"ab", kTab, "x"}, "ab      x"},
      {"TabAtStopTypesEight", {"abcdefgh", kTab, "x"}, "abcdefgh        x"},
      {"TabReplacesInReplaceMode", {"abcdefghijkl", kHome, kRight, kTab, "X"}, "a       Xjkl"},
      {"TabInsertsInInsertMode", {"xab", kHome, kRight, kInsert, kTab, "Y"}, "x       Yab"},
      {"CtrlIIsTab", {"a", ctrl('I'), "b"}, "a       b"},
      {"CtrlJDoesNothing", {"ab", ctrl('J'), "c"}, "abc"},
      {"CtrlJSwitchesInsertOff", {"abc", kHome, kInsert, ctrl('J'), "X"}, "Xbc"},
      {"CtrlTIsLikeCtrlJ", {"abc", kHome, kInsert, ctrl('T'), "X"}, "Xbc"},
      {"FunctionKeysIgnored", {"abc", kHome, kInsert, kF1, kF10, kF11, kF12, "X"}, "Xabc"},
      // With Shift, Ctrl or Alt they are refused: Shift+F1, Shift+F10, Ctrl+F1, Ctrl+F10, Alt+F1,
      // Alt+F10, then F11 and F12 with Shift, Ctrl, Alt.
      {"ModifiedFunctionKeysRing",
       {"abc", kHome, kInsert, extendedKey(84), extendedKey(93), extendedKey(94), extendedKey(103), extendedKey(104),
        extendedKey(113), extendedKey(135), extendedKey(136), extendedKey(137), extendedKey(138), extendedKey(139),
        extendedKey(140), "X"},
       "Xabc",
       12},
      {"ControlCharactersTyped",
       {"a", ctrl('A'), ctrl('D'), ctrl('O'), ctrl('P'), ctrl('Q'), ctrl('S'), ctrl('V'), ctrl('W'), ctrl('X'),
        ctrl('Y'), ctrl('Z'), "b"},
       "a\x01\x04\x0f\x10\x11\x13\x16\x17\x18\x19\x1a"
       "b"},
      {"HighCharactersTyped", {"\xe9\x80\xff"}, "\xe9\x80\xff"},
      {"RefusedKeysRingAndChangeNothing",
       {"abc", kHome, kInsert, kUp, kDown, kPageUp, kPageDown, kCtrlHome, kCtrlPageDown, ctrl('G'), ctrl('L'),
        ctrl('^'), ctrl('_'), kAltA, kShiftTab, "X"},
       "Xabc",
       12},
      {"CharactersWithoutAPcCodeRingOnceEach",
       {"abc", kHome, kInsert, kNoPcCode, kNoPcCode, "X", kNoPcCode},
       "Xabc",
       3},
      {"WordLeftFromEnd", {"one two three", kCtrlLeft, "X"}, "one two Xhree"},
      {"WordLeftTwice", {"one two three", kCtrlLeft, ctrl('B'), "X"}, "one Xwo three"},
      {"WordLeftFromInsideWord", {"one two", kLeft, kLeft, kCtrlLeft, "X"}, "one Xwo"},
      {"WordLeftStopsAtStart", {"  one", kCtrlLeft, kCtrlLeft, kCtrlLeft, "X"}, "X one"},
      {"WordRight", {"one two three", kHome, kCtrlRight, "X"}, "one Xwo three"},
      {"WordRightFromSeparator", {"one  two", kHome, kRight, kRight, kRight, ctrl('F'), "X"}, "one  Xwo"},
      {"WordRightToEnd", {"one two", kHome, kCtrlRight, ctrl('F'), "X"}, "one twoX"},
      {"WordsAreLettersAndDigits", {"ab--c9d e", kHome, kCtrlRight, "X", kCtrlRight, "Y"}, "ab--X9d Y"},
      {"AccentedLetterSeparates",
       {"ab\xe9"
        "cd",
        kHome, kCtrlRight, "X"},
       "ab\xe9Xd"},
      {"WordMovesSwitchInsertOff", {"one two", kInsert, kCtrlLeft, "X", kHome, kInsert, kCtrlRight, "Y"}, "one Ywo"},
      {"Letter256Refused", {a255, "b"}, a255, 1},
      {"InsertAtLimitRefused", {a255, kHome, kInsert, "b"}, a255, 1},
      {"ReplaceAtLimitAllowed", {a255, kHome, "b"}, "b" + a255.substr(1)},
      {"RightAtLimitRefused", {a255, kRight}, a255, 1},
      {"TabBeyondLimitRefusedWhole", {std::string(250, 'a'), kTab, "b"}, std::string(250, 'a') + "b", 1},
      {"TabUpToLimit", {std::string(247, 'a'), kTab, "b"}, std::string(247, 'a') + " b"},
      {"ControlCharacterAtLimitRefused", {a255, ctrl('A')}, a255, 1},
      // Pasted text is typed as text; nothing in it is a key, a tab gives its blanks.
      {"PasteTyped", {"ab", pasted("cd e")}, "abcd e"},
      {"PasteReplacesInReplaceMode", {"abcd", kHome, pasted("XY")}, "XYcd"},
      {"PasteInsertsInInsertMode", {"abc", kHome, kInsert, pasted("XY")}, "XYabc"},
      {"PasteTakesNoKeys",
       {pasted("a\rb\nc\x1b"
               "d\x03\x15"
               "e\tf"),
        "g"},
       "a b cde fg"},
      // A pasted line end is one blank between words: none at the start or after a blank.
      {"PastedLinesBecomeAList",
       {pasted("report.pdf\r\nphoto.jpg\r\n\r\nnotes.txt\n")},
       "report.pdf photo.jpg notes.txt"},
      {"PastedLineEndsAtStartAndAfterBlanks", {pasted("\r\n"), "a ", pasted("\rb\t\nc")}, "a b     c"},
      {"PastedLineEndReplacesInReplaceMode", {"abcd", kHome, pasted("x\ry")}, "x yd"},
      {"PastedLineEndAtTheLimitIsLeftOutSilently", {pasted(a255 + "\r\n")}, a255},
      {"PastePastTheLimitRingsOnce", {pasted(std::string(300, 'a'))}, a255, 1},
      {"EachPastePastTheLimitRingsOnce", {pasted(a255 + "bb"), pasted("cc"), "d"}, a255, 3},
  };
  // Enter is pushed as a key of its own after the script, so a case may end in a paste, whose line
  // ends do not finish the line.
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Console con(dev);
    push(dev, c.keys);
    dev.pushKey(kEnter);
    EXPECT_EQ(readLine(con), c.value);
    // Checked beside the value because a refused key leaves the text as it was, and the bell is
    // the sign that it was refused.
    EXPECT_EQ(dev.bells, c.bells);
  }
}

// Ctrl+Right from the start over x, c and y: one word when c is a letter or digit, else two.
TEST_F(LineInputTest, WordsAreExactlyLettersAToZAndDigits) {
  // These are the first and last characters of the three ranges. In xAy the move runs over one
  // word to the end of the line, so X is appended and gives xAyX.
  for (const char c : std::string_view("AZaz09")) {
    EXPECT_EQ(run({std::string("x") + c + "y", kHome, kCtrlRight, "X", kEnter}), std::string("x") + c + "yX") << c;
  }
  // Direct neighbours of the ranges, such as @ before A and [ after Z, with _ and \x7f added. In
  // x@y the move stops on the y, which X then replaces, giving x@X.
  for (const char c : std::string_view("_@[`{/:\x7f")) {
    EXPECT_EQ(run({std::string("x") + c + "y", kHome, kCtrlRight, "X", kEnter}), std::string("x") + c + "X") << c;
  }
}

// The prompt and the text take the colours set before the call. The cell under the cursor still
// has the colours of the cleared screen, so drawing must not go past the end of the text.
TEST_F(LineInputTest, PromptLineAndCursorWhileEditing) {
  console.setColours(14, 1);
  console.moveCursor(7, 16);
  const Screen& s = shownAfter({"abc"});
  EXPECT_EQ(rowText(s, 7, 16, 20), "? abc");
  EXPECT_EQ(s.cell(7, 16), (Cell{'?', 14, 1, false}));
  EXPECT_EQ(s.cell(7, 20), (Cell{'c', 14, 1, false}));
  EXPECT_EQ(s.cell(7, 21), (Cell{' ', 7, 0, false}));  // untouched
  EXPECT_EQ(s.row(), 7);
  EXPECT_EQ(s.column(), 21);
  EXPECT_TRUE(s.cursorVisible());
  EXPECT_EQ(s.cursorShape(), CursorShape::Underline);
}

// The prompt fills columns 1 and 2, so the cursor column is 3 plus its position in the text: 7
// after abcd, 3 after Home. A half block stands for insert, an underline for replace.
TEST_F(LineInputTest, CursorFollowsEditingCursorAndShowsInsertFlag) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int column;
    CursorShape shape;
  };
  const Case cases[] = {
      {"AtEnd", {"abcd"}, 7, CursorShape::Underline},
      {"Home", {"abcd", kHome}, 3, CursorShape::Underline},
      {"InsertIsHalfBlock", {"abcd", kLeft, kInsert}, 6, CursorShape::HalfBlock},
      {"CtrlRIsHalfBlock", {"abcd", ctrl('R')}, 7, CursorShape::HalfBlock},
      {"LeftBackToUnderline", {"abcd", kInsert, kLeft}, 6, CursorShape::Underline},
      {"InsertThenTyping", {"abcd", kHome, kInsert, "xy"}, 5, CursorShape::HalfBlock},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Console con(dev);
    con.moveCursor(3, 1);
    push(dev, c.keys);
    // No Enter is pushed, so the call ends when the keys run out, with the cursor still shown for
    // editing.
    EXPECT_THROW(readLine(con), ScriptExhausted);
    EXPECT_EQ(dev.lastPresented.row(), 3);
    EXPECT_EQ(dev.lastPresented.column(), c.column);
    EXPECT_TRUE(dev.lastPresented.cursorVisible());
    EXPECT_EQ(dev.lastPresented.cursorShape(), c.shape);
  }
}

// Enter is pressed with the cursor on the a and insert on. It must neither split nor shorten the
// line, and it leaves the console's colours as the caller set them.
TEST_F(LineInputTest, ReturnLeavesCursorBelowAndHidden) {
  console.setColours(2, 3);
  console.moveCursor(7, 16);
  EXPECT_EQ(run({"abc", kHome, kInsert, kEnter}), "abc");
  EXPECT_EQ(screen().row(), 8);
  EXPECT_EQ(screen().column(), 1);
  EXPECT_FALSE(screen().cursorVisible());
  EXPECT_EQ(screen().textColour(), 2);
  EXPECT_EQ(screen().backgroundColour(), 3);
  EXPECT_EQ(rowText(screen(), 7, 16, 20), "? abc");
}

// Keys typed ahead are all edited before the line is drawn, and it is drawn once.
TEST_F(LineInputTest, QueuedKeysAreDrawnOnce) {
  console.moveCursor(3, 10);
  // Of the 300 characters 255 are taken, and the other 45 ring once each, since typed keys are
  // refused singly.
  for (char c : std::string(300, 'q')) device.queueKey(std::string(1, c));  // 45 of them refused
  for (const std::string& k : {kHome, std::string("ab"), kEnd, std::string(1, '\b')}) {
    // An extended key is two characters with a zero first and has to be queued whole. The length
    // alone would not do, because ab is also two characters long but means two keys.
    if (k.size() == 2 && k[0] == '\0') device.queueKey(k);
    else
      for (char c : k) device.queueKey(std::string(1, c));
  }
  // Nothing is pushed here, so the call works on the queued keys alone and draws once before it
  // waits.
  const Screen& s = shownAfter({});
  EXPECT_EQ(device.presents, 1);
  EXPECT_EQ(device.bells, 45);
  EXPECT_EQ(rowText(s, 3, 10, 14), "? abq");
  EXPECT_EQ(s.cell(6, 25).ch, 'q');  // the 254th character: row 3 holds 69, rows 4 and 5 80 each
  EXPECT_EQ(s.cell(6, 26).ch, ' ');  // the 255th, deleted
  // End puts the cursor after the 255th character and the backspace removes that one, so the
  // cursor stands on the cell it gave up.
  EXPECT_EQ(s.row(), 6);
  EXPECT_EQ(s.column(), 26);
}

TEST_F(LineInputTest, RedrawsMovedCharactersAndBlanksLeftovers) {
  // Cells beyond the line keep what was there; cells the line gave up are blanked.
  console.moveCursor(4, 1);
  // Fills the row with marks in the default colours, so that cells touched by the redraw can be
  // told from those left alone.
  console.writeText(std::string(80, '#'));
  console.moveCursor(4, 1);
  console.setColours(11, 0);
  // Three deletes leave defgh, and the X goes in before the h. The text shrinks from eight
  // characters to six, so columns 9 and 10 must be blanked in the current colours, while the marks
  // from column 11 on stay.
  const Screen& s = shownAfter({"abcdefgh", kHome, kDelete, kDelete, kDelete, kEnd, kLeft, kInsert, "X"});
  EXPECT_EQ(rowText(s, 4, 1, 10), "? defgXh  ");
  EXPECT_EQ(rowText(s, 4, 11, 80), std::string(70, '#'));
  EXPECT_EQ(s.cell(4, 8), (Cell{'h', 11, 0, false}));
  EXPECT_EQ(s.cell(4, 9), (Cell{' ', 11, 0, false}));
  EXPECT_EQ(s.cell(4, 11), (Cell{'#', 7, 0, false}));
  EXPECT_EQ(s.column(), 8);  // on the h

  MemoryDevice dev;
  Console con(dev);
  con.moveCursor(2, 1);
  // The prompt and 100 characters cover row 2 and 22 columns of row 3. After Esc the blanking has
  // to reach the second row too.
  push(dev, {std::string(100, 'w'), kEsc, "z"});
  EXPECT_THROW(readLine(con), ScriptExhausted);
  EXPECT_EQ(trimmedRow(dev.lastPresented, 2), "? z");
  EXPECT_EQ(trimmedRow(dev.lastPresented, 3), "");
}

// From column 70 a row has 11 cells left, which take the prompt and nine letters. The other 11
// letters go to row 6, and the cursor follows in column 12.
TEST_F(LineInputTest, LineWrapsAfterColumn80) {
  console.moveCursor(5, 70);
  const Screen& s = shownAfter({"abcdefghijklmnopqrst"});
  EXPECT_EQ(rowText(s, 5, 70, 80), "? abcdefghi");
  EXPECT_EQ(rowText(s, 6, 1, 11), "jklmnopqrst");
  EXPECT_EQ(s.row(), 6);
  EXPECT_EQ(s.column(), 12);
}

// Enter goes to the row below the editing cursor, not below the last row of the text. With 20
// characters from column 70 the text ends on row 6: Enter at its end leads to row 7, but after
// Home to row 6.
TEST_F(LineInputTest, LineEndCountsFromEditingCursorRow) {
  struct Case {
    const char* name;
    int row, column;
    std::vector<std::string> keys;
    int endRow;
  };
  // A row filled exactly does not yet move the cursor down. The prompt and 78 characters end at
  // column 80 and the line end leads to row 6, while one more character puts the cursor on row 6
  // and the line end on row 7.
  const Case cases[] = {
      {"OnOneRow", 5, 1, {"abc"}, 6},
      {"EndOnSecondRow", 5, 70, {std::string(20, 'x')}, 7},
      {"HomeOnFirstRow", 5, 70, {std::string(20, 'x'), kHome}, 6},
      {"RowFilledExactly", 5, 1, {std::string(78, 'x')}, 6},  // cursor after column 80, like written text
      {"OneMoreThanRow", 5, 1, {std::string(79, 'x')}, 7},
      {"PromptFillsRowEmptyLine", 5, 79, {}, 6},
      {"PromptFillsRowOneCharacter", 5, 79, {"x"}, 7},
      {"PromptBlankWraps", 5, 80, {}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Console con(dev);
    con.moveCursor(c.row, c.column);
    push(dev, c.keys);
    dev.pushKey(kEnter);
    readLine(con);
    EXPECT_EQ(con.screen().row(), c.endRow);
    EXPECT_EQ(con.screen().column(), 1);
  }
}

// The prompt may be split between two rows: from column 80 the question mark ends row 5 and its
// blank opens row 6. From column 79 it just fits, and the text starts at column 1 of the next row.
TEST_F(LineInputTest, PromptHasNoFitCheck) {
  console.moveCursor(5, 80);
  const Screen& s = shownAfter({"ab"});
  EXPECT_EQ(s.cell(5, 80).ch, '?');
  EXPECT_EQ(rowText(s, 6, 1, 3), " ab");
  EXPECT_EQ(s.column(), 4);

  MemoryDevice dev;
  Console con(dev);
  con.moveCursor(5, 79);
  dev.pushText("ab");
  EXPECT_THROW(readLine(con), ScriptExhausted);
  EXPECT_EQ(rowText(dev.lastPresented, 5, 79, 80), "? ");
  EXPECT_EQ(rowText(dev.lastPresented, 6, 1, 2), "ab");
}

// From column 60 the prompt and 19 characters fill row 24, and the other 11 scroll rows 1 to 24 up
// by one. The remembered start of the line has to move up with them, or Home and the typed AB
// would land on the wrong row. Row 25 lies outside the scrolled area and keeps its S.
TEST_F(LineInputTest, LineScrollsTextAreaAndAnchorMovesUp) {
  console.writeText("first row");
  console.moveCursor(2, 1);
  console.writeText("second row");
  console.screen().setCell(25, 1, Cell{'S', 7, 0, false});
  console.moveCursor(24, 60);
  const Screen& s = shownAfter({std::string(30, 'x'), kHome, "AB"});
  EXPECT_EQ(trimmedRow(s, 1), "second row");
  EXPECT_EQ(rowText(s, 23, 60, 80), "? ABxxxxxxxxxxxxxxxxx");
  EXPECT_EQ(rowText(s, 24, 1, 12), "xxxxxxxxxxx ");
  EXPECT_EQ(s.cell(25, 1).ch, 'S');
  EXPECT_EQ(s.row(), 23);
  // The text starts at column 62 after the prompt, and AB has moved the cursor two columns on.
  EXPECT_EQ(s.column(), 64);

  // Enter on row 23: the line end goes to row 24 without scrolling again.
  MemoryDevice dev;
  Console con(dev);
  con.moveCursor(24, 60);
  // Home matters here. With the cursor left at the end of the text on row 24, the line end would
  // scroll the area a second time.
  push(dev, {std::string(30, 'x'), kHome, kEnter});
  EXPECT_EQ(readLine(con), std::string(30, 'x'));
  EXPECT_EQ(rowText(con.screen(), 23, 60, 63), "? xx");
  EXPECT_EQ(con.screen().row(), 24);
  EXPECT_EQ(con.screen().column(), 1);
}

// The 102 cells need a second row and scroll the area once. Esc leaves a short line, but the
// scroll is not taken back: the prompt stays on row 23 and row 24 is blanked.
TEST_F(LineInputTest, ScrolledLineStaysUpWhenItShrinks) {
  console.moveCursor(24, 1);
  const Screen& s = shownAfter({std::string(100, 'x'), kEsc, "y"});
  EXPECT_EQ(trimmedRow(s, 23), "? y");
  EXPECT_EQ(trimmedRow(s, 24), "");
  EXPECT_EQ(s.row(), 23);
  EXPECT_EQ(s.column(), 4);
}

// Starts on the last row of the text area, so each new row of the line costs a scroll and the
// start of the line must be moved up three times before Enter.
TEST_F(LineInputTest, LongestLineOverFourRows) {
  console.moveCursor(24, 1);
  device.pushText(std::string(255, 'q'));
  device.pushKey(kEnter);
  EXPECT_EQ(readLine(console), std::string(255, 'q'));
  // 2 + 255 = 257 cells: rows 21 to 24 after three scrolls, then the line end scrolls once more.
  EXPECT_EQ(rowText(screen(), 20, 1, 2), "? ");
  EXPECT_EQ(rowText(screen(), 20, 3, 80), std::string(78, 'q'));
  // Row 20 holds 78 characters and rows 21 and 22 hold 80 each, which leaves 17 of the 255 for row
  // 23.
  EXPECT_EQ(trimmedRow(screen(), 23), std::string(17, 'q'));
  EXPECT_EQ(trimmedRow(screen(), 24), "");
  EXPECT_EQ(screen().row(), 24);
}

// Typing, deleting, tabs, plain function keys and refused keys keep insert on. Cursor moves, the
// erasing keys Esc, Ctrl+U, Ctrl+End and Ctrl+E, and also Ctrl+J and Ctrl+T switch it off, and
// Insert itself toggles it.
TEST_F(LineInputTest, InsertFlagAfterEachKey) {
  // The flag is on before the key; the cursor shape shows it afterwards.
  struct Case {
    const char* name;
    std::string key;
    bool insertAfter;
  };
  // clang-format off
  const Case cases[] = {
      {"Esc", kEsc, false}, {"CtrlU", ctrl('U'), false}, {"Left", kLeft, false}, {"CtrlBracket", ctrl(']'), false},
      {"Right", kRight, false}, {"CtrlBackslash", ctrl('\\'), false}, {"Home", kHome, false},
      {"CtrlK", ctrl('K'), false}, {"End", kEnd, false}, {"CtrlN", ctrl('N'), false}, {"CtrlEnd", kCtrlEnd, false},
      {"CtrlE", ctrl('E'), false}, {"CtrlRight", kCtrlRight, false}, {"CtrlF", ctrl('F'), false},
      {"CtrlLeft", kCtrlLeft, false}, {"CtrlB", ctrl('B'), false}, {"CtrlJ", ctrl('J'), false},
      {"CtrlT", ctrl('T'), false}, {"Insert", kInsert, false}, {"CtrlR", ctrl('R'), false},
      {"Letter", "x", true}, {"CtrlA", ctrl('A'), true}, {"Backspace", kBackspace, true}, {"Delete", kDelete, true},
      {"Tab", kTab, true}, {"F1", kF1, true}, {"F12", kF12, true}, {"RefusedUp", kUp, true},
      {"RefusedCtrlG", ctrl('G'), true},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Console con(dev);
    // The cursor is put between b and c so that there is text on both sides: Right really moves
    // instead of typing a blank, and the deletes have something to remove. Insert comes last
    // because Left would switch it off again.
    push(dev, {"abcd", kLeft, kLeft, kInsert});
    dev.pushKey(c.key);
    EXPECT_THROW(readLine(con), ScriptExhausted);
    // The flag is read from the cursor shape on the last presented screen, so the key has to be
    // followed by a fresh presentation before the script runs out.
    EXPECT_EQ(dev.lastPresented.cursorShape(), c.insertAfter ? CursorShape::HalfBlock : CursorShape::Underline);
    EXPECT_TRUE(dev.lastPresented.cursorVisible());
  }
}

}  // namespace
}  // namespace telvex
