// A settings file that someone else may have put in the directory: neither read nor written over.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "settings/FileSystem.h"

namespace telvex {

// Why TELVEX.DAT is not to be used, as one line for the user that names the file and what to do;
// empty when it may be used, or when there is none. Refused are a symbolic link on the way to the
// file that belongs to anyone but the user or root (it is not followed), and a file that belongs to
// anyone but the user or root, or that others than its owner and its group may write. A name that
// cannot be looked at is left to the open, as before.
std::string foreignSettingsFile(FileSystem& files);
// The same for the directory entry name that stands for TELVEX.DAT.
std::string foreignSettingsFile(FileSystem& files, std::string_view name);
// The same for a file opened by the entry name, opened being what the open file itself is: after what
// the name shows, the open file is judged as well, under the name that leads to it. Someone who swaps
// the entry once it is open cannot get their file read for the user's own.
std::string foreignSettingsFile(FileSystem& files, std::string_view name, const FileInfo& opened);

// What loadSettings raises for such a file; what() is the line.
class ForeignSettingsFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace telvex
