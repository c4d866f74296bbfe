// The program's shared state: the settings, the last menu choice, the four item lists, and the
// services the procedures run on.
#pragma once

#include <string>
#include <vector>

#include "app/Settings.h"

namespace telvex {

class Console;
class ToneGenerator;
class CommandRunner;
class Clock;
class FileSystem;

// Texts numbered 1 to count; position 0 exists, holds the empty text and is never shown.
class ItemList {
 public:
  ItemList() : texts_(1) {}
  ItemList(std::initializer_list<std::string> texts) : texts_(1) { texts_.insert(texts_.end(), texts); }
  int count() const { return static_cast<int>(texts_.size()) - 1; }
  const std::string& operator[](int position) const { return texts_.at(static_cast<std::size_t>(position)); }
  void add(std::string text) { texts_.push_back(std::move(text)); }

 private:
  std::vector<std::string> texts_;
};

struct Services {
  Console& console;
  ToneGenerator& tones;
  CommandRunner& commands;
  Clock& clock;
  FileSystem& files;
};

struct Program {
  explicit Program(Services services) : console(services.console), tones(services.tones),
      commands(services.commands), clock(services.clock), files(services.files) {}

  Console& console;
  ToneGenerator& tones;
  CommandRunner& commands;
  Clock& clock;
  FileSystem& files;

  Settings settings;
  float currentChoice = 0;
  ItemList mainMenuItems;
  ItemList setupMenuItems;
  ItemList foregroundNames;
  ItemList backgroundNames;
  std::string typedFiles;
};

}  // namespace telvex
