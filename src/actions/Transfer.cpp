#include "actions/Transfer.h"

#include <string>

#include "console/Console.h"
#include "dialogs/LineInput.h"
#include "services/Command.h"
#include "services/Tone.h"

namespace telvex {

namespace {

// The program's own texts, kept exactly as they are: the prompt spells "seperated", and the receive
// command has two blanks after "telvaro". Neither is a typo to fix.
constexpr const char* kFilePrompt = "Please enter files to upload seperated by spaces";
constexpr const char* kSend = "telvaro sz ";
constexpr const char* kReceive = "telvaro  rz ";  // two blanks, unlike kSend
constexpr const char* kFileList = "@temp.fil";
constexpr const char* kConfigure = "TELVTUNE";

// The prompt screen shared by Upload File and Download File; leaves the line in typedFiles.
void promptForFiles(Program& program) {
  Console& console = program.console;
  console.clearScreen();
  console.moveCursor(5, 16);
  console.writeLine(kFilePrompt);
  console.moveCursor(7, 16);
  program.typedFiles = readLine(console);
}

CommandPart programPath(const Settings& settings) {
  return {settings.programPath, CommandPart::Kind::Stored, settings.programPathVerbatim};
}

CommandPart downloadPath(const Settings& settings) {
  return {settings.downloadPath, CommandPart::Kind::Stored, settings.downloadPathVerbatim};
}

[[noreturn]] void transfer(Program& program, const CommandParts& commandLine) {
  program.commands.runCommand(commandLine);
  signalCompletion(program);
  program.console.endProgram();
}

void pause(Clock& clock, int count) { clock.sleepFor(count / 1000.0); }

}  // namespace

// The typed line stays shell syntax: names with blanks are written as the shell takes them.
void uploadFiles(Program& program) {
  promptForFiles(program);
  transfer(program, {programPath(program.settings), {kSend}, {program.typedFiles}});
}

void downloadFile(Program& program) {
  promptForFiles(program);
  transfer(program, {programPath(program.settings), {kReceive}, downloadPath(program.settings)});
}

void downloadListedFiles(Program& program) {
  transfer(program, {programPath(program.settings), {kReceive}, downloadPath(program.settings), {kFileList}});
}

void configureTransfer(Program& program) {
  program.commands.runCommand({programPath(program.settings), {kConfigure}});
}

void signalCompletion(Program& program) { signalCompletion(program.tones, program.clock); }

void signalCompletion(ToneGenerator& tones, Clock& clock) {
  for (int pass = 0; pass < 5; ++pass) {
    tones.playTone(900, 1);
    pause(clock, 50);
    tones.playTone(900, 1);
    pause(clock, 100);
  }
}

}  // namespace telvex
