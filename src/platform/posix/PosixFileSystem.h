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
  FileResult info(std::string_view name, FileInfo& info) override;
  FileResult openForReading(std::string_view name, std::unique_ptr<InputFile>& file) override;
  FileResult lockForWriting(std::string_view name, std::unique_ptr<FileLock>& lock) override;
  FileResult createTemporary(std::string& name, std::unique_ptr<OutputFile>& file) override;
  FileResult rename(std::string_view from, std::string_view to) override;
  FileResult remove(std::string_view name) override;
  FileResult syncDirectory() override;

 private:
  std::string path(std::string_view name) const;

  std::string directory_;
};

}  // namespace telvex
