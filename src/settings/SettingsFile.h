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

// Reads the four settings from the file. A file of another user's (see foreignSettingsFile), judged by
// its name and by what the open file itself is, is not read: ForeignSettingsFile is raised. When the
// file cannot be opened, installs the defaults silently. Once it is open, a failure raises RuntimeError
// and leaves settings unchanged. utf8Locale: the texts are read in the locale's encoding (see FieldReader).
void loadSettings(Settings& settings, FileSystem& files, bool utf8Locale = false);

// Replaces the file with the four settings, or creates it as TELVEX.DAT; a symbolic link is followed to
// the file it names. Another user's file or link is not written: "Path/File access error". The new content goes to a temporary file beside that file, renamed over it, so that
// a failure (raised as RuntimeError) leaves the old file as it was. A file with more than one name, or
// one whose directory takes no new file, is rewritten in place instead, after room for the new content
// has been made, so that a full disk leaves it as it was too.
// utf8Locale: the texts are written in the locale's encoding (see settingsText).
void saveSettings(const Settings& settings, FileSystem& files, bool utf8Locale = false);

}  // namespace telvex
