// The wiring: builds the real console, sound, command and file services and runs the program on them.
#pragma once

#include <string>

namespace telvex {

// One line that says where the settings are read from, in order, for --help.
std::string settingsLookupLine();

// Runs telvex on the controlling terminal; returns the exit status.
int runTelvex();

}  // namespace telvex
