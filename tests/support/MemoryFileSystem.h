// An in-memory directory for tests, with permissions, locks, a disk size and injected failures.
#pragma once

#include <cstddef>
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
    listNames,
    info,
    openForReading,
    read,
    lockForWriting,
    createTemporary,
    setOwner,
    setMode,
    write,
    sync,
    close,
    rename,
    remove,
    syncDirectory,
  };
  static constexpr Step kSteps[] = {Step::listNames, Step::info,    Step::openForReading, Step::read,
                                    Step::lockForWriting, Step::createTemporary, Step::setOwner,
                                    Step::setMode,   Step::write,   Step::sync,           Step::close,
                                    Step::rename,    Step::remove,  Step::syncDirectory};

  struct Entry {
    std::string content;
    bool directory = false;
    unsigned mode = 0644;
    unsigned owner = 0;
    unsigned group = 0;
    bool lockedByOther = false;  // someone else holds a lock on it
  };

  // Setting up.
  void put(const std::string& name, std::string content, unsigned mode = 0644);
  void makeDirectory(const std::string& name);
  Entry& entry(const std::string& name) { return entries_.at(name); }

  // The occurrence-th call of step from now on (1: the next) fails with result; a failing write first
  // writes half of its bytes.
  void failAt(Step step, FileResult result, int occurrence = 1);
  // Bytes that all files together may hold; a write beyond fails with diskFull after filling the rest.
  std::size_t diskSize = std::numeric_limits<std::size_t>::max();
  // The most bytes one read hands out.
  std::size_t readChunk = 4096;
  // Handles (input files, output files, locks) that may be open at once; beyond: tooManyFiles.
  int maxOpenFiles = 20;

  // Looking.
  bool has(const std::string& name) const { return entries_.count(name) != 0; }
  const std::string& content(const std::string& name) const { return entries_.at(name).content; }
  std::vector<std::string> names() const;
  int calls(Step step) const;
  int openFiles() const { return *openFiles_; }
  // Names the directory handed out for temporary files.
  const std::vector<std::string>& temporaries() const { return temporaries_; }

  FileResult listNames(const std::function<void(std::string_view name)>& visit) override;
  FileResult info(std::string_view name, FileInfo& info) override;
  FileResult openForReading(std::string_view name, std::unique_ptr<InputFile>& file) override;
  FileResult lockForWriting(std::string_view name, std::unique_ptr<FileLock>& lock) override;
  FileResult createTemporary(std::string& name, std::unique_ptr<OutputFile>& file) override;
  FileResult rename(std::string_view from, std::string_view to) override;
  FileResult remove(std::string_view name) override;
  FileResult syncDirectory() override;

  // Counts the call and gives the injected result for it, ok when none.
  FileResult injected(Step step);
  std::size_t usedSpace() const;
  Entry* find(std::string_view name);

 private:
  struct Failure {
    Step step;
    FileResult result;
    int occurrence;
  };

  std::map<std::string, Entry, std::less<>> entries_;
  std::vector<Failure> failures_;
  std::map<Step, int> calls_;
  std::shared_ptr<int> openFiles_ = std::make_shared<int>(0);
  std::vector<std::string> temporaries_;
  int nextTemporary_ = 1;
};

}  // namespace telvex
