#include "app/Wiring.h"

#include <cstdio>
#include <new>

#include "actions/Program.h"
#include "app/SettingsPlaces.h"
#include "app/StartUp.h"
#include "console/Charset.h"
#include "console/Console.h"
#include "platform/alsa/AlsaSound.h"
#include "platform/posix/ExecutablePath.h"
#include "platform/posix/PendingTemporary.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/posix/SpawnProcessLauncher.h"
#include "platform/posix/SystemClock.h"
#include "platform/terminal/TerminalDevice.h"
#include "platform/terminal/TerminalSignals.h"
#include "services/Command.h"
#include "services/Tone.h"
#include "settings/ForeignFile.h"
#include "settings/SettingsFile.h"

namespace telvex {

std::string settingsLookupLine() {
  std::string line = "Settings: TELVEX.DAT here, else in ${XDG_CONFIG_HOME:-~/.config}/telvex";
  const std::string system = systemSettingsDirectory(executablePath());
  if (!system.empty()) line += ", else in " + system + "/telvex";
  return line + ".";
}

int runTelvex() {
  // Only the character encoding comes from the locale; messages and numbers are the program's own.
  const bool utf8 = localeIsUtf8();

  // The current directory's settings, else the user's, else the system's. Another user's file ends
  // the program before the terminal is touched.
  PosixFileSystem files;
  std::string refusal;
  const std::optional<std::string> settingsFile = settingsFileToRead(
      files, [] { return fallbackSettingsFiles(processEnvironment, executablePath()); }, &refusal);
  if (!refusal.empty()) {
    std::fprintf(stderr, "%s\n", refusal.c_str());
    return 1;
  }

  // A fatal way out during a save leaves no temporary file behind.
  terminal_signals::addCleanup(pending_temporary::removeFile);
  SystemClock clock;
  std::unique_ptr<TerminalDevice> device = openConsoleDevice(utf8, clock);
  if (!device->problem().empty()) {  // a terminal this program cannot draw on, left untouched
    std::fprintf(stderr, "%s\n", device->problem().c_str());
    return 1;
  }
  Console console(*device);

  AlsaSoundSink alsa;  // opens the sound card at the first tone
  BellSoundSink bell([&device] { device->ringBell(); });  // not held back by keys waiting
  FallbackSoundSink sound(alsa, bell);
  ToneGenerator tones(sound, clock);
  console.silenceTone = [&tones] { tones.silence(); };

  SpawnProcessLauncher launcher;
  CommandRunner commands(console, launcher, utf8, processEnvironment);
  Program program(Services{console, tones, commands, clock, files});
  program.utf8Locale = utf8;

  try {
    try {
      startUp(program, settingsFile);
    } catch (const RuntimeError& error) {
      console.errorStop(error.number(), error.address());
    } catch (const std::bad_alloc&) {
      console.errorStop(kOutOfStringSpace);  // nearly every allocation here is text
    }
  } catch (const ProgramEnd&) {
  } catch (const ForeignSettingsFile& refused) {  // put there after the check above
    device->giveBack();
    std::fprintf(stderr, "%s\n", refused.what());
    return 1;
  }
  device->giveBack();
  return 0;
}

}  // namespace telvex
