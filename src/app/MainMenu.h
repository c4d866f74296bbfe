// The main menu: its items with their actions, and its loop.
#pragma once

#include <span>

#include "actions/MenuActions.h"
#include "actions/Program.h"

namespace telvex {

// The main menu's items in their order, each with its action.
std::span<const MenuAction> mainMenu();

// Shows the main menu and runs the chosen items until Exit TELVARO or Esc.
void runMainMenu(Program& program);

}  // namespace telvex
