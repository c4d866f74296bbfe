// The file system of the host behind the file-system seam.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "settings/FileSystem.h"

namespace telvex {

// The file system of the host, on one directory ("." is the current directory at the time of each call).
class PosixFileSystem : public FileSystem {
 public:
  explicit PosixFileSystem(std::string directory = ".");

  FileResult listNames(const std::function<void(std::string_view name)>& visit) override;
  FileResult resolve(std::string_view name, std::string& target) override;
  FileResult info(std::string_view name, FileInfo& info) override;
  FileResult linkInfo(std::string_view name, FileInfo& info) override;
  FileResult readLink(std::string_view name, std::string& target) override;
  // The effective user id.
  unsigned user() override;
  std::unique_ptr<SignalHold> holdFatalSignals() override;
  FileResult openForReading(std::string_view name, std::unique_ptr<InputFile>& file) override;
  // Both an open-file-description lock and a flock lock.
  FileResult lockForWriting(std::string_view name, std::unique_ptr<OutputFile>& file) override;
  // Named .TELVEX-XXXXXX.tmp and recorded as pending until renamed or removed; such files of
  // unfinished saves, an hour old, are removed from the directory first.
  FileResult createTemporary(std::string_view beside, std::string& name, std::unique_ptr<OutputFile>& file) override;
  FileResult rename(std::string_view from, std::string_view to) override;
  FileResult remove(std::string_view name) override;
  FileResult syncDirectory(std::string_view name) override;

 private:
  std::string path(std::string_view name) const;
  std::string directoryOf(std::string_view name) const;

  std::string directory_;
};

}  // namespace telvex
