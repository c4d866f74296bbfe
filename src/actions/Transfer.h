// The transfer and configuration items of the main menu, and the completion signal.
#pragma once

#include "actions/Program.h"

namespace telvex {

// Prompts for files, sends them, signals and ends the program.
[[noreturn]] void uploadFiles(Program& program);
// Prompts (the line is read but not used), receives into the download directory, signals, ends.
[[noreturn]] void downloadFile(Program& program);
// Receives the files listed in temp.fil, signals and ends; draws nothing.
[[noreturn]] void downloadListedFiles(Program& program);
// Runs the transfer program's configuration command and returns.
void configureTransfer(Program& program);

// Five passes of tone, pause of 50, tone, pause of 100: 900 Hz tones of one tick; a pause of
// N lasts N milliseconds.
void signalCompletion(Program& program);
void signalCompletion(ToneGenerator& tones, Clock& clock);

}  // namespace telvex
