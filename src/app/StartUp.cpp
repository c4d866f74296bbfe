#include "app/StartUp.h"

#include "actions/MenuActions.h"
#include "actions/Setup.h"
#include "actions/Transfer.h"
#include "console/Console.h"
#include "dialogs/Menu.h"
#include "settings/SettingsFile.h"

namespace telvex {
namespace {

// The transfer actions end the program; Configure and Setup come back to the menu.
constexpr MenuAction kMainMenu[] = {
    {"Download File", downloadFile}, {"Download Files in TEMP.FIL", downloadListedFiles},
    {"Upload File", uploadFiles},    {"Configure", configureTransfer},
    {"Setup", runSetupMenu},         {"Exit TELVARO", nullptr},
};

}  // namespace

void fillItemLists(Program& program) {
  program.mainMenuItems = itemTexts(kMainMenu);
  program.setupMenuItems = itemTexts(setupMenu());
  program.foregroundNames = {"Black",     "Blue",          "Green",       "Cyan",
                             "Red",       "Magenta",       "Brown",       "White",
                             "Grey",      "Light Blue",    "Light Green", "Light Cyan",
                             "Light Red", "Light Magenta", "Yellow",      "High-intensity White"};
  program.backgroundNames = ItemList{};
  for (int p = 1; p <= 8; ++p) program.backgroundNames.add(program.foregroundNames[p]);
}

void startUp(Program& program) {
  fillItemLists(program);
  program.console.clearScreen();
  loadSettings(program.settings, program.files, program.utf8Locale);
  runMainMenu(program);
  program.console.clearScreen();
  program.console.endProgram();
}

void runMainMenu(Program& program) {
  for (;;) {
    showMenu(program.console, program.mainMenuItems, program.settings.foreground, program.settings.background,
             program.currentChoice);
    if (runChosen(kMainMenu, program)) return;
  }
}

}  // namespace telvex
