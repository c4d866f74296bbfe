// Builds the real console, sound, command and file services and runs the program.
#pragma once

namespace telvex {

// Runs telvex on the controlling terminal; returns the exit status.
int runTelvex();

}  // namespace telvex
