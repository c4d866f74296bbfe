// The setup menu and its actions: the two colours, the two paths, saving the settings.
#pragma once

#include <span>

#include "actions/MenuActions.h"
#include "actions/Program.h"

namespace telvex {

// Shows the setup menu and runs the chosen items until Exit or Esc; leaves currentChoice at 0 so
// that the main menu goes on.
void runSetupMenu(Program& program);
// The setup menu's items and their actions.
std::span<const MenuAction> setupMenu();

// Text colour through the colour picker; takes effect at once, in memory only.
void chooseForeground(Program& program);
// Background colour through the colour picker; takes effect at once, in memory only.
void chooseBackground(Program& program);

// Path forms: show the current path, read a new one; an empty answer keeps the old path.
void editDownloadPath(Program& program);
void editProgramPath(Program& program);

}  // namespace telvex
