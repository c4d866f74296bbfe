// The one walk from a start directory to a file: every entry on the way is looked at and opened
// through the directory that holds it, and a symbolic link is followed only where it may be trusted.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "settings/FileSystem.h"

namespace telvex {

// The most symbolic links one walk follows (the kernel's own limit for one path); beyond it the
// walk fails as for a loop.
inline constexpr int kMaxSymbolicLinks = 40;

// Where a walk ended: the directory that holds the last entry, open, and that entry's name in it.
struct WalkEnd {
  std::unique_ptr<Directory> directory;
  std::string name;
  std::string shown;  // the path of the entry as walked, for the user
  std::string named;  // the path of the entry the path asked for, before its links, for the user
  FileResult found = FileResult::NotFound;  // Ok: info is what the entry is (never a link)
  FileInfo info;
  std::string refusal;  // a link on the way that is not followed, as the line for the user
};

// Walks path, relative to the current directory or absolute from the root, one entry at a time.
// Links are followed (also inside links, also in the directories on the way) only where
// linkRefusal allows it; the first that it refuses ends the walk with end.refusal set and Ok.
// The last name of path is matched without regard to case when it is not there as spelt (the exact
// spelling, else the first match in byte order); a name reached through a link is taken as spelt.
// Ok: end.directory holds the entry end.name, which is there (found Ok) or not (NotFound, where a
// new file may be made, as for a link to no file). Otherwise the walk failed on the way: NotFound
// for a directory that is not there, Failed for too many links, IsDirectory for a path that ends in
// a directory, or whatever an entry on the way gave.
FileResult walkPath(FileSystem& files, std::string_view path, WalkEnd& end);

// The entry of directory that stands for name, compared without regard to case: name itself if
// present, else the first match in byte order, else name. A directory that cannot be listed gives name.
std::string matchingName(Directory& directory, std::string_view name);

}  // namespace telvex
