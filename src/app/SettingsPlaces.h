// Where the settings come from when the current directory has no TELVEX.DAT of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "services/Command.h"
#include "settings/FileSystem.h"

namespace telvex {

// The user's settings file: $XDG_CONFIG_HOME/telvex/TELVEX.DAT where XDG_CONFIG_HOME is an absolute
// path, else $HOME/.config/telvex/TELVEX.DAT where HOME is one; empty when neither is.
std::string userSettingsFile(const EnvironmentSource& environment);

// The system's settings directory of telvex started as the program file executable (an absolute
// path): PREFIX/etc for PREFIX/bin/telvex, and ROOT/etc for a prefix ROOT/usr (so /etc for /usr).
// Empty for a program that does not stand in a directory called bin, as in a build tree.
std::string systemSettingsDirectory(std::string_view executable);

// The system's settings file in that directory, or empty.
std::string systemSettingsFile(std::string_view executable);

// The files read, in this order, when the current directory has no TELVEX.DAT: the user's, then the
// system's; those that cannot be named are left out.
std::vector<std::string> fallbackSettingsFiles(const EnvironmentSource& environment, std::string_view executable);

// The settings file that start-up reads: TELVEX.DAT of the current directory where one is there (in any
// capitalisation), else the first of fallbacks() that is there (checkSettingsFile); none where none is
// (the defaults then). fallbacks is asked only where the current directory has none. refusal, where
// given, receives why the file chosen is not to be used (empty: it may be), from the same look.
std::optional<std::string> settingsFileToRead(FileSystem& files,
                                              const std::function<std::vector<std::string>()>& fallbacks,
                                              std::string* refusal = nullptr);

}  // namespace telvex
