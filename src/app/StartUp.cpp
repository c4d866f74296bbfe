#include "app/StartUp.h"

#include "console/Console.h"
#include "dialogs/Menu.h"

namespace telvex {

void fillItemLists(Program& program) {
  program.mainMenuItems = {"Download File", "Download Files in TEMP.FIL", "Upload File", "Configure", "Setup",
                           "Exit TELVARO"};
  program.setupMenuItems = {"Foreground Colour", "Background Colour", "Download Path", "Telvaro Path",
                            "Save Setup", "Exit"};
  program.foregroundNames = {"Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Brown", "White", "Grey",
                             "Light Blue", "Light Green", "Light Cyan", "Light Red", "Light Magenta", "Yellow",
                             "High-intensity White"};
  program.backgroundNames = ItemList{};
  for (int p = 1; p <= 8; ++p) program.backgroundNames.add(program.foregroundNames[p]);
}

void startUp(Program& program) {
  fillItemLists(program);
  program.console.clearScreen();
  runMainMenu(program);
  program.console.clearScreen();
  program.console.endProgram();
}

void runMainMenu(Program& program) {
  for (;;) {
    showMenu(program.console, program.mainMenuItems, program.settings.foreground, program.settings.background,
             program.currentChoice);
    if (program.currentChoice == 6) return;
  }
}

}  // namespace telvex
