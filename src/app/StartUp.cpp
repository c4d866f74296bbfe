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
  // ItemList counts from 1, so this copies "Black" to "White"; foregroundNames must be filled
  // before it.
  for (int p = 1; p <= 8; ++p) program.backgroundNames.add(program.foregroundNames[p]);
}

void startUp(Program& program, std::optional<std::string_view> settingsFile) {
  fillItemLists(program);
  program.console.clearScreen();
  if (!settingsFile || !loadSettingsFrom(program.settings, program.files, *settingsFile, program.utf8Locale)) {
    program.settings = Settings{};  // the defaults
  }
  runMainMenu(program);
  program.console.clearScreen();
  program.console.endProgram();
}

}  // namespace telvex
