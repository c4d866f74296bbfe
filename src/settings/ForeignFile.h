// Whose links and files the program trusts on the way to its settings file, and the line that tells
// the user why one is not used.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "settings/FileSystem.h"

namespace telvex {

// Why the symbolic link shown (whose own FileInfo is link, in the directory described by holder) is
// not followed, as one line for the user; empty when it may be. A link is followed only when it
// belongs to the user or root, and, in a directory that every user may write and that has the sticky
// bit (/tmp), only when it also belongs to the user or to the directory's owner: there anyone could
// have put it, as the kernel's fs.protected_symlinks has it.
std::string linkRefusal(unsigned user, std::string_view shown, const FileInfo& link, const FileInfo& holder);

// Why the file shown (reached from the entry named, which is shown when it differs) is not used, as
// one line for the user; empty when it may be. Refused is a file that belongs to anyone but the user
// or root, or that others than its owner and its group may write.
std::string fileRefusal(unsigned user, std::string_view shown, std::string_view named, const FileInfo& file);

// What loading raises for such a file or link; what() is the line.
class ForeignSettingsFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace telvex
