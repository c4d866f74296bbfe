// Loading and saving the settings file TELVEX.DAT.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "settings/FileSystem.h"
#include "settings/Settings.h"
#include "settings/SettingsFormat.h"

namespace telvex {

inline constexpr std::string_view kSettingsFileName = "TELVEX.DAT";

// The largest settings file that is read: above the longest one a save writes (two number lines and
// two texts that fill the string space, between quotes), with room for blanks added by hand. A
// larger file is "Input past end of file" at once, unread.
inline constexpr std::uint64_t kMaxSettingsFileSize = 80 * 1024;
static_assert(kMaxSettingsFileSize > 2 * (16 + 2) + 2 * (kStringSpace + 2 + 2));

// What stands at the settings path, judged before anything is read. path is walked as walkPath
// does (its last name matched without regard to case), relative to the current directory or absolute.
struct SettingsFileCheck {
  // Something is there: a file, a refused link, a directory, or a way that cannot be walked (access
  // denied, a loop). Only a name that is missing, or a directory on the way that is, is nothing.
  bool there = false;
  // Why it is not to be used, as one line for the user that names the file and what to do; empty
  // when it may be, or when nothing is there. Refused are a symbolic link on the way, at any step,
  // that linkRefusal does not follow, and a file that fileRefusal does not use. A path that cannot
  // be walked is left to the open.
  std::string refusal;
};
SettingsFileCheck checkSettingsFile(FileSystem& files, std::string_view path = kSettingsFileName);

// checkSettingsFile's refusal alone.
std::string foreignSettingsFile(FileSystem& files, std::string_view path = kSettingsFileName);

// Reads the four settings from the file at path (walked as above) and gives true; false, with
// settings unchanged and nothing shown, when the file cannot be opened (there is none, access is
// denied, the walk fails). A file or a link on the way that is refused (foreignSettingsFile), judged
// on the way, by the entry and by the open file itself, is not read: ForeignSettingsFile is raised.
// Once it is open, a failure raises RuntimeError and leaves settings unchanged; a file larger than
// kMaxSettingsFileSize is "Input past end of file". utf8Locale: the texts are read in the locale's
// encoding (see FieldReader).
bool loadSettingsFrom(Settings& settings, FileSystem& files, std::string_view path, bool utf8Locale = false);

// loadSettingsFrom TELVEX.DAT in the current directory; when it cannot be opened, the defaults.
void loadSettings(Settings& settings, FileSystem& files, bool utf8Locale = false);

// Replaces the file at path (walked as above) with the four settings, or creates it; a symbolic link
// is followed to the file it names, which is written in the directory that holds it. A refused file
// or link is not written: "Path/File access error". The new content goes to a temporary file beside
// that file, renamed over it, so that a failure (raised as RuntimeError) leaves the old file as it
// was. A file with more than one name, or one whose directory takes no new file, is rewritten in
// place instead, after room for the new content has been made, so that a full disk leaves it as it
// was too. The file and its directory are written through the handles the walk opened: an entry
// swapped meanwhile is at most replaced itself, never followed.
// utf8Locale: the texts are written in the locale's encoding (see settingsText).
void saveSettingsTo(const Settings& settings, FileSystem& files, std::string_view path, bool utf8Locale = false);

// saveSettingsTo TELVEX.DAT in the current directory; a new file is called TELVEX.DAT.
void saveSettings(const Settings& settings, FileSystem& files, bool utf8Locale = false);

}  // namespace telvex
