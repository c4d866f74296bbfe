// The file system of the host behind the file-system seam.
#pragma once

#include <memory>
#include <string>

#include "settings/FileSystem.h"

namespace telvex {

// The file system of the host. Its directories are descriptors (O_PATH), and every entry is reached
// from one with the *at calls and O_NOFOLLOW; the current directory is the given one ("." is the
// current directory at the time of each call).
//
// Of the files: a lock is both an open-file-description lock and a flock lock. A temporary file is
// named .TELVEX-XXXXXX.tmp and recorded as pending until renamed or removed; such files of the user's
// own from unfinished saves, an hour old, are removed from the directory first.
class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(std::string directory = ".");

  FileResult openCurrent(std::unique_ptr<Directory>& directory) override;
  FileResult openRoot(std::unique_ptr<Directory>& directory) override;
  // The effective user id.
  unsigned user() override;
  std::unique_ptr<SignalHold> holdFatalSignals() override;

 private:
  std::string directory_;
};

}  // namespace telvex
