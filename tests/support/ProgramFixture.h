// A whole Program on in-memory services: scripted keys, a fake clock and sound sink, a recording
// process launcher and an in-memory file system.
#pragma once

#include <string>
#include <vector>

#include "actions/Program.h"
#include "console/Console.h"
#include "services/Command.h"
#include "services/Tone.h"
#include "support/FakeClock.h"
#include "support/FakeEnvironment.h"
#include "support/FakeProcessLauncher.h"
#include "support/FakeSoundSink.h"
#include "support/MemoryDevice.h"
#include "support/MemoryFileSystem.h"

namespace telvex::testing {

struct ProgramFixture {
  explicit ProgramFixture(std::vector<std::string> environment = {})
      : console(device),
        sound(clock),
        tones(sound, clock),
        environment(std::move(environment)),
        commands(console, launcher, true, this->environment.source()),
        program(Services{console, tones, commands, clock, files}) {
    program.utf8Locale = true;  // as the command runner
    console.hitAnyKeyPause = 0;
    console.silenceTone = [this] { tones.silence(); };
  }

  // The command lines handed to the interpreter (the text after "-c" or "/C").
  std::vector<std::string> commandLines() const {
    std::vector<std::string> lines;
    for (const auto& run : launcher.runs) lines.push_back(run.arguments.empty() ? "" : run.arguments.back());
    return lines;
  }

  MemoryDevice device;
  Console console;
  FakeClock clock;
  FakeSoundSink sound;
  ToneGenerator tones;
  FakeEnvironment environment;
  FakeProcessLauncher launcher;
  CommandRunner commands;
  MemoryFileSystem files;
  Program program;
};

}  // namespace telvex::testing
