#include "settings/SettingsFile.h"

#include <memory>

#include "rules/Errors.h"
#include "settings/ForeignFile.h"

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
    case FileResult::Locked: return kPermissionDenied;
    case FileResult::TooManyFiles: return kTooManyFiles;
    case FileResult::DiskFull: return kDiskFull;
    default: return kPathFileAccessError;
  }
}

void check(FileResult result) {
  if (result != FileResult::Ok) raiseError(errorFor(result));
}

}  // namespace

std::string settingsFileName(FileSystem& files) {
  std::string found;
  const FileResult listed = files.listNames([&](std::string_view name) {
    if (!sameName(name) || found == kSettingsFileName) return;
    if (found.empty() || name == kSettingsFileName || name < found) found = name;
  });
  // An unreadable directory may still hold the file under its own name.
  if (listed != FileResult::Ok || found.empty()) return std::string(kSettingsFileName);
  return found;
}

void loadSettings(Settings& settings, FileSystem& files, bool utf8Locale) {
  std::unique_ptr<InputFile> file;
  // The exact name first: where it is there it wins over every other spelling, and no listing is
  // needed. Only where it is missing does the directory tell which spelling stands for it.
  std::string name(kSettingsFileName);
  FileResult opened = files.openForReading(name, file);
  if (opened == FileResult::NotFound) {
    name = settingsFileName(files);
    if (name != kSettingsFileName) opened = files.openForReading(name, file);
  }
  // A file that cannot tell what it is counts as one that cannot be opened.
  FileInfo info;
  if (opened != FileResult::Ok || !file || file->info(info) != FileResult::Ok) {
    settings = Settings{};  // the defaults
    return;
  }
  // Open, but not read: whose it is decides first, the name's and the open file's own.
  if (std::string refusal = foreignSettingsFile(files, name, info); !refusal.empty()) {
    throw ForeignSettingsFile(refusal);
  }
  FieldReader reader([&file](char* buffer, std::size_t size) { return file->read(buffer, size); }, utf8Locale);
  Settings loaded;
  loaded.foreground = reader.readNumber();
  loaded.background = reader.readNumber();
  loaded.downloadPath = reader.readText(&loaded.downloadPathVerbatim);
  loaded.programPath = reader.readText(&loaded.programPathVerbatim);
  settings = std::move(loaded);
}

namespace {

// The new content written over the old in the file itself, for a file that cannot be replaced by a new
// one: room for it first, so that a full disk fails before any byte changes. A signal that would end
// the program between the new bytes and the cut waits, so that no old tail is left after them.
void rewriteInPlace(FileSystem& files, OutputFile& file, std::string_view content) {
  check(file.reserve(content.size()));
  {
    const std::unique_ptr<SignalHold> held = files.holdFatalSignals();
    check(file.write(content));
    check(file.truncate(content.size()));
  }
  check(file.sync());
  check(file.close());
}

// A new file beside the old one, removed on every way out until it has been renamed into place.
class Temporary {
 public:
  explicit Temporary(FileSystem& files) : files_(files) {}
  ~Temporary() {
    if (name.empty()) return;
    file.reset();
    files_.remove(name);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  void placed() { name.clear(); }

  std::string name;
  std::unique_ptr<OutputFile> file;

 private:
  FileSystem& files_;
};

}  // namespace

void saveSettings(const Settings& settings, FileSystem& files, bool utf8Locale) {
  const std::string name = settingsFileName(files);
  // Someone else's file, or a link of theirs, is never written through.
  if (!foreignSettingsFile(files, name).empty()) raiseError(kPathFileAccessError);
  const std::string content = settingsText(settings, utf8Locale);
  // Through a symbolic link: the file it names is written, the link stays.
  std::string target;
  check(files.resolve(name, target));

  FileInfo old;
  const FileResult found = files.info(target, old);
  const bool replacing = found == FileResult::Ok;
  if (found != FileResult::NotFound) {
    check(found);
    // A directory, or a file without any write permission (the read-only attribute): never replaced.
    if (old.kind != FileInfo::Kind::Regular || (old.mode & 0222) == 0) raiseError(kPathFileAccessError);
  }

  // Held until the new content is in place; someone else's lock refuses the save.
  std::unique_ptr<OutputFile> existing;
  if (replacing) check(files.lockForWriting(target, existing));

  // A file with other names keeps them all only when written in place.
  if (replacing && old.links > 1) {
    rewriteInPlace(files, *existing, content);
    return;
  }

  Temporary temporary(files);
  const FileResult created = files.createTemporary(target, temporary.name, temporary.file);
  // A directory that takes no new file (no write permission, no inode) may still hold a writable file.
  if (replacing && (created == FileResult::AccessDenied || created == FileResult::DiskFull)) {
    rewriteInPlace(files, *existing, content);
    return;
  }
  check(created);
  OutputFile& file = *temporary.file;
  if (replacing) {
    file.setOwner(old.owner, old.group);  // best effort: only a privileged user may give a file away
    check(file.setMode(old.mode));
  }
  check(file.write(content));
  check(file.sync());
  check(file.close());
  check(files.rename(temporary.name, target));
  temporary.placed();
  files.syncDirectory(target);  // the rename is done; a failure here changes nothing
}

}  // namespace telvex
