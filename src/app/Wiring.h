// The wiring: builds the real console, sound, command and file services and runs the program on them.
#pragma once

namespace telvex {

// Runs telvex on the controlling terminal; returns the exit status.
int runTelvex();

}  // namespace telvex
