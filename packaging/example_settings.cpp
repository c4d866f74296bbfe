// Writes a TELVEX.DAT through the same code as Save Setup: the default colours, the current directory
// to receive into and the given transfer program directory. The install writes the system's settings
// with it, scripts/run.sh the settings of its own start.
#include <cstdio>

#include "platform/posix/PosixFileSystem.h"
#include "rules/Errors.h"
#include "settings/Settings.h"
#include "settings/SettingsFile.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s OUTPUT-DIRECTORY TELVARO-DIRECTORY\n", argv[0]);
    return 2;
  }
  telvex::Settings settings;
  settings.downloadPath = "./";
  settings.programPath = argv[2];
  telvex::PosixFileSystem files(argv[1]);
  try {
    telvex::saveSettings(settings, files);
  } catch (const telvex::RuntimeError& error) {
    std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.what());
    return 1;
  }
  return 0;
}
