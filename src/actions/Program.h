// The program's shared state: the settings, the last menu choice, the four item lists, and the
// services the procedures run on.
#pragma once

#include <string>

#include "dialogs/ItemList.h"
#include "settings/Settings.h"

namespace telvex {

class Console;
class ToneGenerator;
class CommandRunner;
class Clock;
class FileSystem;

struct Services {
  Console& console;
  ToneGenerator& tones;
  CommandRunner& commands;
  Clock& clock;
  FileSystem& files;
};

struct Program {
  explicit Program(Services services)
      : console(services.console),
        tones(services.tones),
        commands(services.commands),
        clock(services.clock),
        files(services.files) {}

  Console& console;
  ToneGenerator& tones;
  CommandRunner& commands;
  Clock& clock;
  FileSystem& files;

  // The locale's encoding is UTF-8: command lines and the texts of TELVEX.DAT are in it.
  bool utf8Locale = false;

  Settings settings;
  int currentChoice = 0;  // the item chosen in the last menu
  ItemList mainMenuItems;
  ItemList setupMenuItems;
  ItemList foregroundNames;
  ItemList backgroundNames;
  std::string typedFiles;
};

}  // namespace telvex
