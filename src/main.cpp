#include <cstdio>
#include <cstring>
#include <string>

#include "app/Wiring.h"

namespace {

// The usage, around the line that tells where the settings come from.
constexpr const char kUsageHead[] =
    "Usage: telvex [--help | --version]\n"
    "\n"
    "TELVARO Gateway: a full-screen menu that sends and receives files with the transfer\n"
    "program telvaro (ZMODEM over the terminal). Colours and paths are kept in TELVEX.DAT;\n"
    "Save Setup writes it in the current directory.\n";
constexpr const char kUsageTail[] =
    "The terminal must be at least 80x24.\n"
    "\n"
    "  --help     show this help and end\n"
    "  --version  show the version and end\n"
    "\n"
    "The manual page telvex(1) tells the rest: man telvex\n";

constexpr const char kVersion[] = "telvex " TELVEX_VERSION "\n";

}  // namespace

// --help and --version are the only arguments read; they answer on standard output before
// anything touches the terminal. Every other argument is ignored.
int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      const std::string usage = kUsageHead + telvex::settingsLookupLine() + "\n" + kUsageTail;
      std::fputs(usage.c_str(), stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::fputs(kVersion, stdout);
      return 0;
    }
  }
  return telvex::runTelvex();
}
