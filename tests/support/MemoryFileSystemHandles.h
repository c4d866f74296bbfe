// The handles of the in-memory file system (its directories and open files), for MemoryFileSystem.
#pragma once

#include <memory>

#include "support/MemoryFileSystem.h"

namespace telvex::memory_files {

// The directory that holds directory; the root holds itself.
std::shared_ptr<MemoryFileSystem::Entry> parentOf(const std::shared_ptr<MemoryFileSystem::Entry>& directory);
// An open directory of files on the entry directory.
std::unique_ptr<Directory> openDirectory(MemoryFileSystem& files, std::shared_ptr<MemoryFileSystem::Entry> directory);

}  // namespace telvex::memory_files
