// An in-memory directory for tests, with permissions, hard and symbolic links, locks, a disk size and
// injected failures.
#pragma once

#include <cstddef>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "settings/FileSystem.h"

namespace telvex {

class MemoryFileSystem : public FileSystem {
 public:
  // Every operation that can fail; failAt makes a chosen call of one of them fail.
  enum class Step {
    ListNames,
    Resolve,
    Info,
    LinkInfo,
    ReadLink,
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

  // A file or directory; every hard link to it shares one.
  struct Entry {
    std::string content;
    bool directory = false;
    unsigned mode = 0644;
    unsigned owner = 0;
    unsigned group = 0;
    bool lockedByOther = false;  // someone else holds a lock on it
    int locksHere = 0;           // locks this program holds on it through open files
  };

  // Setting up. Names may hold slashes: "shared/x" is x in a directory beside this one (only the
  // text matters; a name's directory is the part before its last slash).
  void put(const std::string& name, std::string content, unsigned mode = 0644);
  void makeDirectory(const std::string& name);
  // A second name for the file of an existing name.
  void link(const std::string& existing, const std::string& name);
  // A symbolic link holding target, read from the link's own directory, owned by owner.
  void symlink(const std::string& name, const std::string& target, unsigned owner = 0);
  // The file a name stands for, after symbolic links.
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
  // Runs after every successful open for reading, with the name opened.
  std::function<void(std::string_view name)> afterOpen;

  // Looking.
  bool has(const std::string& name) const { return entries_.count(name) != 0; }
  // The bytes a name stands for, after symbolic links.
  const std::string& content(const std::string& name) const;
  bool isSymlink(const std::string& name) const;
  // How many names share the file of name.
  int links(const std::string& name) const;
  // How many names the file has; 0 once the last is gone (it lives on while open).
  int links(const Entry& file) const;
  std::vector<std::string> names() const;
  int calls(Step step) const;
  int openFiles() const { return *openFiles_; }
  // Names the directory handed out for temporary files.
  const std::vector<std::string>& temporaries() const { return temporaries_; }

  FileResult listNames(const std::function<void(std::string_view name)>& visit) override;
  FileResult resolve(std::string_view name, std::string& target) override;
  FileResult info(std::string_view name, FileInfo& info) override;
  FileResult linkInfo(std::string_view name, FileInfo& info) override;
  FileResult readLink(std::string_view name, std::string& target) override;
  unsigned user() override { return userId; }
  // Counts the holds that are on (holding) and the writes and cuts of files made under one.
  std::unique_ptr<SignalHold> holdFatalSignals() override;
  int holding = 0;
  int changesHeld = 0;
  FileResult openForReading(std::string_view name, std::unique_ptr<InputFile>& file) override;
  FileResult lockForWriting(std::string_view name, std::unique_ptr<OutputFile>& file) override;
  FileResult createTemporary(std::string_view beside, std::string& name, std::unique_ptr<OutputFile>& file) override;
  FileResult rename(std::string_view from, std::string_view to) override;
  FileResult remove(std::string_view name) override;
  FileResult syncDirectory(std::string_view name) override;

  // Counts the call and gives the injected result for it, Ok when none.
  FileResult injected(Step step);
  std::size_t usedSpace() const;
  // The file a name stands for after symbolic links, nullptr when there is none.
  std::shared_ptr<Entry> find(std::string_view name) const;

 private:
  // A directory entry: a file (shared by its hard links) or a symbolic link.
  struct Slot {
    std::shared_ptr<Entry> file;
    std::string link;
    unsigned linkOwner = 0;
  };
  struct Failure {
    Step step;
    FileResult result;
    int occurrence;
  };

  FileResult follow(std::string_view name, std::string& target) const;

  std::map<std::string, Slot, std::less<>> entries_;
  std::vector<Failure> failures_;
  std::map<Step, int> calls_;
  std::shared_ptr<int> openFiles_ = std::make_shared<int>(0);
  std::vector<std::string> temporaries_;
  int nextTemporary_ = 1;
};

}  // namespace telvex
