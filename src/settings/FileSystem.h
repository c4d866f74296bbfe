// The file-system seam: open directories and the few operations on their entries that the settings
// file needs. Every entry is reached through the directory that holds it, never by a path looked up
// again, so that what was judged is what is read or written.
#pragma once

#include <cstddef>
#include <cstdint>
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
  Failed,        // any other failure (also: the entry is a symbolic link where none may be)
};

struct FileInfo {
  enum class Kind { Regular, Directory, Link, Other };
  Kind kind = Kind::Regular;
  unsigned mode = 0;  // permission bits (07777)
  unsigned owner = 0;
  unsigned group = 0;
  unsigned links = 1;  // names the file has (hard links)
  std::uint64_t size = 0;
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
  // What the open file is, as for InputFile.
  virtual FileResult info(FileInfo& info) = 0;
  // Makes sure that the first size bytes of the file have room on the disk, changing neither its
  // bytes nor its length; DiskFull when they do not fit.
  virtual FileResult reserve(std::size_t size) = 0;
  // Writes all bytes at the current position or fails; after a failure part of them may have been written.
  virtual FileResult write(std::string_view bytes) = 0;
  // Cuts the file to size bytes; the position stays.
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

// An open directory. It stays the directory that was opened whatever later happens to the names
// on the way to it; a name given to it is one entry (no slash), never followed when it is a
// symbolic link, except "." and "..", which stand for the directory itself and its parent.
class Directory {
 public:
  virtual ~Directory() = default;

  // What the directory itself is.
  virtual FileResult info(FileInfo& info) = 0;
  // Calls visit with the name of every entry.
  virtual FileResult listNames(const std::function<void(std::string_view name)>& visit) = 0;
  // What the entry is: a symbolic link is not followed (Kind::Link, its own owner).
  virtual FileResult linkInfo(std::string_view name, FileInfo& info) = 0;
  // The text the symbolic link name holds (Failed for any other entry).
  virtual FileResult readLink(std::string_view name, std::string& target) = 0;
  // Opens the entry, a directory; a symbolic link is refused (Failed), anything else is NotFound.
  virtual FileResult openDirectory(std::string_view name, std::unique_ptr<Directory>& directory) = 0;
  // Opens the entry, a regular file, for reading; a symbolic link is refused (Failed), anything
  // else that is no regular file is IsDirectory.
  virtual FileResult openForReading(std::string_view name, std::unique_ptr<InputFile>& file) = 0;
  // Opens the entry, an existing regular file, for writing without changing it and takes a write
  // lock over all of it, of every kind that other programs may test (Locked: one of them is held
  // elsewhere). The lock lasts until the file is closed. A symbolic link is refused as above.
  virtual FileResult lockForWriting(std::string_view name, std::unique_ptr<OutputFile>& file) = 0;
  // Creates a new empty file under a fresh name in the directory; name receives it.
  virtual FileResult createTemporary(std::string& name, std::unique_ptr<OutputFile>& file) = 0;
  // Gives the entry from the name to, both in this directory; an existing entry to (a symbolic link
  // included, which is not followed) is replaced in one step.
  virtual FileResult rename(std::string_view from, std::string_view to) = 0;
  virtual FileResult remove(std::string_view name) = 0;
  // Forces the entries (after a rename) to the device.
  virtual FileResult sync() = 0;
};

// The file system as the program acts on it.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The current directory at the time of the call.
  virtual FileResult openCurrent(std::unique_ptr<Directory>& directory) = 0;
  // The root directory, where absolute paths start.
  virtual FileResult openRoot(std::unique_ptr<Directory>& directory) = 0;
  // The user id this program acts as on files.
  virtual unsigned user() = 0;
  // Holds off every signal from outside that would end the program (SIGTERM, SIGHUP, SIGQUIT and
  // the others), for a step that such a signal must not cut in two.
  virtual std::unique_ptr<SignalHold> holdFatalSignals() = 0;
};

}  // namespace telvex
