// Loading and saving the settings file TELVEX.DAT.
#pragma once

#include <string>
#include <string_view>

#include "settings/FileSystem.h"
#include "settings/Settings.h"
#include "settings/SettingsFormat.h"

namespace telvex {

inline constexpr std::string_view kSettingsFileName = "TELVEX.DAT";

// The directory entry that stands for TELVEX.DAT, names compared without regard to case: TELVEX.DAT
// itself if present, else the first match in byte order, else TELVEX.DAT.
std::string settingsFileName(FileSystem& files);

// Reads the four settings from the file. When the file cannot be opened, installs the defaults silently.
// Once it is open, a failure raises RuntimeError and leaves settings unchanged.
void loadSettings(Settings& settings, FileSystem& files);

// Replaces the file with the four settings, or creates it as TELVEX.DAT. The new content goes to a
// temporary file that is renamed over the old one, so that a failure (raised as RuntimeError) leaves the
// old file as it was.
void saveSettings(const Settings& settings, FileSystem& files);

}  // namespace telvex
