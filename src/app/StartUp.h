// Start-up: the item lists, the settings, the main menu, the end.
#pragma once

#include "actions/Program.h"

namespace telvex {

// Fills the four item lists.
void fillItemLists(Program& program);

// The program: lists, clear, settings, main menu loop, clear, end. Does not return.
[[noreturn]] void startUp(Program& program);

}  // namespace telvex
