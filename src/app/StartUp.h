// Start-up and the main menu loop.
#pragma once

#include "actions/Program.h"

namespace telvex {

// Fills the four item lists.
void fillItemLists(Program& program);

// The program: lists, clear, settings, main menu loop, clear, end. Does not return.
[[noreturn]] void startUp(Program& program);

// Shows the main menu and runs the chosen items until Exit TELVARO or Esc.
void runMainMenu(Program& program);

}  // namespace telvex
