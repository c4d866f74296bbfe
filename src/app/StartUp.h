// Start-up: the item lists, the settings, the main menu, the end.
#pragma once

#include "actions/Program.h"

namespace telvex {

// Fills the four item lists.
void fillItemLists(Program& program);

// The program: lists, clear, settings, main menu loop, clear, end. Does not return. The settings are
// read from settingsFiles (where the lookup found them; Save Setup writes to program.files).
[[noreturn]] void startUp(Program& program, FileSystem& settingsFiles);
// The same with the settings read from program.files.
[[noreturn]] inline void startUp(Program& program) { startUp(program, program.files); }

}  // namespace telvex
