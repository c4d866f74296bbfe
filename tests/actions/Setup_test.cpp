/*
 * Runs the setup actions on an in-memory program with scripted keys and checks the screen, the
 * settings and the settings file. An action that waits for a key after the script is used up
 * throws ScriptExhausted, so a script cut short on purpose leaves the screen of that wait in
 * lastPresented for inspection. Tests that follow one story use the shared fixture f, while table
 * cases build a new fixture g so that no keys, settings or files pass from one case to the next. A
 * choice changes the settings in memory; the file is expected only after Save Setup.
 */
#include "actions/Setup.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/MainMenu.h"
#include "app/StartUp.h"
#include "support/KeyTexts.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFormat.h"
#include "support/ProgramFixture.h"
#include "support/ScreenText.h"

namespace telvex {
namespace {

using namespace testing::key_texts;

using testing::ProgramFixture;
using testing::rowText;
using testing::trimmedRow;


// The helpers work on f alone; a test that makes its own ProgramFixture has to push keys and catch
// the end of the script itself.
class SetupTest : public ::testing::Test {
 protected:
  // The tests call the actions directly instead of going through startUp, so the menu texts and
  // colour names have to be filled in here. The path forms are also tested on fixtures without the
  // lists.
  SetupTest() { fillItemLists(f.program); }

  Settings& settings() { return f.program.settings; }

  // A script item: an extended key, or characters typed one key each.
  void push(const std::vector<std::string>& keys) {
    for (const auto& k : keys) {
      // An extended key is two characters with a zero byte first and has to arrive as one key.
      // Other strings, such as "x:\\", are split into a key for each character.
      if (k.size() == 2 && k[0] == '\0') f.device.pushKey(k);
      else f.device.pushText(k);
    }
  }

  // Runs the action on the keys; false if the script ran out first.
  bool run(void (*action)(Program&), const std::vector<std::string>& keys) {
    // Keys are added to the device's script before the action starts, so a test can continue on
    // the same program by pushing more keys and calling an action again.
    push(keys);
    try {
      action(f.program);
    } catch (const ScriptExhausted&) {
      // The settings and files changed before the script ran out stay in f and can be checked.
      // Another exception is not caught here and fails the test.
      return false;
    }
    return true;
  }

  // Runs until the script ends inside a key wait; the screen shown at that wait.
  const Screen& peek(void (*action)(Program&), const std::vector<std::string>& keys) {
    // The check is EXPECT and not ASSERT because a fatal assertion cannot stand in a function that
    // returns a value. An action that returns instead of waiting is thus reported, and the test
    // goes on.
    EXPECT_FALSE(run(action, keys));
    // This is a reference to the device's own screen, so checks on it belong before the next run
    // on f, which may present another one.
    return f.device.lastPresented;
  }

  static std::vector<std::string> times(int n, const std::string& key) { return std::vector<std::string>(n, key); }
  // The first list is taken by value, so it can be extended without touching the caller's.
  static std::vector<std::string> join(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  ProgramFixture f;
};

TEST_F(SetupTest, ColourActionsStoreTheChosenColour) {
  struct Case {
    const char* name;
    void (*action)(Program&);
    // Colours before the action; the picker starts on the one it is to change, so the number of
    // arrow keys is counted from there.
    float foreground, background;
    std::vector<std::string> keys;
    float newForeground, newBackground;
  };
  // Colour n is the name at list position n + 1. From 0, eleven steps right give 11, and one step
  // left wraps to 15 among the sixteen foreground names but to 7 among the eight background names.
  // From 11, eight steps left give 3, which is accepted although the background is 3 too. The Esc
  // cases move off the old colour first, so keeping it shows that the moves were dropped.
  const Case cases[] = {
      {"EnterOnLightCyan", chooseForeground, 0, 0, join(times(11, kRight), {kEnter}), 11, 0},
      {"EnterOnBlack", chooseForeground, 11, 0, join(times(11, kLeft), {kEnter}), 0, 0},
      {"ForegroundWrapsToHighIntensityWhite", chooseForeground, 0, 0, {kLeft, kEnter}, 15, 0},
      {"ForegroundEscKeepsColour", chooseForeground, 11, 0, {kRight, kRight, kLeft, kEsc}, 11, 0},
      {"ForegroundEqualToBackgroundAccepted", chooseForeground, 11, 3, join(times(8, kLeft), {kEnter}), 3, 3},
      {"EnterOnWhiteInBackgroundPicker", chooseBackground, 11, 0, join(times(7, kRight), {kEnter}), 11, 7},
      {"BackgroundWrapsWithinEightNames", chooseBackground, 11, 0, {kLeft, kEnter}, 11, 7},
      {"BackgroundRightOnWhiteGivesBlack", chooseBackground, 11, 7, {kRight, kEnter}, 11, 0},
      {"BackgroundEscKeepsColour", chooseBackground, 11, 1, {kRight, kRight, kEsc}, 11, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFixture g;
    fillItemLists(g.program);
    g.program.settings.foreground = c.foreground;
    g.program.settings.background = c.background;
    for (const auto& k : c.keys) g.device.pushKey(k);
    c.action(g.program);
    EXPECT_EQ(g.program.settings.foreground, c.newForeground);
    // The colour that the action does not choose is compared as well, so a picker that stored into
    // the wrong setting would fail.
    EXPECT_EQ(g.program.settings.background, c.newBackground);
    EXPECT_TRUE(g.files.names().empty());  // in memory only
  }
}

TEST_F(SetupTest, ColourPickersShowTheirListTitleAndBackground) {
  settings().foreground = 11;
  settings().background = 3;
  const Screen& fg = peek(chooseForeground, {});
  EXPECT_EQ(rowText(fg, 7, 32, 48), "Foreground Colour");
  // Names are centred, so the columns depend on the length: ten characters stand at 35 to 44,
  // "Cyan" at 38 to 41 and "Red" at 39 to 41.
  EXPECT_EQ(rowText(fg, 9, 35, 44), "Light Cyan");
  EXPECT_EQ(fg.cell(9, 35), (Cell{'L', 11, 3, false}));
  EXPECT_EQ(fg.cell(5, 19), (Cell{'U', 7, 0, false}));  // colours left by whatever came before

  ProgramFixture g;
  fillItemLists(g.program);
  g.program.settings.background = 3;
  EXPECT_THROW(chooseBackground(g.program), ScriptExhausted);
  const Screen& bg = g.device.lastPresented;
  EXPECT_EQ(rowText(bg, 7, 32, 48), "Background Colour");
  // Cyan, colour 3, on background 3 would vanish: drawn on 0.
  EXPECT_EQ(rowText(bg, 9, 38, 41), "Cyan");
  EXPECT_EQ(bg.cell(9, 38), (Cell{'C', 3, 0, false}));
  // The next candidate stands on the screen background 3.
  g.device.pushKey(kRight);
  // The run that was cut short is not resumed: the picker starts again from background 3, and one
  // step right makes 4, Red, the candidate.
  g.program.settings.background = 3;
  EXPECT_THROW(chooseBackground(g.program), ScriptExhausted);
  EXPECT_EQ(rowText(g.device.lastPresented, 9, 39, 41), "Red");
  EXPECT_EQ(g.device.lastPresented.cell(9, 39), (Cell{'R', 4, 3, false}));
}

TEST_F(SetupTest, PathFormLayout) {
  // The lengths lie on both sides of the right edge. The label starts in column 22; "Current
  // Download path : " has 24 characters, so 21 + 24 + 35 = 80 fits and 36 does not. The other
  // label is one shorter, which moves its limit to 36. A path that is too long goes whole to row
  // 6, from column 1.
  const std::string p35(35, 'a'), p36(36, 'b'), p37(37, 'c');
  struct Case {
    const char* name;
    void (*action)(Program&);
    std::string downloadPath, programPath;
    std::string row5, row6;  // trimmed
  };
  const Case cases[] = {
      {"DownloadDefaults", editDownloadPath, "c:\\", "c:\\pcplus\\",
       std::string(21, ' ') + "Current Download path : c:\\", ""},
      {"TelvaroDefaults", editProgramPath, "c:\\", "c:\\pcplus\\",
       std::string(21, ' ') + "Current Telvaro path : c:\\pcplus\\", ""},
      {"DownloadFitsToColumn80", editDownloadPath, p35, "", std::string(21, ' ') + "Current Download path : " + p35,
       ""},
      {"DownloadTooLong", editDownloadPath, p36, "", std::string(21, ' ') + "Current Download path :", p36},
      {"TelvaroFitsToColumn80", editProgramPath, "", p36, std::string(21, ' ') + "Current Telvaro path : " + p36, ""},
      {"TelvaroTooLong", editProgramPath, "", p37, std::string(21, ' ') + "Current Telvaro path :", p37},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFixture g;
    g.program.settings.downloadPath = c.downloadPath;
    g.program.settings.programPath = c.programPath;
    // These differ from the default settings, 11 on 0, so the colour checks below show that the
    // form takes the console's current colours and not the stored ones.
    g.console.setColours(14, 1);
    EXPECT_THROW(c.action(g.program), ScriptExhausted);
    const Screen& s = g.device.lastPresented;
    EXPECT_EQ(trimmedRow(s, 5), c.row5);
    EXPECT_EQ(trimmedRow(s, 6), c.row6);
    EXPECT_EQ(trimmedRow(s, 7), std::string(13, ' ') + "Enter new Path (<RET> for no change)");
    // Read by columns because trimmedRow drops the blanks after the question mark; the mark and
    // one blank fill 30 and 31, which puts the cursor in 32.
    EXPECT_EQ(rowText(s, 8, 30, 32), "?  ");
    EXPECT_EQ(trimmedRow(s, 8), std::string(29, ' ') + "?");
    EXPECT_EQ(s.row(), 8);
    EXPECT_EQ(s.column(), 32);  // typing starts here
    EXPECT_TRUE(s.cursorVisible());
    // Cleared in the current colours; everything drawn in them.
    EXPECT_EQ(s.cell(1, 1), (Cell{' ', 14, 1, false}));
    EXPECT_EQ(s.cell(5, 22), (Cell{'C', 14, 1, false}));
    EXPECT_EQ(s.cell(7, 14), (Cell{'E', 14, 1, false}));
    // Row 6 is left out because a long path may stand there; it has its own check above.
    for (int r : {1, 2, 3, 4, 9, 10, 24, 25}) EXPECT_EQ(trimmedRow(s, r), "") << r;
  }
}

TEST_F(SetupTest, PathAnswers) {
  struct Case {
    const char* name;
    void (*action)(Program&);
    std::vector<std::string> keys;
    std::string downloadPath, programPath;
    // One bell is expected for each refused Ctrl+Z, and none for the other keys.
    int bells = 0;
  };
  // Answers that are empty after the line input has dropped leading blanks keep the old path. In
  // the first Ctrl+Z case the "b" is a separate string because it is a hex digit and would
  // otherwise become part of the \x1a escape.
  const Case cases[] = {
      {"EnterAloneKeepsDownloadPath", editDownloadPath, {kEnter}, "c:\\", "c:\\pcplus\\"},
      {"EnterAloneKeepsTelvaroPath", editProgramPath, {kEnter}, "c:\\", "c:\\pcplus\\"},
      {"BlanksAloneKeepThePath", editDownloadPath, {"   ", kEnter}, "c:\\", "c:\\pcplus\\"},
      {"NewDownloadPathTakenAsTyped", editDownloadPath, {"D:\\Files", kEnter}, "D:\\Files", "c:\\pcplus\\"},
      {"NewTelvaroPath", editProgramPath, {"e:\\telvaro\\", kEnter}, "c:\\", "e:\\telvaro\\"},
      {"LeadingBlanksSkippedByTheLineInput", editProgramPath, {"  x:\\", kEnter}, "c:\\", "x:\\"},
      // The settings file ends at a Ctrl+Z, so a path cannot hold one.
      {"CtrlZRefusedInDownloadPath", editDownloadPath, {"d:\\a", "\x1a", "b", kEnter}, "d:\\ab", "c:\\pcplus\\", 1},
      {"CtrlZRefusedInTelvaroPath", editProgramPath, {"\x1a\x1a", "e:\\", kEnter}, "c:\\", "e:\\", 2},
      {"CtrlZAloneKeepsThePath", editProgramPath, {"\x1a", kEnter}, "c:\\", "c:\\pcplus\\", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramFixture g;
    for (const auto& k : c.keys) g.device.pushText(k);
    c.action(g.program);
    EXPECT_EQ(g.program.settings.downloadPath, c.downloadPath);
    EXPECT_EQ(g.program.settings.programPath, c.programPath);
    EXPECT_EQ(g.device.bells, c.bells);
    EXPECT_TRUE(g.files.names().empty());
  }
}

// A path kept in the file's own UTF-8 shows the characters that the PC set lacks as "?"; Enter keeps
// it as it was, and a typed path is PC bytes again.
TEST_F(SetupTest, APathKeptInUtf8IsShownInPcCharactersAndKeptOnEnter) {
  const std::string kept = "/srv/\xe6\x97\xa5\xe6\x9c\xac-\xc3\xa9/";  // two CJK characters and an e acute
  for (const std::string typed : {"", "d:\\new\\"}) {
    SCOPED_TRACE(typed);
    ProgramFixture g;
    g.program.settings.downloadPath = kept;
    // The flag says that the bytes are the file's UTF-8 and not PC characters; path and flag have
    // to be set together.
    g.program.settings.downloadPathVerbatim = true;
    EXPECT_THROW(editDownloadPath(g.program), ScriptExhausted);
    // The accented e exists in the PC set as byte 0x82 and is shown, while each CJK character
    // becomes one question mark. The literal is split because two question marks followed by "-"
    // form a trigraph in older language standards.
    EXPECT_EQ(trimmedRow(g.device.lastPresented, 5), std::string(21, ' ') + "Current Download path : /srv/?" "?-\x82/");
    g.device.pushText(typed + kEnter);
    editDownloadPath(g.program);
    EXPECT_EQ(g.program.settings.downloadPath, typed.empty() ? kept : typed);
    // Enter alone has to keep the flag with the path. A typed path has to clear it, or its PC
    // bytes would be taken for UTF-8.
    EXPECT_EQ(g.program.settings.downloadPathVerbatim, typed.empty());
  }
}

TEST_F(SetupTest, LeavingTheSetupMenuSetsChoiceZero) {
  for (const auto& keys : {std::vector<std::string>{kEsc}, std::vector<std::string>{"E"},
                           std::vector<std::string>{kEnd, kEnter}, std::vector<std::string>{kDown, kEsc}}) {
    ProgramFixture g;
    fillItemLists(g.program);
    for (const auto& k : keys) g.device.pushKey(k);
    // A value other than 0 beforehand, so that the 0 below can only come from leaving the menu.
    g.program.currentChoice = 5;
    runSetupMenu(g.program);
    EXPECT_EQ(g.program.currentChoice, 0);
    EXPECT_TRUE(g.files.names().empty());  // leaving does not save
  }
}

TEST_F(SetupTest, SetupMenuLayout) {
  settings().foreground = 14;
  settings().background = 1;
  const Screen& s = peek(runSetupMenu, {});
  EXPECT_EQ(rowText(s, 1, 26, 54), "TELVARO Gateway BY Quillmarsh");
  struct Row {
    int row, column;
    const char* text;
  };
  for (Row r : {Row{8, 32, "Foreground Colour"}, Row{10, 32, "Background Colour"}, Row{12, 34, "Download Path"},
                Row{14, 34, "Telvaro Path"}, Row{16, 35, "Save Setup"}, Row{18, 38, "Exit"}}) {
    const std::string text = r.text;
    // One column more is read on each side, so the text must stand exactly there with blanks
    // around it: "Exit" at 38 is read from 37 to 42.
    EXPECT_EQ(rowText(s, r.row, r.column - 1, r.column + static_cast<int>(text.size())), " " + text + " ") << text;
  }
  EXPECT_EQ(s.cell(8, 32), (Cell{'F', 1, 6, false}));  // highlight: 1 on 14 (shown 6)
  EXPECT_EQ(s.cell(10, 32), (Cell{'B', 14, 1, false}));
}

TEST_F(SetupTest, SaveSetupWritesTheCurrentValuesAndComesBackOnItem1) {
  settings().foreground = 14;
  settings().background = 1;
  settings().downloadPath = "d:\\in\\";
  settings().programPath = "e:\\telvaro\\";
  // Four steps down from item 1 reach item 5, Save Setup. The script ends after Enter, so the
  // screen is the one shown when the menu waits again.
  const Screen& s = peek(runSetupMenu, {kDown, kDown, kDown, kDown, kEnter});
  ASSERT_TRUE(f.files.has("TELVEX.DAT"));
  EXPECT_EQ(f.files.content("TELVEX.DAT"), settingsText(settings()));
  Settings loaded;
  // Set to a value that was not saved, so that 14 has to come from the file.
  loaded.foreground = 0;
  loadSettings(loaded, f.files);
  EXPECT_EQ(loaded.foreground, 14);
  EXPECT_EQ(loaded.background, 1);
  EXPECT_EQ(loaded.downloadPath, "d:\\in\\");
  EXPECT_EQ(loaded.programPath, "e:\\telvaro\\");
  // No message: the setup menu again, item 1 highlighted, item 5 back to normal.
  EXPECT_EQ(s.cell(8, 32), (Cell{'F', 1, 6, false}));
  EXPECT_EQ(s.cell(16, 35), (Cell{'S', 14, 1, false}));
  for (int r : {3, 4, 5, 6, 7, 9, 19, 20, 21, 22, 23, 24, 25}) EXPECT_EQ(trimmedRow(s, r), "") << r;
}

TEST_F(SetupTest, TypedPathIsSavedInTheLocaleEncodingAndReadBack) {
  // "D", the path with é (the PC byte 130 the key decoder gives for it), Enter; "S" saves.
  peek(runSetupMenu, {"D", "/srv/caf\x82/", kEnter, "S"});
  // The bytes are written out instead of taken from settingsText, so an error in the encoding
  // cannot cancel itself out. PC byte 0x82 has become the two bytes C3 A9; the colours and the
  // other path are the defaults.
  EXPECT_EQ(f.files.content("TELVEX.DAT"), " 11 \r\n 0 \r\n/srv/caf\xc3\xa9/\r\nc:\\pcplus\\\r\n");
  Settings loaded;
  // With true the file is read as in a UTF-8 locale, which turns C3 A9 back into the single PC
  // byte.
  loadSettings(loaded, f.files, true);
  EXPECT_EQ(loaded.downloadPath, "/srv/caf\x82/");
}

TEST_F(SetupTest, ChangesTakeEffectAtOnceAndReachTheFileOnlyBySave) {
  // Foreground: one step right from Light Cyan to Light Red (12); background via its picker to Blue.
  const Screen& s = peek(runSetupMenu, {"F", kRight, kEnter, "B", kRight, kEnter, "D", "x:\\", kEnter});
  EXPECT_EQ(settings().foreground, 12);
  EXPECT_EQ(settings().background, 1);
  EXPECT_EQ(settings().downloadPath, "x:\\");
  EXPECT_TRUE(f.files.names().empty());
  // The menu after the actions is drawn in the new colours.
  EXPECT_EQ(s.cell(1, 26), (Cell{'T', 12, 1, false}));
  EXPECT_EQ(s.cell(8, 32), (Cell{'F', 1, 4, false}));  // 1 on 12, shown 4

  // The first run ended inside a key wait, but its changes are still in f.program. The menu is
  // entered anew, saves them, and this time returns because Esc leaves it.
  push({"S", kEsc});
  runSetupMenu(f.program);
  EXPECT_EQ(f.program.currentChoice, 0);
  EXPECT_EQ(f.files.content("TELVEX.DAT"), settingsText(settings()));
}

TEST_F(SetupTest, MainMenuGoesOnAfterTheSetupMenu) {
  // "S" opens Setup from the main menu; each way out of it shows the main menu again instead of ending.
  for (const auto& out :
       {std::vector<std::string>{kEsc}, std::vector<std::string>{"E"}, std::vector<std::string>{kEnd, kEnter}}) {
    ProgramFixture g;
    fillItemLists(g.program);
    g.device.pushKey("S");
    for (const auto& k : out) g.device.pushKey(k);
    // ScriptExhausted means that the main menu was waiting for another key. Had the 0 left by the
    // setup menu ended the program, ProgramEnd would come instead.
    EXPECT_THROW(runMainMenu(g.program), ScriptExhausted);
    const Screen& s = g.device.lastPresented;
    EXPECT_EQ(rowText(s, 8, 34, 46), "Download File");
    // The highlight is 0 on the default foreground 11, shown as 3, so item 1 is selected again.
    EXPECT_EQ(s.cell(8, 34), (Cell{'D', 0, 3, false}));
    EXPECT_EQ(g.program.currentChoice, 1);
  }
}

}  // namespace
}  // namespace telvex
