#include "settings/SettingsFile.h"

#include <memory>

#include "rules/Errors.h"
#include "settings/ForeignFile.h"
#include "settings/PathWalk.h"

namespace telvex {
namespace {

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

// The refusal of the regular file the walk reached, described by info; empty for anything else.
std::string refusalOf(FileSystem& files, const WalkEnd& end, const FileInfo& info) {
  if (info.kind != FileInfo::Kind::Regular) return {};
  return fileRefusal(files.user(), end.shown, end.named, info);
}

}  // namespace

SettingsFileCheck checkSettingsFile(FileSystem& files, std::string_view path) {
  WalkEnd end;
  if (const FileResult walked = walkPath(files, path, end); walked != FileResult::Ok) {
    return {walked != FileResult::NotFound, {}};
  }
  if (!end.refusal.empty()) return {true, end.refusal};
  if (end.found != FileResult::Ok) return {};
  return {true, refusalOf(files, end, end.info)};
}

std::string foreignSettingsFile(FileSystem& files, std::string_view path) {
  return checkSettingsFile(files, path).refusal;
}

bool loadSettingsFrom(Settings& settings, FileSystem& files, std::string_view path, bool utf8Locale) {
  WalkEnd end;
  if (walkPath(files, path, end) != FileResult::Ok) return false;
  if (!end.refusal.empty()) throw ForeignSettingsFile(end.refusal);
  if (end.found != FileResult::Ok) return false;
  if (std::string refusal = refusalOf(files, end, end.info); !refusal.empty()) throw ForeignSettingsFile(refusal);
  std::unique_ptr<InputFile> file;
  // A file that cannot tell what it is counts as one that cannot be opened.
  FileInfo opened;
  if (end.directory->openForReading(end.name, file) != FileResult::Ok || !file ||
      file->info(opened) != FileResult::Ok) {
    return false;
  }
  // Open, but not read: the open file itself is judged too, whatever its entry shows by now.
  if (std::string refusal = refusalOf(files, end, opened); !refusal.empty()) throw ForeignSettingsFile(refusal);
  if (opened.size > kMaxSettingsFileSize) raiseError(kInputPastEndOfFile);
  FieldReader reader([&file](char* buffer, std::size_t size) { return file->read(buffer, size); }, utf8Locale);
  Settings loaded;
  loaded.foreground = reader.readNumber();
  loaded.background = reader.readNumber();
  loaded.downloadPath = reader.readText(&loaded.downloadPathVerbatim);
  loaded.programPath = reader.readText(&loaded.programPathVerbatim);
  settings = std::move(loaded);
  return true;
}

void loadSettings(Settings& settings, FileSystem& files, bool utf8Locale) {
  if (!loadSettingsFrom(settings, files, kSettingsFileName, utf8Locale)) settings = Settings{};  // the defaults
}

namespace {

// The new content written over the old in the file itself, for a file that cannot be replaced by a new
// one: room for it first, so that a full disk fails before any byte changes. The file is cut to the new
// length before the new bytes go in, and a signal that would end the program meanwhile waits, so that
// no old tail is ever left after new bytes.
void rewriteInPlace(FileSystem& files, OutputFile& file, std::uint64_t oldSize, std::string_view content) {
  check(file.reserve(content.size()));
  {
    const std::unique_ptr<SignalHold> held = files.holdFatalSignals();
    if (oldSize > content.size()) check(file.truncate(content.size()));
    check(file.write(content));
  }
  check(file.sync());
  check(file.close());
}

// Whether the file described by info may be written over: a regular file of a trusted owner with a
// write permission (none is the read-only attribute, refused even to root).
void checkWritable(FileSystem& files, const WalkEnd& end, const FileInfo& info) {
  if (info.kind != FileInfo::Kind::Regular || (info.mode & 0222) == 0) raiseError(kPathFileAccessError);
  if (!refusalOf(files, end, info).empty()) raiseError(kPathFileAccessError);
}

// A new file in the directory, removed on every way out until it has been renamed into place.
class Temporary {
 public:
  explicit Temporary(Directory& directory) : directory_(directory) {}
  ~Temporary() {
    if (name.empty()) return;
    file.reset();
    directory_.remove(name);
  }
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;

  void placed() { name.clear(); }

  std::string name;
  std::unique_ptr<OutputFile> file;

 private:
  Directory& directory_;
};

}  // namespace

void saveSettingsTo(const Settings& settings, FileSystem& files, std::string_view path, bool utf8Locale) {
  WalkEnd end;
  check(walkPath(files, path, end));
  // Someone else's link on the way, or their file, is never written through.
  if (!end.refusal.empty()) raiseError(kPathFileAccessError);
  const std::string content = settingsText(settings, utf8Locale);
  Directory& directory = *end.directory;

  const bool replacing = end.found == FileResult::Ok;
  // Held until the new content is in place; someone else's lock refuses the save. What is judged
  // after is the open file itself.
  std::unique_ptr<OutputFile> existing;
  FileInfo old;
  if (replacing) {
    checkWritable(files, end, end.info);
    check(directory.lockForWriting(end.name, existing));
    check(existing->info(old));
    checkWritable(files, end, old);
    // A file with other names keeps them all only when written in place.
    if (old.links > 1) {
      rewriteInPlace(files, *existing, old.size, content);
      return;
    }
  }

  Temporary temporary(directory);
  const FileResult created = directory.createTemporary(temporary.name, temporary.file);
  // A directory that takes no new file (no write permission, no inode) may still hold a writable file.
  if (replacing && (created == FileResult::AccessDenied || created == FileResult::DiskFull)) {
    rewriteInPlace(files, *existing, old.size, content);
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
  check(directory.rename(temporary.name, end.name));
  temporary.placed();
  directory.sync();  // the rename is done; a failure here changes nothing
}

void saveSettings(const Settings& settings, FileSystem& files, bool utf8Locale) {
  saveSettingsTo(settings, files, kSettingsFileName, utf8Locale);
}

}  // namespace telvex
