#include "dialogs/ColourPicker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Console.h"
#include "console/KeyCodes.h"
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

const ItemList kForeground{
    "Black", "Blue",       "Green",       "Cyan",       "Red",       "Magenta",       "Brown",  "White",
    "Grey",  "Light Blue", "Light Green", "Light Cyan", "Light Red", "Light Magenta", "Yellow", "High-intensity White"};
const ItemList kBackground{"Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Brown", "White"};

const std::string kInstruction = "Use arrow keys to change.   <RET> to select.";

class ColourPickerTest : public ::testing::Test {
 protected:
  // The entry colours are those a menu leaves current.
  ColourPickerTest() : console(device) { console.setColours(14, 1); }

  // Runs the picker on the scripted keys; returns the selection it leaves.
  float run(const std::vector<std::string>& keys, float selection, const ItemList& names = kForeground,
            float background = 0, const std::string& title = "Foreground Colour") {
    for (const auto& k : keys) device.pushKey(k);
    pickColour(console, names, title, selection, background);
    return selection;
  }

  // Runs until the script ends inside the key wait; the screen as shown at that wait.
  const Screen& peek(const std::vector<std::string>& keys, float selection, const ItemList& names = kForeground,
                     float background = 0, const std::string& title = "Foreground Colour") {
    EXPECT_THROW(run(keys, selection, names, background, title), ScriptExhausted);
    return device.lastPresented;
  }

  MemoryDevice device;
  Console console;
};

TEST_F(ColourPickerTest, LayoutAfterEntry) {
  const Screen& s = peek({}, 12);
  const Cell entryBlank{' ', 14, 1, false};
  // Instruction line, columns 19 to 62, and the title centred on row 7, in the entry colours.
  EXPECT_EQ(rowText(s, 5, 19, 62), kInstruction);
  EXPECT_EQ(s.cell(5, 18), entryBlank);
  EXPECT_EQ(s.cell(5, 63), entryBlank);
  EXPECT_EQ(s.cell(5, 19), (Cell{'U', 14, 1, false}));
  EXPECT_EQ(rowText(s, 7, 32, 48), "Foreground Colour");
  EXPECT_EQ(s.cell(7, 31), entryBlank);
  EXPECT_EQ(s.cell(7, 32), (Cell{'F', 14, 1, false}));
  // The candidate in its own colour on the screen background.
  EXPECT_EQ(rowText(s, 9, 35, 44), "Light Cyan");
  for (int c = 35; c <= 44; ++c) EXPECT_EQ(s.cell(9, c).fg, 11) << c;
  for (int c = 35; c <= 44; ++c) EXPECT_EQ(s.cell(9, c).bg, 0) << c;
  EXPECT_EQ(s.cell(9, 34), entryBlank);
  EXPECT_EQ(s.cell(9, 45), entryBlank);
  // Everything else was cleared in the entry colours.
  for (int r = 1; r <= kRows; ++r) {
    if (r == 5 || r == 7 || r == 9) continue;
    for (int c = 1; c <= kColumns; ++c) ASSERT_EQ(s.cell(r, c), entryBlank) << r << "," << c;
  }
  EXPECT_FALSE(s.cursorVisible());
}

TEST_F(ColourPickerTest, PreviewColoursAndColumns) {
  struct Case {
    const char* name;
    const ItemList* names;
    float selection;
    float background;
    int column;  // where the name starts
    const char* text;
    int fg, bg;     // the cells' colours
    int currentBg;  // the background number current after the drawing
  };
  const Case cases[] = {
      {"LightCyanOn0", &kForeground, 12, 0, 35, "Light Cyan", 11, 0, 0},
      {"BlackOn0DrawnOn15", &kForeground, 1, 0, 38, "Black", 0, 7, 15},
      {"CyanWithBackground3On0", &kForeground, 4, 3, 38, "Cyan", 3, 0, 0},
      {"BlueWithBackground1On0", &kBackground, 2, 1, 38, "Blue", 1, 0, 0},
      {"LongName", &kForeground, 16, 0, 30, "High-intensity White", 15, 0, 0},
      {"ShortName", &kForeground, 5, 0, 39, "Red", 4, 0, 0},
      {"OtherBackgroundKept", &kBackground, 8, 2, 38, "White", 7, 2, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Console con(dev);
    con.setColours(14, 1);
    dev.pushKey(kEnter);
    float selection = c.selection;
    pickColour(con, *c.names, "Foreground Colour", selection, c.background);
    EXPECT_EQ(selection, c.selection);
    const Screen& s = con.screen();  // not cleared on return
    const std::string text = c.text;
    const int last = c.column + static_cast<int>(text.size()) - 1;
    EXPECT_EQ(rowText(s, 9, c.column, last), text);
    for (int col = c.column; col <= last; ++col)
      EXPECT_EQ(s.cell(9, col),
                (Cell{s.cell(9, col).ch, static_cast<std::uint8_t>(c.fg), static_cast<std::uint8_t>(c.bg), false}))
          << col;
    EXPECT_EQ(s.cell(9, c.column - 1), (Cell{' ', 14, 1, false}));
    EXPECT_EQ(s.cell(9, last + 1), (Cell{' ', 14, 1, false}));
    // No colour reset on return: the last preview colours stay current.
    EXPECT_EQ(s.textColour(), c.fg);
    EXPECT_EQ(s.backgroundColour(), c.currentBg);
    EXPECT_EQ(rowText(s, 5, 19, 62), kInstruction);
  }
}

TEST_F(ColourPickerTest, KeysStepWithWrapAround) {
  struct Case {
    const char* name;
    const ItemList* names;
    float entry;
    std::vector<std::string> keys;
    float result;
  };
  // clang-format off
  const Case cases[] = {
      {"EnterTakesEntry", &kForeground, 12, {kEnter}, 12},
      {"RightOnLastShowsFirst", &kForeground, 16, {kRight, kEnter}, 1},
      {"LeftOnFirstShowsLast", &kForeground, 1, {kLeft, kEnter}, 16},
      {"RightOnLastBackground", &kBackground, 8, {kRight, kEnter}, 1},
      {"LeftOnFirstBackground", &kBackground, 1, {kLeft, kEnter}, 8},
      {"RightRightLeft", &kForeground, 3, {kRight, kRight, kLeft, kEnter}, 4},
      {"FullCircle", &kBackground, 5, {kRight, kRight, kRight, kRight, kRight, kRight, kRight, kRight, kEnter}, 5},
      {"LetterK", &kForeground, 5, {"K", kEnter}, 4},
      {"LetterM", &kForeground, 5, {"M", kEnter}, 6},
      {"Digit4", &kForeground, 5, {"4", kEnter}, 4},
      {"Digit6", &kForeground, 5, {"6", kEnter}, 6},
      {"ExtendedDigitCodes", &kForeground, 5, {extendedKey(keys::kDigit4), extendedKey(keys::kDigit4), extendedKey(keys::kDigit6), kEnter}, 4},
      {"LowerCaseLettersDoNothing", &kForeground, 5, {"k", "m", kEnter}, 5},
      {"UpDownHomeEndDoNothing", &kForeground, 5, {kUp, kDown, kHome, kEnd, kEnter}, 5},
      {"OtherKeysDoNothing", &kForeground, 5, {"x", kF1, " ", kEnter}, 5},
      {"EscAfterSeveralSteps", &kForeground, 12, {kRight, kRight, kRight, kRight, kRight, kLeft, kEsc}, 12},
      {"EscAfterWrap", &kBackground, 8, {kRight, kRight, kEsc}, 8},
      {"ExtendedEnter", &kForeground, 5, {kRight, kExtendedEnter}, 6},
      {"ExtendedEsc", &kForeground, 5, {kRight, kExtendedEsc}, 5},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Console con(dev);
    for (const auto& k : c.keys) dev.pushKey(k);
    float selection = c.entry;
    pickColour(con, *c.names, "Foreground Colour", selection, 0);
    EXPECT_EQ(selection, c.result);
    EXPECT_EQ(dev.lastPresented.cell(5, 19).ch, 'U');  // the dialog stays on the screen
    // The candidate drawn last is the one chosen (after Esc: the last one shown before it).
    if (c.keys.back() != kEsc && c.keys.back() != kExtendedEsc) {
      const std::string& name = (*c.names)[static_cast<int>(c.result)];
      const int column = 40 - static_cast<int>(name.size()) / 2;
      EXPECT_EQ(rowText(con.screen(), 9, column, column + static_cast<int>(name.size()) - 1), name);
    }
  }
}

TEST_F(ColourPickerTest, StepsRedrawOnlyTheNewCandidate) {
  // From "High-intensity White" (columns 30-49) to "Black": the long name is blanked in its own
  // preview colours, 15 on 0.
  const Screen& s = peek({kRight}, 16);
  EXPECT_EQ(trimmedRow(s, 9), std::string(37, ' ') + "Black");
  EXPECT_EQ(s.cell(9, 30), (Cell{' ', 15, 0, false}));
  EXPECT_EQ(s.cell(9, 49), (Cell{' ', 15, 0, false}));
  EXPECT_EQ(s.cell(9, 38), (Cell{'B', 0, 7, false}));
  EXPECT_EQ(s.cell(9, 29), (Cell{' ', 14, 1, false}));
}

// Steps typed ahead are drawn once, after the last.
TEST_F(ColourPickerTest, QueuedStepsAreDrawnOnce) {
  for (int i = 0; i < 33; ++i) device.queueKey(kRight);
  const Screen& s = peek({}, 12);
  EXPECT_EQ(device.presents, 1);
  EXPECT_EQ(trimmedRow(s, 9), std::string(35, ' ') + "Light Red");  // 12 + 33 steps round 16: 13
  EXPECT_EQ(s.cell(9, 36), (Cell{'L', 12, 0, false}));
}

TEST_F(ColourPickerTest, CellAfterBlueKeepsTheSubstituteBackground) {
  // "Black" on 0 is drawn on 15 (shown 7); "Blue" is one shorter from the same column 38.
  const Screen& s = peek({kRight}, 1);
  EXPECT_EQ(rowText(s, 9, 38, 42), "Blue ");
  for (int c = 38; c <= 41; ++c) EXPECT_EQ(s.cell(9, c).fg, 1) << c;
  for (int c = 38; c <= 41; ++c) EXPECT_EQ(s.cell(9, c).bg, 0) << c;
  EXPECT_EQ(s.cell(9, 42), (Cell{' ', 0, 7, false}));
  EXPECT_EQ(s.cell(9, 43), (Cell{' ', 14, 1, false}));
  // A later, longer name covers the leftover again.
  const Screen& later = peek({kRight, kRight}, 1);  // Blue -> Green, columns 38 to 42
  EXPECT_EQ(rowText(later, 9, 38, 42), "Green");
  EXPECT_EQ(later.cell(9, 42), (Cell{'n', 2, 0, false}));
}

TEST_F(ColourPickerTest, EntrySelectionOutsideTheListDrawsABlankCandidate) {
  struct Case {
    const char* name;
    float entry;
    std::vector<std::string> keys;
    float result;
  };
  const Case cases[] = {
      {"AboveEnter", 20, {kEnter}, 1},
      {"AboveEsc", 17, {kEsc}, 1},
      {"AboveRight", 20, {kRight, kEnter}, 1},
      {"BelowEnter", 0, {kEnter}, 16},
      {"BelowEsc", -5, {kEsc}, 16},
      {"BelowLeft", -5, {kLeft, kEnter}, 16},
      {"HalfRoundsBelowTheList", 0.5f, {kEnter}, 16},
      {"Huge", 1e9f, {kEsc}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice dev;
    Console con(dev);
    con.setColours(14, 1);
    for (const auto& k : c.keys) dev.pushKey(k);
    float selection = c.entry;
    try {
      pickColour(con, kForeground, "Foreground Colour", selection, 0);
    } catch (const ScriptExhausted&) {
      ADD_FAILURE() << "the dialog did not end";
    }
    EXPECT_EQ(selection, c.result);
  }

  // The first drawing: row 9 blank, the entry colours still current.
  const Screen& s = peek({}, 20);
  EXPECT_EQ(trimmedRow(s, 9), "");
  for (int c = 1; c <= kColumns; ++c) ASSERT_EQ(s.cell(9, c), (Cell{' ', 14, 1, false})) << c;
  EXPECT_EQ(s.textColour(), 14);
  EXPECT_EQ(s.backgroundColour(), 1);
  // The first key brings the selection into range and its candidate is drawn.
  const Screen& next = peek({kRight}, 20);
  EXPECT_EQ(rowText(next, 9, 38, 42), "Black");
  EXPECT_EQ(next.cell(9, 38), (Cell{'B', 0, 7, false}));
}

TEST_F(ColourPickerTest, BackgroundOutsideTheRangeIsRefused) {
  device.pushKey(kEnter);
  float selection = 12;
  EXPECT_EQ(errorOf([&] { pickColour(console, kForeground, "Foreground Colour", selection, 16); }),
            kIllegalFunctionCall);
}

TEST_F(ColourPickerTest, TitleIsCentred) {
  const Screen& s = peek({}, 1, kBackground, 0, "Background Colour");
  EXPECT_EQ(rowText(s, 7, 32, 48), "Background Colour");
  const Screen& odd = peek({}, 1, kBackground, 0, "Hue");  // 3 characters: from 40 - 1
  EXPECT_EQ(rowText(odd, 7, 38, 42), " Hue ");
}

}  // namespace
}  // namespace telvex
