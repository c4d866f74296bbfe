// An in-memory file system for tests: a tree of directories from a root, with permissions, hard and
// symbolic links, locks, a disk size and injected failures. The program's current directory is
// /work; names given to the setting-up and looking calls are paths from there (or absolute), and
// those calls follow symbolic links on the way as the kernel would, without the program's rules.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "settings/FileSystem.h"

namespace telvex {

class MemoryFileSystem : public FileSystem {
 public:
  // Every operation that can fail; failAt makes a chosen call of one of them fail.
  enum class Step {
    OpenCurrent,
    OpenRoot,
    DirectoryInfo,
    ListNames,
    LinkInfo,
    ReadLink,
    OpenDirectory,
    OpenForReading,
    Read,
    OpenFileInfo,
    LockForWriting,
    CreateTemporary,
    Reserve,
    SetOwner,
    SetMode,
    Write,
    Truncate,
    Sync,
    Close,
    Rename,
    Remove,
    SyncDirectory,
  };

  struct Entry;
  // A directory entry: a file or directory (shared by its hard links) or a symbolic link.
  struct Slot {
    std::shared_ptr<Entry> file;
    std::string link;
    unsigned linkOwner = 0;
  };
  // A file or directory; every hard link to it shares one.
  struct Entry {
    std::string content;
    bool directory = false;
    unsigned mode = 0644;
    unsigned owner = 0;
    unsigned group = 0;
    bool lockedByOther = false;  // someone else holds a lock on it
    int locksHere = 0;           // locks this program holds on it through open files
    // A directory's entries, and the directory that holds it (the root holds itself).
    std::map<std::string, Slot, std::less<>> entries;
    std::weak_ptr<Entry> parent;
    bool madeOnTheWay = false;  // made by put or symlink for a path's directory; names() leaves it out
  };

  MemoryFileSystem();

  // Setting up, as another program would. The directories on the way are made as needed (0755, root's).
  void put(const std::string& name, std::string content, unsigned mode = 0644);
  void makeDirectory(const std::string& name, unsigned mode = 0755, unsigned owner = 0);
  // The directories on the way to name, made where missing.
  void makeDirectoriesFor(const std::string& name) { holder(name, true); }
  // A second name for the file of an existing name.
  void link(const std::string& existing, const std::string& name);
  // A symbolic link holding target, read from the link's own directory, owned by owner.
  void symlink(const std::string& name, const std::string& target, unsigned owner = 0);
  // Gives the entry from the name to (a link itself, not followed); an existing entry to is replaced.
  void move(const std::string& from, const std::string& to);
  // Removes the entry (a link itself, not followed).
  void erase(const std::string& name);
  // Gives the entry itself (a link is not followed) to owner, its group too.
  void setOwner(const std::string& name, unsigned owner);
  // The file or directory a name stands for, after symbolic links ("." is /work).
  Entry& entry(const std::string& name);

  // The occurrence-th call of step from now on (1: the next) fails with result; a failing write first
  // writes half of its bytes.
  void failAt(Step step, FileResult result, int occurrence = 1);
  // Bytes that all files together may hold; a write beyond fails with DiskFull after filling the rest.
  std::size_t diskSize = std::numeric_limits<std::size_t>::max();
  // The most bytes one read hands out.
  std::size_t readChunk = 4096;
  // Handles (input files, output files) that may be open at once; beyond: TooManyFiles.
  int maxOpenFiles = 20;
  // The user id the program acts as (user()); as 0 (root) it reads a file whatever its mode.
  unsigned userId = 0;
  // Runs inside every sync of a file, before its result.
  std::function<void()> duringSync;
  // Runs after every successful open for reading, with the entry's name.
  std::function<void(std::string_view name)> afterOpen;
  // Runs after every write to a file and every cut of one, with what the file holds then.
  std::function<void(const std::string& content)> afterChange;

  // Looking.
  bool has(const std::string& name) const;
  // The bytes a name stands for, after symbolic links.
  const std::string& content(const std::string& name) const;
  bool isSymlink(const std::string& name) const;
  // How many names share the file of name.
  int links(const std::string& name) const;
  // How many names the file has; 0 once the last is gone (it lives on while open).
  int links(const Entry& file) const;
  // Every entry below the current directory, as paths from it, sorted; a directory made on the way
  // is left out (its entries are not).
  std::vector<std::string> names() const;
  int calls(Step step) const;
  int openFiles() const { return *openFiles_; }
  int openDirectories() const { return *openDirectories_; }
  // Temporary files the directories handed out, as paths from the current directory.
  const std::vector<std::string>& temporaries() const { return temporaries_; }

  FileResult openCurrent(std::unique_ptr<Directory>& directory) override;
  FileResult openRoot(std::unique_ptr<Directory>& directory) override;
  unsigned user() override { return userId; }
  // Counts the holds that are on (holding) and the writes and cuts of files made under one.
  std::unique_ptr<SignalHold> holdFatalSignals() override;
  int holding = 0;
  int changesHeld = 0;

  // Counts the call and gives the injected result for it, Ok when none.
  FileResult injected(Step step);
  std::size_t usedSpace() const;
  // The file a name stands for after symbolic links, nullptr when there is none.
  std::shared_ptr<Entry> find(std::string_view name) const;
  // The path of a directory from the current directory ("" for it, "shared/" below it, else absolute).
  std::string pathOf(const Entry& directory) const;
  // Records a temporary file handed out.
  void handedOut(std::string path) { temporaries_.push_back(std::move(path)); }
  std::shared_ptr<int> fileCount() const { return openFiles_; }
  std::shared_ptr<int> directoryCount() const { return openDirectories_; }

 private:
  struct Failure {
    Step step;
    FileResult result;
    int occurrence;
  };
  // The directory that holds the last name of path and that name, following links on the way;
  // with make, directories that are missing on the way are made.
  std::pair<std::shared_ptr<Entry>, std::string> holder(std::string_view path, bool make) const;
  Slot* slot(std::string_view path) const;

  std::shared_ptr<Entry> root_;
  std::shared_ptr<Entry> current_;
  std::vector<Failure> failures_;
  std::map<Step, int> calls_;
  std::shared_ptr<int> openFiles_ = std::make_shared<int>(0);
  std::shared_ptr<int> openDirectories_ = std::make_shared<int>(0);
  std::vector<std::string> temporaries_;
};

}  // namespace telvex
