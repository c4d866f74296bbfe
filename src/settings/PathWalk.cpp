#include "settings/PathWalk.h"

#include "settings/ForeignFile.h"

namespace telvex {
namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upper(a[i]) != upper(b[i])) return false;
  }
  return true;
}

// The path still to walk: its entries one by one.
class Remaining {
 public:
  explicit Remaining(std::string_view path) : text_(path) {}

  // Takes the next entry's name; false when none is left.
  bool next(std::string& name) {
    skipSlashes();
    if (position_ == text_.size()) return false;
    const std::size_t slash = text_.find('/', position_);
    const std::size_t end = slash == std::string::npos ? text_.size() : slash;
    name = text_.substr(position_, end - position_);
    position_ = end;
    taken_ = end;
    return true;
  }
  // Whether the name taken last is the last one.
  bool atEnd() {
    skipSlashes();
    return position_ == text_.size();
  }
  // Whether a slash follows the name taken last (as the last one, it must name a directory).
  bool endsInSlash() const { return taken_ < text_.size(); }
  // Puts the link's target where the name taken last stood.
  void replaceTaken(std::string_view target) {
    text_ = std::string(target) + text_.substr(taken_);
    position_ = 0;
    taken_ = 0;
  }

 private:
  void skipSlashes() {
    while (position_ < text_.size() && text_[position_] == '/') ++position_;
  }

  std::string text_;
  std::size_t position_ = 0;
  std::size_t taken_ = 0;  // just after the name taken last
};

}  // namespace

std::string matchingName(Directory& directory, std::string_view name) {
  std::string found;
  const FileResult listed = directory.listNames([&](std::string_view entry) {
    if (!sameIgnoringCase(entry, name) || found == name) return;
    if (found.empty() || entry == name || entry < found) found = entry;
  });
  // An unreadable directory may still hold the file under its own name.
  if (listed != FileResult::Ok || found.empty()) return std::string(name);
  return found;
}

FileResult walkPath(FileSystem& files, std::string_view path, WalkEnd& end) {
  end = WalkEnd{};
  const unsigned user = files.user();
  std::unique_ptr<Directory> directory;
  std::string where;  // the path of directory as walked, ending in a slash, empty at the start
  const auto startAt = [&](std::string_view target) {
    const bool absolute = target.starts_with('/');
    where = absolute ? "/" : where;
    return absolute ? files.openRoot(directory) : FileResult::Ok;
  };
  if (path.starts_with('/')) {
    if (const FileResult r = startAt(path); r != FileResult::Ok) return r;
  } else if (const FileResult r = files.openCurrent(directory); r != FileResult::Ok) {
    return r;
  }

  Remaining rest(path);
  bool asked = true;  // the last name is still the one the path asked for
  int links = 0;
  std::string name;
  // Into the directory name, and on to the next name.
  const auto enter = [&] {
    std::unique_ptr<Directory> next;
    if (const FileResult r = directory->openDirectory(name, next); r != FileResult::Ok) return r;
    directory = std::move(next);
    where += name + "/";
    rest.next(name);
    return FileResult::Ok;
  };
  // The walk's end at the last name, in the directory that holds it.
  const auto arrive = [&](FileResult found, const FileInfo& info) {
    end.directory = std::move(directory);
    end.name = std::move(name);
    end.shown = where + end.name;
    end.found = found;
    end.info = info;
    return FileResult::Ok;
  };
  if (!rest.next(name)) return FileResult::IsDirectory;  // the root, or an empty path
  for (;;) {
    const bool last = rest.atEnd();
    if (name == "." || name == "..") {
      if (last) return FileResult::IsDirectory;
      if (const FileResult r = enter(); r != FileResult::Ok) return r;
      continue;
    }
    FileInfo info;
    FileResult found = directory->linkInfo(name, info);
    if (last && asked && found == FileResult::NotFound) {
      name = matchingName(*directory, name);
      found = directory->linkInfo(name, info);
    }
    if (last && asked) end.named = where + name;
    if (found == FileResult::NotFound && last) {
      if (rest.endsInSlash()) return FileResult::NotFound;
      return arrive(FileResult::NotFound, {});
    }
    if (found != FileResult::Ok) return found;

    if (info.kind == FileInfo::Kind::Link) {
      FileInfo holder;
      if (const FileResult r = directory->info(holder); r != FileResult::Ok) return r;
      if (std::string refusal = linkRefusal(user, where + name, info, holder); !refusal.empty()) {
        end.refusal = std::move(refusal);
        return FileResult::Ok;
      }
      std::string target;
      if (const FileResult r = directory->readLink(name, target); r != FileResult::Ok) return r;
      if (++links > kMaxSymbolicLinks || target.empty()) return FileResult::Failed;
      if (last) asked = false;
      if (const FileResult r = startAt(target); r != FileResult::Ok) return r;
      rest.replaceTaken(target);
      if (!rest.next(name)) return FileResult::IsDirectory;  // a link to the root
      continue;
    }
    if (last && !rest.endsInSlash()) return arrive(FileResult::Ok, info);
    if (info.kind != FileInfo::Kind::Directory) return FileResult::NotFound;
    if (last) return FileResult::IsDirectory;
    if (const FileResult r = enter(); r != FileResult::Ok) return r;
  }
}

}  // namespace telvex
