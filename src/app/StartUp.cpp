#include "app/StartUp.h"

#include "actions/Setup.h"
#include "actions/Transfer.h"
#include "console/Console.h"
#include "dialogs/Menu.h"
#include "settings/SettingsFile.h"

namespace telvex {

void fillItemLists(Program& program) {
  program.mainMenuItems = {"Download File", "Download Files in TEMP.FIL", "Upload File", "Configure", "Setup",
                           "Exit TELVARO"};
  program.setupMenuItems = {"Foreground Colour", "Background Colour", "Download Path",
                            "Telvaro Path",      "Save Setup",        "Exit"};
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
    // One test after another: an action that returns leaves currentChoice for the tests after it.
    if (program.currentChoice == 1) downloadFile(program);
    if (program.currentChoice == 2) downloadListedFiles(program);
    if (program.currentChoice == 3) uploadFiles(program);
    if (program.currentChoice == 4) configureTransfer(program);
    if (program.currentChoice == 5) runSetupMenu(program);
    if (program.currentChoice == 6) return;
  }
}

}  // namespace telvex
