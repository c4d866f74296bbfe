#include "settings/SettingsFile.h"

#include <memory>

#include "console/Errors.h"

namespace telvex {
namespace {

bool sameName(std::string_view name) {
  if (name.size() != kSettingsFileName.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kSettingsFileName[i]) return false;
  }
  return true;
}

int errorFor(FileResult result) {
  switch (result) {
    case FileResult::locked: return kPermissionDenied;
    case FileResult::tooManyFiles: return kTooManyFiles;
    case FileResult::diskFull: return kDiskFull;
    default: return kPathFileAccessError;
  }
}

void check(FileResult result) {
  if (result != FileResult::ok) raiseError(errorFor(result));
}

}  // namespace

std::string settingsFileName(FileSystem& files) {
  std::string found;
  const FileResult listed = files.listNames([&](std::string_view name) {
    if (!sameName(name) || found == kSettingsFileName) return;
    if (found.empty() || name == kSettingsFileName || name < found) found = name;
  });
  // An unreadable directory may still hold the file under its own name.
  if (listed != FileResult::ok || found.empty()) return std::string(kSettingsFileName);
  return found;
}

void loadSettings(Settings& settings, FileSystem& files) {
  std::unique_ptr<InputFile> file;
  if (files.openForReading(settingsFileName(files), file) != FileResult::ok || !file) {
    settings = Settings{};  // the defaults
    return;
  }
  FieldReader reader([&file](char* buffer, std::size_t size) { return file->read(buffer, size); });
  Settings loaded;
  loaded.foreground = reader.readNumber();
  loaded.background = reader.readNumber();
  loaded.downloadPath = reader.readText();
  loaded.programPath = reader.readText();
  settings = std::move(loaded);
}

void saveSettings(const Settings& settings, FileSystem& files) {
  const std::string content = settingsText(settings);
  const std::string name = settingsFileName(files);

  FileInfo old;
  const FileResult found = files.info(name, old);
  const bool replacing = found == FileResult::ok;
  if (found != FileResult::notFound) {
    check(found);
    // A directory, or a file without any write permission (the read-only attribute): never replaced.
    if (old.kind != FileInfo::Kind::regular || (old.mode & 0222) == 0) raiseError(kPathFileAccessError);
  }

  // Held until the new content is in place; someone else's lock refuses the save.
  std::unique_ptr<FileLock> lock;
  if (replacing) check(files.lockForWriting(name, lock));

  std::string temporary;
  std::unique_ptr<OutputFile> file;
  check(files.createTemporary(temporary, file));
  const auto step = [&](FileResult result) {
    if (result == FileResult::ok) return;
    file.reset();
    files.remove(temporary);
    raiseError(errorFor(result));
  };
  if (replacing) {
    file->setOwner(old.owner, old.group);  // best effort: only a privileged user may give a file away
    step(file->setMode(old.mode));
  }
  step(file->write(content));
  step(file->sync());
  step(file->close());
  step(files.rename(temporary, name));
  files.syncDirectory();  // the rename is done; a failure here changes nothing
}

}  // namespace telvex
