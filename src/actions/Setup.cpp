/*
 * Shows the Setup menu in a loop and lets each choice work directly on program.settings, so a
 * changed colour is in use as soon as the menu is drawn again. Nothing here reaches the settings
 * file until Save Setup is chosen. Both path items share one prompt, which updates a path together
 * with its verbatim flag.
 */
#include "actions/Setup.h"

#include <string>

#include "console/Charset.h"
#include "console/Console.h"
#include "dialogs/ColourPicker.h"
#include "dialogs/LineInput.h"
#include "dialogs/Menu.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFormat.h"

namespace telvex {
namespace {

constexpr const char* kNewPathPrompt = "Enter new Path (<RET> for no change)";

// A verbatim path as the screen can show it: each character the PC set lacks as a "?".
std::string shown(const std::string& path, bool verbatim) {
  if (!verbatim) return path;
  std::string text;
  for (std::string_view rest = path; !rest.empty();) {
    const Utf8Char c = decodeUtf8(rest);
    const auto byte = c.status == Utf8Char::Status::Complete ? unicodeToCp437(c.codePoint) : std::nullopt;
    text += byte ? static_cast<char>(*byte) : '?';
    // The loop ends only if c.length is at least 1, for broken sequences too.
    rest.remove_prefix(c.length);
  }
  return text;
}

void editPath(Program& program, const char* label, std::string& path, bool& verbatim) {
  Console& console = program.console;
  console.clearScreen();
  console.moveCursor(5, 22);
  console.writeText(label);
  console.writeLine(shown(path, verbatim));
  console.moveCursor(7, 14);
  console.writeLine(kNewPathPrompt);
  console.moveCursor(8, 30);
  // The settings file cannot hold its own end mark, nor a value that no form of its lines reads back.
  const std::string typed = readLine(console, std::string_view(&kEndOfFileMark, 1), fileCanHold);
  if (typed.empty()) return;  // the previous value stays
  path = typed;
  // The flag must drop with the old text; left true, shown() would decode the typed path as UTF-8.
  verbatim = false;
}

void saveSetup(Program& program) { saveSettings(program.settings, program.files, program.utf8Locale); }

// Position gives the number: choice 5 runs saveSetup, and the null of Exit makes runChosen return
// true.
constexpr MenuAction kSetupMenu[] = {
    {"Foreground Colour", chooseForeground},
    {"Background Colour", chooseBackground},
    {"Download Path", editDownloadPath},
    {"Telvaro Path", editProgramPath},
    {"Save Setup", saveSetup},
    {"Exit", nullptr},
};

}  // namespace

std::span<const MenuAction> setupMenu() { return kSetupMenu; }

void runSetupMenu(Program& program) {
  Settings& settings = program.settings;
  for (;;) {
    showMenu(program.console, program.setupMenuItems, settings.foreground, settings.background, program.currentChoice);
    if (runChosen(kSetupMenu, program)) {
      // The Exit's number left here would also end the main menu.
      program.currentChoice = 0;
      return;
    }
  }
}

void chooseForeground(Program& program) {
  Settings& settings = program.settings;
  // Settings count colours from 0, the selection from 1: foreground 14 goes in as 15, and 15 is
  // stored as 14 again.
  float selection = settings.foreground + 1;
  pickColour(program.console, program.foregroundNames, "Foreground Colour", selection, settings.background);
  settings.foreground = selection - 1;
}

void chooseBackground(Program& program) {
  Settings& settings = program.settings;
  float selection = settings.background + 1;
  // The last argument is still the old background, which changes only after the picker returns.
  pickColour(program.console, program.backgroundNames, "Background Colour", selection, settings.background);
  settings.background = selection - 1;
}

void editDownloadPath(Program& program) {
  editPath(program, "Current Download path : ", program.settings.downloadPath, program.settings.downloadPathVerbatim);
}

// Path and flag must be a matching pair, since editPath changes both by reference.
void editProgramPath(Program& program) {
  editPath(program, "Current Telvaro path : ", program.settings.programPath, program.settings.programPathVerbatim);
}

}  // namespace telvex
