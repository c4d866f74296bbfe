#include "app/StartUp.h"

#include <gtest/gtest.h>

#include "support/ErrorOf.h"
#include "support/KeyTexts.h"
#include "support/ProgramFixture.h"
#include "support/ScreenText.h"
#include "support/SettingsSamples.h"

namespace telvex {
namespace {

using testing::errorOf;

using namespace testing::key_texts;

using testing::ProgramFixture;
using testing::trimmedRow;

class StartUpTest : public ::testing::Test {
 protected:
  // Runs the program with the scripted keys until it ends; false if it ran out of keys instead.
  bool run(std::initializer_list<std::string> keys) {
    f.device.pushKeys(keys);
    try {
      startUp(f.program);
    } catch (const ProgramEnd&) {
      return true;
    } catch (const ScriptExhausted&) {
      return false;
    }
    return false;
  }

  ProgramFixture f;
};

TEST_F(StartUpTest, ItemListsHoldTheTextsFromPosition1) {
  fillItemLists(f.program);
  const Program& p = f.program;
  ASSERT_EQ(p.mainMenuItems.count(), 6);
  ASSERT_EQ(p.setupMenuItems.count(), 6);
  ASSERT_EQ(p.foregroundNames.count(), 16);
  ASSERT_EQ(p.backgroundNames.count(), 8);
  EXPECT_EQ(p.mainMenuItems[0], "");
  EXPECT_EQ(p.mainMenuItems[2], "Download Files in TEMP.FIL");
  EXPECT_EQ(p.mainMenuItems[6], "Exit TELVARO");
  EXPECT_EQ(p.setupMenuItems[5], "Save Setup");
  EXPECT_EQ(p.foregroundNames[12], "Light Cyan");
  EXPECT_EQ(p.foregroundNames[16], "High-intensity White");
  for (int i = 1; i <= 8; ++i) EXPECT_EQ(p.backgroundNames[i], p.foregroundNames[i]);
}

TEST_F(StartUpTest, WithoutSettingsFileTheMenuUsesTheDefaults) {
  EXPECT_FALSE(run({}));
  const Screen& s = f.device.lastPresented;
  EXPECT_EQ(s.cell(1, 26), (Cell{'T', 11, 0, false}));
  EXPECT_EQ(s.cell(8, 34), (Cell{'D', 0, 3, false}));
  EXPECT_EQ(f.program.settings.downloadPath, "c:\\");
  EXPECT_EQ(f.program.settings.programPath, "c:\\pcplus\\");
  EXPECT_TRUE(f.files.names().empty());  // no file is created
}

TEST_F(StartUpTest, ExitEscAndEEndOnAClearedScreen) {
  for (auto keys : {std::vector<std::string>{kEnd, kEnter}, std::vector<std::string>{kEsc},
                    std::vector<std::string>{"e", "E"}}) {
    ProgramFixture g;
    for (const auto& k : keys) g.device.pushKey(k);
    EXPECT_THROW(startUp(g.program), ProgramEnd);
    const Screen& s = g.console.screen();
    for (int r = 1; r <= kRows; ++r) EXPECT_EQ(trimmedRow(s, r), "") << r;
    EXPECT_EQ(s.cell(12, 40), (Cell{' ', 11, 0, false}));
    EXPECT_EQ(s.row(), 1);
    EXPECT_EQ(s.column(), 1);
    EXPECT_EQ(g.device.restores, 1);
    EXPECT_TRUE(g.launcher.runs.empty());
    EXPECT_EQ(g.device.standardOutput, "");
  }
}

TEST_F(StartUpTest, ConfigureRunsTelvtuneAndShowsTheMenuAgainFromItem1) {
  EXPECT_FALSE(run({kDown, "C"}));
  // The stored directory is one word of the default interpreter's line.
  EXPECT_EQ(f.commandLines(), std::vector<std::string>{"'c:\\pcplus\\'TELVTUNE"});
  const Screen& s = f.device.lastPresented;
  EXPECT_EQ(trimmedRow(s, 1), std::string(25, ' ') + "TELVARO Gateway BY Quillmarsh");
  EXPECT_EQ(s.cell(8, 34), (Cell{'D', 0, 3, false}));  // item 1 highlighted again
  EXPECT_EQ(s.cell(14, 36), (Cell{'C', 11, 0, false}));
  EXPECT_TRUE(f.sound.starts.empty());  // no completion signal after Configure
}

// Settings found elsewhere (the user's file) are read from there; Save Setup writes the current
// directory's TELVEX.DAT and leaves that file as it was.
TEST_F(StartUpTest, SettingsReadFromAnotherPlaceAreSavedInTheCurrentDirectory) {
  const std::string user = "/home/u/.config/telvex/TELVEX.DAT";
  f.files.put(user, testing::kCustomFile);
  f.device.pushKeys({"S", "S", "E", "E"});
  EXPECT_THROW(startUp(f.program, user), ProgramEnd);
  EXPECT_EQ(f.program.settings.foreground, 14);
  EXPECT_EQ(f.program.settings.programPath, "e:\\tel\\");
  EXPECT_EQ(f.files.content("TELVEX.DAT"), testing::kCustomFile);
  EXPECT_EQ(f.files.content(user), testing::kCustomFile);
}

TEST_F(StartUpTest, SettingsFromAnotherPlaceThatCannotBeOpenedGiveTheDefaults) {
  f.files.userId = 1000;
  f.files.put("/etc/telvex/TELVEX.DAT", testing::kCustomFile, 0);
  f.program.settings = testing::kCustom;
  f.device.pushKeys({"E"});
  EXPECT_THROW(startUp(f.program, "/etc/telvex/TELVEX.DAT"), ProgramEnd);
  EXPECT_EQ(f.program.settings.foreground, 11);
  EXPECT_EQ(f.program.settings.programPath, "c:\\pcplus\\");
  EXPECT_TRUE(f.files.names().empty());
}

TEST_F(StartUpTest, HandEditedColoursReachTheMenu) {
  f.files.put("TELVEX.DAT", " 1.5 \r\n 3 \r\nc:\\\r\nc:\\pcplus\\\r\n");
  EXPECT_FALSE(run({}));
  EXPECT_EQ(f.program.settings.foreground, 1.5f);
  EXPECT_EQ(f.device.lastPresented.cell(1, 26), (Cell{'T', 2, 3, false}));  // 1.5 shows as 2
}

TEST_F(StartUpTest, PathsOfTheFileAreReadInTheUtf8Locale) {
  // é as UTF-8 (a Linux editor) and as the PC byte 130 (an older file): the same path, and
  // the command line has it in UTF-8. UTF-8 with characters the PC set lacks stays as it is.
  const std::string japanese = "/opt/\xe6\x97\xa5\xe6\x9c\xac/";
  const struct {
    std::string inFile, read;
    bool verbatim;
    std::string command;
  } cases[] = {
      {"/opt/jos\xc3\xa9/", "/opt/jos\x82/", false, "'/opt/jos\xc3\xa9/'TELVTUNE"},
      {"/opt/jos\x82/", "/opt/jos\x82/", false, "'/opt/jos\xc3\xa9/'TELVTUNE"},
      {japanese, japanese, true, "'" + japanese + "'TELVTUNE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.inFile));
    ProgramFixture g;
    g.files.put("TELVEX.DAT", " 11 \r\n 0 \r\nc:\\\r\n" + c.inFile + "\r\n");
    g.device.pushKey("C");
    EXPECT_THROW(startUp(g.program), ScriptExhausted);
    EXPECT_EQ(g.program.settings.programPath, c.read);
    EXPECT_EQ(g.program.settings.programPathVerbatim, c.verbatim);
    EXPECT_EQ(g.commandLines(), std::vector<std::string>{c.command});
  }
}

TEST_F(StartUpTest, ColourOutOfRangeStopsAtTheFirstMenu) {
  f.files.put("TELVEX.DAT", " 99 \r\n 0 \r\nc:\\\r\nc:\\pcplus\\\r\n");
  EXPECT_EQ(errorOf([&] { startUp(f.program); }), kIllegalFunctionCall);
}

TEST_F(StartUpTest, LeavingSetupReturnsToTheMainMenuWithTheNewColours) {
  // Setup, Foreground Colour, Right (Light Cyan -> Light Red), Enter, then Esc leaves the setup menu.
  EXPECT_FALSE(run({"S", kEnter, kRight, kEnter, kEsc}));
  EXPECT_EQ(f.program.settings.foreground, 12);
  EXPECT_EQ(f.program.currentChoice, 1);  // the main menu is waiting again
  const Screen& s = f.device.lastPresented;
  EXPECT_EQ(s.cell(1, 26), (Cell{'T', 12, 0, false}));
  EXPECT_EQ(s.cell(8, 34), (Cell{'D', 0, 4, false}));
  EXPECT_TRUE(f.files.names().empty());  // not saved
}

TEST_F(StartUpTest, SetupExitByLetterAndEnterDoesNotEndTheProgram) {
  EXPECT_FALSE(run({"S", "E", "S", kEnd, kEnter}));
  EXPECT_EQ(trimmedRow(f.device.lastPresented, 8), std::string(33, ' ') + "Download File");
}

}  // namespace
}  // namespace telvex
