#include "app/StartUp.h"

#include "actions/MenuActions.h"
#include "actions/Setup.h"
#include "app/MainMenu.h"
#include "console/Console.h"
#include "settings/SettingsFile.h"

namespace telvex {

void fillItemLists(Program& program) {
  program.mainMenuItems = itemTexts(mainMenu());
  program.setupMenuItems = itemTexts(setupMenu());
  program.foregroundNames = {"Black",     "Blue",          "Green",       "Cyan",
                             "Red",       "Magenta",       "Brown",       "White",
                             "Grey",      "Light Blue",    "Light Green", "Light Cyan",
                             "Light Red", "Light Magenta", "Yellow",      "High-intensity White"};
  program.backgroundNames = ItemList{};
  for (int p = 1; p <= 8; ++p) program.backgroundNames.add(program.foregroundNames[p]);
}

void startUp(Program& program, FileSystem& settingsFiles) {
  fillItemLists(program);
  program.console.clearScreen();
  loadSettings(program.settings, settingsFiles, program.utf8Locale);
  runMainMenu(program);
  program.console.clearScreen();
  program.console.endProgram();
}

}  // namespace telvex
