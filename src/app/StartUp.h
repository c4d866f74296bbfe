// Start-up: the item lists, the settings, the main menu, the end.
#pragma once

#include <optional>
#include <string_view>

#include "actions/Program.h"
#include "settings/SettingsFile.h"

namespace telvex {

// Fills the four item lists.
void fillItemLists(Program& program);

// The program: lists, clear, settings, main menu loop, clear, end. Does not return. The settings are
// read from the file at settingsFile, the defaults where it cannot be opened or where there is none;
// Save Setup writes TELVEX.DAT of the current directory whichever it was.
[[noreturn]] void startUp(Program& program, std::optional<std::string_view> settingsFile = kSettingsFileName);

}  // namespace telvex
