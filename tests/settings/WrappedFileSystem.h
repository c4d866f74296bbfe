// A file system passed through to another, with a hook before every step of its directories and one
// that may stand in for the files they open for writing: for tests that change the directory between
// two steps of the program, as another program would, or hold a step.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "settings/FileSystem.h"

namespace telvex::testing {

enum class DirectoryStep {
  Info, ListNames, LinkInfo, ReadLink, OpenDirectory, OpenForReading, LockForWriting, CreateTemporary, Rename, Remove, Sync
};

class WrappedFileSystem : public FileSystem {
 public:
  explicit WrappedFileSystem(FileSystem& inner) : inner_(inner) {}

  // Runs before every step of a directory, with the entry's name (empty for a step without one).
  std::function<void(DirectoryStep step, std::string_view name)> before;
  // Given each file that LockForWriting or CreateTemporary opened, gives the one the program gets.
  std::function<std::unique_ptr<OutputFile>(DirectoryStep step, std::unique_ptr<OutputFile> file)> wrapOutput;

  FileResult openCurrent(std::unique_ptr<Directory>& directory) override {
    return wrapped(inner_.openCurrent(directory), directory);
  }
  FileResult openRoot(std::unique_ptr<Directory>& directory) override {
    return wrapped(inner_.openRoot(directory), directory);
  }
  unsigned user() override { return inner_.user(); }
  std::unique_ptr<SignalHold> holdFatalSignals() override { return inner_.holdFatalSignals(); }

 private:
  class Wrapped : public Directory {
   public:
    Wrapped(WrappedFileSystem& files, std::unique_ptr<Directory> inner) : files_(files), inner_(std::move(inner)) {}

    FileResult info(FileInfo& info) override { return step(DirectoryStep::Info, {}), inner_->info(info); }
    FileResult listNames(const std::function<void(std::string_view name)>& visit) override {
      return step(DirectoryStep::ListNames, {}), inner_->listNames(visit);
    }
    FileResult linkInfo(std::string_view name, FileInfo& info) override {
      return step(DirectoryStep::LinkInfo, name), inner_->linkInfo(name, info);
    }
    FileResult readLink(std::string_view name, std::string& target) override {
      return step(DirectoryStep::ReadLink, name), inner_->readLink(name, target);
    }
    FileResult openDirectory(std::string_view name, std::unique_ptr<Directory>& directory) override {
      step(DirectoryStep::OpenDirectory, name);
      return files_.wrapped(inner_->openDirectory(name, directory), directory);
    }
    FileResult openForReading(std::string_view name, std::unique_ptr<InputFile>& file) override {
      return step(DirectoryStep::OpenForReading, name), inner_->openForReading(name, file);
    }
    FileResult lockForWriting(std::string_view name, std::unique_ptr<OutputFile>& file) override {
      step(DirectoryStep::LockForWriting, name);
      return output(DirectoryStep::LockForWriting, inner_->lockForWriting(name, file), file);
    }
    FileResult createTemporary(std::string& name, std::unique_ptr<OutputFile>& file) override {
      step(DirectoryStep::CreateTemporary, {});
      return output(DirectoryStep::CreateTemporary, inner_->createTemporary(name, file), file);
    }
    FileResult rename(std::string_view from, std::string_view to) override {
      return step(DirectoryStep::Rename, to), inner_->rename(from, to);
    }
    FileResult remove(std::string_view name) override { return step(DirectoryStep::Remove, name), inner_->remove(name); }
    FileResult sync() override { return step(DirectoryStep::Sync, {}), inner_->sync(); }

   private:
    void step(DirectoryStep s, std::string_view name) {
      if (files_.before) files_.before(s, name);
    }
    FileResult output(DirectoryStep s, FileResult result, std::unique_ptr<OutputFile>& file) {
      if (result == FileResult::Ok && files_.wrapOutput) file = files_.wrapOutput(s, std::move(file));
      return result;
    }

    WrappedFileSystem& files_;
    std::unique_ptr<Directory> inner_;
  };

  FileResult wrapped(FileResult result, std::unique_ptr<Directory>& directory) {
    if (result == FileResult::Ok) directory = std::make_unique<Wrapped>(*this, std::move(directory));
    return result;
  }

  FileSystem& inner_;
};

// An open file passed through; a test's holder changes one step of it.
class PassedThrough : public OutputFile {
 public:
  explicit PassedThrough(std::unique_ptr<OutputFile> file) : file_(std::move(file)) {}
  FileResult info(FileInfo& info) override { return file_->info(info); }
  FileResult reserve(std::size_t size) override { return file_->reserve(size); }
  FileResult write(std::string_view bytes) override { return file_->write(bytes); }
  FileResult truncate(std::size_t size) override { return file_->truncate(size); }
  FileResult setOwner(unsigned owner, unsigned group) override { return file_->setOwner(owner, group); }
  FileResult setMode(unsigned mode) override { return file_->setMode(mode); }
  FileResult sync() override { return file_->sync(); }
  FileResult close() override { return file_->close(); }

 protected:
  std::unique_ptr<OutputFile> file_;
};

}  // namespace telvex::testing
