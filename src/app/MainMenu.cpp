#include "app/MainMenu.h"

#include "actions/Setup.h"
#include "actions/Transfer.h"
#include "dialogs/Menu.h"

namespace telvex {
namespace {

// The transfer actions end the program; Configure and Setup come back to the menu.
constexpr MenuAction kMainMenu[] = {
    {"Download File", downloadFile}, {"Download Files in TEMP.FIL", downloadListedFiles},
    {"Upload File", uploadFiles},    {"Configure", configureTransfer},
    {"Setup", runSetupMenu},         {"Exit TELVARO", nullptr},
};

}  // namespace

std::span<const MenuAction> mainMenu() { return kMainMenu; }

void runMainMenu(Program& program) {
  for (;;) {
    showMenu(program.console, program.mainMenuItems, program.settings.foreground, program.settings.background,
             program.currentChoice);
    if (runChosen(kMainMenu, program)) return;
  }
}

}  // namespace telvex
