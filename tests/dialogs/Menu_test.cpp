/*
 * Drives showMenu with scripted keys on an in-memory device and checks the returned choice, the
 * cells drawn and the number of presents. Keys go into the device first, then the menu is called
 * and reads them through the console. A script that ends with a choosing key lets the call return,
 * and the console then holds the cleared screen. A script without one ends in ScriptExhausted at
 * the next key wait, and lastPresented still holds the menu as drawn for that wait.
 */
#include "dialogs/Menu.h"

#include <gtest/gtest.h>

#include "console/Console.h"
#include "support/KeyTexts.h"
#include "support/ErrorOf.h"
#include "support/MemoryDevice.h"
#include "support/ScreenText.h"

namespace telvex {
namespace {

using testing::errorOf;

using namespace testing::key_texts;

using testing::rowText;
using testing::trimmedRow;

// The order matters: choices are 1-based positions in this list, and Esc yields the last one.
// Adding an item also shifts the rows, because the list is centred on the screen.
const ItemList kMain{"Download File", "Download Files in TEMP.FIL", "Upload File", "Configure", "Setup",
                     "Exit TELVARO"};


class MenuTest : public ::testing::Test {
 protected:
  MenuTest() : console(device) { console.hitAnyKeyPause = 0; }

  // Runs the menu with the scripted keys; returns the choice.
  int run(std::initializer_list<std::string> keys, const ItemList& items = kMain, float fg = 11, float bg = 0) {
    // These keys come after any the test has already pushed, so a test can queue unusual events
    // first and let run supply the closing Enter.
    device.pushKeys(keys);
    showMenu(console, items, fg, bg, choice);
    return choice;
  }

  // The screen as it was shown at the key wait before the last key.
  const Screen& shown() const { return device.lastPresented; }

  // Declared before the console because members are built in this order and the console's
  // constructor takes the device.
  MemoryDevice device;
  Console console;
  // 99 is no item number in these lists, so a choice that was never set cannot pass for a real
  // one.
  int choice = 99;
};

TEST_F(MenuTest, LayoutOfTheMainMenu) {
  // Peek at the screen during the key wait: the script ends before any key, so the wait throws.
  EXPECT_THROW(run({}), ScriptExhausted);
  const Screen& s = device.lastPresented;
  EXPECT_EQ(rowText(s, 1, 26, 54), "TELVARO Gateway BY Quillmarsh");
  EXPECT_EQ(rowText(s, 2, 26, 54), std::string(29, '-'));
  struct Row {
    int row, column;
    const char* text;
  };
  // Item i of n stands on row 12 - n + 2i and starts at column 40 minus half its length, rounded
  // down. "Upload File" is item 3 of 6 with 11 characters: row 12 - 6 + 6 = 12, column 40 - 5 =
  // 35.
  for (Row r : {Row{8, 34, "Download File"}, Row{10, 27, "Download Files in TEMP.FIL"}, Row{12, 35, "Upload File"},
                Row{14, 36, "Configure"}, Row{16, 38, "Setup"}, Row{18, 34, "Exit TELVARO"}}) {
    const std::string text = r.text;
    EXPECT_EQ(rowText(s, r.row, r.column, r.column + static_cast<int>(text.size()) - 1), text) << text;
    EXPECT_EQ(s.cell(r.row, r.column - 1).ch, ' ') << text;
  }
  for (int row : {3, 4, 5, 6, 7, 9, 11, 13, 15, 17, 19, 20, 21, 22, 23, 24, 25})
    EXPECT_EQ(trimmedRow(s, row), "") << row;
  // Item 1 highlighted (text 0 on background 11 -> 3), the others normal.
  EXPECT_EQ(s.cell(8, 34), (Cell{'D', 0, 3, false}));
  EXPECT_EQ(s.cell(10, 27), (Cell{'D', 11, 0, false}));
  EXPECT_EQ(s.cell(1, 26), (Cell{'T', 11, 0, false}));
  EXPECT_EQ(s.cell(25, 1), (Cell{' ', 11, 0, false}));
  EXPECT_FALSE(s.cursorVisible());
  EXPECT_EQ(s.row(), 8);
  EXPECT_EQ(s.column(), 47);  // just after the highlighted text
}

TEST_F(MenuTest, ChoicesByKeys) {
  struct Case {
    const char* name;
    std::vector<std::string> keys;
    int choice;
  };
  const Case cases[] = {
      {"EnterOnFirst", {kEnter}, 1},
      {"DownEnter", {kDown, kEnter}, 2},
      {"DownDownUpEnter", {kDown, kDown, kUp, kEnter}, 2},
      {"UpWrapsToLast", {kUp, kEnter}, 6},
      {"DownWrapsToFirst", {kUp, kDown, kEnter}, 1},
      {"EndThenHome", {kEnd, kHome, kEnter}, 1},
      {"PageDown", {kPageDown, kEnter}, 6},
      {"PageUp", {kDown, kDown, kPageUp, kEnter}, 1},
      {"EscGivesLast", {kDown, kEsc}, 6},
      {"D gives 1", {"D"}, 1},
      {"U gives 3", {"U"}, 3},
      {"E gives 6", {"E"}, 6},
      {"LowerCaseDoesNothing", {"d", "u", "e", kEnter}, 1},
      {"LetterHDoesNotMove", {kDown, "H", kEnter}, 2},
      {"FunctionKeyDoesNothing", {kF1, kEnter}, 1},
      {"DigitCodesOnExtendedPathDoNotMove", {extendedKey('2'), kEnter}, 1},
      {"ExtendedEnter", {kDown, kExtendedEnter}, 2},
      {"ExtendedEsc", {kExtendedEsc}, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new device and console for each case, so unread keys or a leftover screen cannot affect
    // the next one.
    MemoryDevice dev;
    Console con(dev);
    for (const auto& k : c.keys) dev.pushKey(k);
    int result = 0;
    showMenu(con, kMain, 11, 0, result);
    EXPECT_EQ(result, c.choice);
    EXPECT_EQ(trimmedRow(con.screen(), 8), "");  // cleared at the end
    EXPECT_EQ(con.screen().row(), 1);
    EXPECT_EQ(con.screen().column(), 1);
  }
}

TEST_F(MenuTest, CharacterWithoutAPcCodeDoesNothing) {
  device.pushKey(kDown);
  device.pushUnmappable();
  device.pushUnmappable();
  EXPECT_EQ(run({kEnter}), 2);
  EXPECT_EQ(device.bells, 0);
}

TEST_F(MenuTest, PastedTextDoesNothing) {
  // "DUCSE" typed would choose Download File at once; pasted it is no key at all.
  device.pushKey(kDown);
  for (char c : std::string("DUCSE\r")) device.pushEvent({KeyEvent::Kind::Key, std::string(1, c), 1});
  // Only the first kDown may count. If this one moved the highlight too, Enter would give 3
  // instead of 2.
  device.pushEvent({KeyEvent::Kind::Key, kDown, 2});
  EXPECT_EQ(run({kEnter}), 2);
}

TEST_F(MenuTest, HighlightMovesAndOldItemReturnsToNormal) {
  device.pushKey(kDown);
  EXPECT_THROW(run({}), ScriptExhausted);
  const Screen& s = shown();
  EXPECT_EQ(s.cell(8, 34), (Cell{'D', 11, 0, false}));
  EXPECT_EQ(s.cell(10, 27), (Cell{'D', 0, 3, false}));
  // Column 52 is the last character of the 26-character item (27 + 26 - 1), so the highlight
  // covers the whole text.
  EXPECT_EQ(s.cell(10, 52), (Cell{'L', 0, 3, false}));
}

// Keys typed ahead are all applied before the menu is drawn, and it is drawn once; a key typed
// while the menu waits is drawn at once.
TEST_F(MenuTest, QueuedKeysAreDrawnOnceAndAKeyTypedDuringTheWaitAtOnce) {
  for (int i = 0; i < 2000; ++i) device.queueKey(kDown);
  EXPECT_THROW(run({}), ScriptExhausted);
  EXPECT_EQ(device.presents, 1);
  // 2000 = 333 * 6 + 2, so the highlight goes round 333 times and ends two items below the first.
  EXPECT_EQ(shown().cell(12, 35), (Cell{'U', 0, 3, false}));  // item 1 + 2000 moves: item 3
  EXPECT_EQ(shown().cell(8, 34), (Cell{'D', 11, 0, false}));

  MemoryDevice typed;
  Console con(typed);
  typed.pushKeys({kDown, kDown});
  int result = 0;
  EXPECT_THROW(showMenu(con, kMain, 11, 0, result), ScriptExhausted);
  EXPECT_EQ(typed.presents, 3);  // the menu, then after each key
  EXPECT_EQ(typed.lastPresented.cell(12, 35), (Cell{'U', 0, 3, false}));
}

TEST_F(MenuTest, EndsClearedInNormalColours) {
  EXPECT_EQ(run({kEnter}, kMain, 14, 1), 1);
  const Screen& s = console.screen();
  // ASSERT leaves the test at the first wrong cell instead of reporting the same fault for the
  // whole screen.
  for (int r = 1; r <= kRows; ++r)
    for (int c = 1; c <= kColumns; ++c) ASSERT_EQ(s.cell(r, c), (Cell{' ', 14, 1, false})) << r << "," << c;
  EXPECT_EQ(s.textColour(), 14);
  EXPECT_EQ(s.backgroundColour(), 1);
}

TEST_F(MenuTest, OneItemListStaysOnItem1) {
  const ItemList one{"Only"};
  EXPECT_EQ(run({kDown, kUp, kEnd, kPageDown, kEnter}, one), 1);
  EXPECT_THROW(run({kDown}, one), ScriptExhausted);
  EXPECT_EQ(shown().cell(13, 38), (Cell{'O', 0, 3, false}));  // row (12-1)+2, column 40-2
}

TEST_F(MenuTest, SeveralMatchesEndOnTheLowest) {
  const ItemList items{"Alpha", "Beta", "Apple"};
  // "A" fits items 1 and 3, and the lower number wins.
  EXPECT_EQ(run({"A"}, items), 1);
}

TEST_F(MenuTest, ForegroundAboveFifteenIsRefusedAsHighlightBackground) {
  device.pushKey(kEnter);
  EXPECT_EQ(errorOf([&] { showMenu(console, kMain, 20, 0, choice); }), kIllegalFunctionCall);
}

}  // namespace
}  // namespace telvex
