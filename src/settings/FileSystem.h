// The file-system seam: the few operations on one directory that the settings file needs.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace telvex {

// Outcome of a file-system operation.
enum class FileResult {
  Ok,
  NotFound,      // no such name
  AccessDenied,  // permissions, read-only file system
  IsDirectory,   // the name belongs to a directory (or is no regular file)
  Locked,        // a conflicting lock is held by someone else
  TooManyFiles,  // no file handle free
  DiskFull,      // no space left (no block, or no inode for a new file)
  Failed,        // any other failure
};

struct FileInfo {
  enum class Kind { Regular, Directory, Link, Other };
  Kind kind = Kind::Regular;
  unsigned mode = 0;  // permission bits (07777)
  unsigned owner = 0;
  unsigned group = 0;
  unsigned links = 1;  // names the file has (hard links)
};

// A file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to size bytes into buffer; returns how many, 0 at the end. A read error counts as the end.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
  // What the open file is; it stays that file's whatever later happens to the name it was opened by.
  virtual FileResult info(FileInfo& info) = 0;
};

// A file open for writing, from its start. Destroying it closes it if close() was not called.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Makes sure that the first size bytes of the file have room on the disk, changing neither its
  // bytes nor its length; DiskFull when they do not fit.
  virtual FileResult reserve(std::size_t size) = 0;
  // Writes all bytes at the current position or fails; after a failure part of them may have been written.
  virtual FileResult write(std::string_view bytes) = 0;
  // Cuts the file to size bytes.
  virtual FileResult truncate(std::size_t size) = 0;
  virtual FileResult setOwner(unsigned owner, unsigned group) = 0;
  virtual FileResult setMode(unsigned mode) = 0;
  // Forces the content to the device.
  virtual FileResult sync() = 0;
  virtual FileResult close() = 0;
};

// While it lives, the signals that end the program are held off; one that comes meanwhile acts when it goes.
class SignalHold {
 public:
  virtual ~SignalHold() = default;
};

// One directory. Names are its entries, or the paths that symbolic links in it lead to (relative to
// the directory, or absolute); listNames gives entries only.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Calls visit with the name of every entry of the directory.
  virtual FileResult listNames(const std::function<void(std::string_view name)>& visit) = 0;
  // The name that writing to name reaches: a symbolic link followed (also through further links) to
  // the name it holds, which need not exist; any other name is itself.
  virtual FileResult resolve(std::string_view name, std::string& target) = 0;
  // What the name stands for, following symbolic links.
  virtual FileResult info(std::string_view name, FileInfo& info) = 0;
  // What the name itself is: a symbolic link is not followed (Kind::Link, its own owner).
  virtual FileResult linkInfo(std::string_view name, FileInfo& info) = 0;
  // The name that the symbolic link name leads to in one step, as the other operations take it.
  virtual FileResult readLink(std::string_view name, std::string& target) = 0;
  // The user id this program acts as on files.
  virtual unsigned user() = 0;
  // Holds off SIGTERM, SIGHUP and SIGQUIT for a step that such a signal must not cut in two.
  virtual std::unique_ptr<SignalHold> holdFatalSignals() = 0;
  // Opens a regular file for reading; anything else is refused.
  virtual FileResult openForReading(std::string_view name, std::unique_ptr<InputFile>& file) = 0;
  // Opens an existing file for writing without changing it and takes a write lock over all of it, of
  // every kind that other programs may test (Locked: one of them is held elsewhere). The lock lasts
  // until the file is closed.
  virtual FileResult lockForWriting(std::string_view name, std::unique_ptr<OutputFile>& file) = 0;
  // Creates a new empty file under a fresh name in the directory that holds beside (which need not
  // exist); name receives the new file's name.
  virtual FileResult createTemporary(std::string_view beside, std::string& name, std::unique_ptr<OutputFile>& file) = 0;
  // Gives the file from the name to; an existing entry to is replaced in one step.
  virtual FileResult rename(std::string_view from, std::string_view to) = 0;
  virtual FileResult remove(std::string_view name) = 0;
  // Forces the entries (after a rename) of the directory that holds name to the device.
  virtual FileResult syncDirectory(std::string_view name) = 0;
};

}  // namespace telvex
