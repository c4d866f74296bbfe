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
  ok,
  notFound,      // no such name
  accessDenied,  // permissions, read-only file system
  isDirectory,   // the name belongs to a directory (or is no regular file)
  locked,        // a conflicting lock is held by someone else
  tooManyFiles,  // no file handle free
  diskFull,      // no space left
  failed,        // any other failure
};

struct FileInfo {
  enum class Kind { regular, directory, other };
  Kind kind = Kind::regular;
  unsigned mode = 0;  // permission bits (07777)
  unsigned owner = 0;
  unsigned group = 0;
};

// A file open for reading.
class InputFile {
 public:
  virtual ~InputFile() = default;
  // Reads up to size bytes into buffer; returns how many, 0 at the end. A read error counts as the end.
  virtual std::size_t read(char* buffer, std::size_t size) = 0;
};

// A newly created file open for writing. Destroying it closes it if close() was not called.
class OutputFile {
 public:
  virtual ~OutputFile() = default;
  // Writes all bytes or fails; after a failure part of them may have been written.
  virtual FileResult write(std::string_view bytes) = 0;
  virtual FileResult setOwner(unsigned owner, unsigned group) = 0;
  virtual FileResult setMode(unsigned mode) = 0;
  // Forces the content to the device.
  virtual FileResult sync() = 0;
  virtual FileResult close() = 0;
};

// A write lock on an existing file; released when destroyed.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// One directory. Names are single entries in it, never paths.
class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Calls visit with the name of every entry of the directory.
  virtual FileResult listNames(const std::function<void(std::string_view name)>& visit) = 0;
  // What the name stands for, following symbolic links.
  virtual FileResult info(std::string_view name, FileInfo& info) = 0;
  // Opens a regular file for reading; anything else is refused.
  virtual FileResult openForReading(std::string_view name, std::unique_ptr<InputFile>& file) = 0;
  // Opens an existing file without changing it and takes a write lock over all of it.
  virtual FileResult lockForWriting(std::string_view name, std::unique_ptr<FileLock>& lock) = 0;
  // Creates a new empty file under a fresh name in the directory; name receives that name.
  virtual FileResult createTemporary(std::string& name, std::unique_ptr<OutputFile>& file) = 0;
  // Gives the file from the name to; an existing entry to is replaced in one step.
  virtual FileResult rename(std::string_view from, std::string_view to) = 0;
  virtual FileResult remove(std::string_view name) = 0;
  // Forces the directory's entries (after a rename) to the device.
  virtual FileResult syncDirectory() = 0;
};

}  // namespace telvex
