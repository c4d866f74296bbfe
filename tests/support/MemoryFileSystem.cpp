/*
 * Keeps a directory tree in memory, where a name's slot either shares an Entry or, without one,
 * holds a symbolic link's target. Paths are resolved by holder, which stops at the last part; slot
 * looks at that name itself, while find also follows a link there. Hard links are slots sharing
 * one Entry, so link counts and used space come from walking the tree. Tests build the tree
 * directly, and failures set with failAt come out through injected.
 */
#include "support/MemoryFileSystem.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "support/MemoryFileSystemHandles.h"

namespace telvex {
namespace {

using Entry = MemoryFileSystem::Entry;
using Slot = MemoryFileSystem::Slot;
using memory_files::parentOf;

// Empty parts are dropped: "/a//b/" gives a and b, while "" and "/" give nothing.
std::vector<std::string> split(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t slash = std::min(path.find('/', start), path.size());
    if (slash > start) parts.emplace_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// Nested holds add up in the file system's own count, which must outlive them.
class MemorySignalHold : public SignalHold {
 public:
  explicit MemorySignalHold(int& holding) : holding_(holding) { ++holding_; }
  ~MemorySignalHold() override { --holding_; }
  MemorySignalHold(const MemorySignalHold&) = delete;
  MemorySignalHold& operator=(const MemorySignalHold&) = delete;

 private:
  int& holding_;
};

std::shared_ptr<Entry> newDirectory(const std::shared_ptr<Entry>& parent, unsigned mode, unsigned owner) {
  auto directory = std::make_shared<Entry>();
  directory->directory = true;
  directory->mode = mode;
  directory->owner = owner;
  directory->group = owner;
  directory->parent = parent;
  return directory;
}

}  // namespace

// current_ is built from root_, so root_ must be declared first. The current directory is /work,
// so "f" and "/work/f" name the same entry.
MemoryFileSystem::MemoryFileSystem() : root_(newDirectory(nullptr, 0755, 0)), current_(newDirectory(root_, 0755, 0)) {
  root_->entries["work"] = Slot{current_, {}, 0};
}

// Returns the directory holding the last part, and that part, neither looked up nor followed. The
// directory is null when a part on the way is missing and make is false, is a plain file, or is a
// link beyond the 40th.
std::pair<std::shared_ptr<Entry>, std::string> MemoryFileSystem::holder(std::string_view path, bool make) const {
  std::shared_ptr<Entry> directory = path.starts_with('/') ? root_ : current_;
  std::vector<std::string> parts = split(path);
  std::reverse(parts.begin(), parts.end());  // the next part last
  for (int links = 0; !parts.empty();) {
    std::string part = std::move(parts.back());
    parts.pop_back();
    if (parts.empty()) return {directory, part};
    if (part == "." || part == "..") {
      directory = part == "." ? directory : parentOf(directory);
      continue;
    }
    auto it = directory->entries.find(part);
    if (it == directory->entries.end()) {
      if (!make) return {nullptr, {}};
      it = directory->entries.emplace(part, Slot{newDirectory(directory, 0755, 0), {}, 0}).first;
      // Keeps the directory out of names() until makeDirectory asks for it by name.
      it->second.file->madeOnTheWay = true;
    }
    if (!it->second.file) {
      if (++links > 40) return {nullptr, {}};
      const std::string target = it->second.link;
      if (target.starts_with('/')) directory = root_;
      std::vector<std::string> inner = split(target);
      // The target's parts go on the end, reversed, to be taken next: for a/l/f with l pointing to
      // x/y, the list becomes f, y, x. A relative target goes on from the link's own directory, as
      // directory has not moved.
      parts.insert(parts.end(), inner.rbegin(), inner.rend());
      continue;
    }
    if (!it->second.file->directory) return {nullptr, {}};
    directory = it->second.file;
  }
  // Reached only for a path without parts, as the loop returns at the last one.
  return {directory, "."};
}

MemoryFileSystem::Slot* MemoryFileSystem::slot(std::string_view path) const {
  const auto [directory, name] = holder(path, false);
  if (!directory) return nullptr;
  const auto it = directory->entries.find(name);
  return it == directory->entries.end() ? nullptr : &it->second;
}

// Each link at the end starts the lookup again with a new path: l in d, pointing to ../f, becomes
// d/../f.
std::shared_ptr<Entry> MemoryFileSystem::find(std::string_view name) const {
  std::string path(name);
  for (int links = 0; links <= 40; ++links) {
    const auto [directory, last] = holder(path, false);
    if (!directory) return nullptr;
    if (last == "." || last == "..") return last == "." ? directory : parentOf(directory);
    const auto it = directory->entries.find(last);
    if (it == directory->entries.end()) return nullptr;
    if (it->second.file) return it->second.file;
    const std::string& target = it->second.link;
    path = target.starts_with('/') ? target : pathOf(*directory) + target;
  }
  return nullptr;  // a loop
}

// The path ends in a slash, ready for a link's target. It is relative if the walk up meets
// current_ first: x/y below it gives "x/y/", current_ itself "", and /etc "/etc/".
std::string MemoryFileSystem::pathOf(const Entry& directory) const {
  std::string path;
  const Entry* at = &directory;
  while (at != current_.get() && at != root_.get()) {
    const std::shared_ptr<Entry> parent = at->parent.lock();
    if (!parent) break;
    for (const auto& [name, s] : parent->entries) {
      // An entry does not know its name, so the parent is searched for its address.
      if (s.file.get() == at) {
        path = name + "/" + path;
        break;
      }
    }
    at = parent.get();
  }
  return at == root_.get() ? "/" + path : path;
}

std::unique_ptr<SignalHold> MemoryFileSystem::holdFatalSignals() { return std::make_unique<MemorySignalHold>(holding); }

// Makes a new Entry instead of changing the old one: other hard links keep their content, and a
// symbolic link of this name is replaced, not followed.
void MemoryFileSystem::put(const std::string& name, std::string content, unsigned mode) {
  const auto [directory, last] = holder(name, true);
  auto file = std::make_shared<Entry>();
  file->content = std::move(content);
  file->mode = mode;
  directory->entries[last] = Slot{std::move(file), {}, 0};
}

void MemoryFileSystem::makeDirectory(const std::string& name, unsigned mode, unsigned owner) {
  const auto [directory, last] = holder(name, true);
  Slot& s = directory->entries[last];
  // An existing directory keeps its entries and changes only mode and owner.
  if (s.file && s.file->directory) {
    s.file->madeOnTheWay = false;
    s.file->mode = mode;
    s.file->owner = s.file->group = owner;
    return;
  }
  s = Slot{newDirectory(directory, mode, owner), {}, 0};
}

void MemoryFileSystem::link(const std::string& existing, const std::string& name) {
  // find follows links, so the new name shares the file a symbolic link leads to, not the link.
  const std::shared_ptr<Entry> file = find(existing);
  if (!file) throw std::out_of_range("no file " + existing);
  const auto [directory, last] = holder(name, true);
  directory->entries[last] = Slot{file, {}, 0};
}

// The target is not checked, so a link may dangle or loop.
void MemoryFileSystem::symlink(const std::string& name, const std::string& target, unsigned owner) {
  const auto [directory, last] = holder(name, true);
  directory->entries[last] = Slot{nullptr, target, owner};
}

void MemoryFileSystem::move(const std::string& from, const std::string& to) {
  const auto [source, sourceName] = holder(from, false);
  if (!source || source->entries.count(sourceName) == 0) throw std::out_of_range("no entry " + from);
  Slot moved = source->entries.at(sourceName);
  // Taken out before the new place is looked up, so moving d to d/old makes a new d with the old
  // one inside.
  source->entries.erase(sourceName);
  const auto [target, targetName] = holder(to, true);
  // Without this, ".." and pathOf would still go by the old parent.
  if (moved.file && moved.file->directory) moved.file->parent = target;
  target->entries[targetName] = std::move(moved);
}

// Removes only the name; an Entry shared elsewhere lives on. A missing name is ignored.
void MemoryFileSystem::erase(const std::string& name) {
  const auto [directory, last] = holder(name, false);
  if (directory) directory->entries.erase(last);
}

void MemoryFileSystem::setOwner(const std::string& name, unsigned owner) {
  // A link's own owner is changed, not that of the file it leads to.
  Slot* s = name == "." ? nullptr : slot(name);
  if (s != nullptr && !s->file) {
    s->linkOwner = owner;
    return;
  }
  Entry& e = entry(name);
  e.owner = e.group = owner;
}

Entry& MemoryFileSystem::entry(const std::string& name) {
  const std::shared_ptr<Entry> file = find(name);
  if (!file) throw std::out_of_range("no file " + name);
  return *file;
}

bool MemoryFileSystem::has(const std::string& name) const { return slot(name) != nullptr; }

const std::string& MemoryFileSystem::content(const std::string& name) const {
  const std::shared_ptr<Entry> file = find(name);
  if (!file) throw std::out_of_range("no file " + name);
  return file->content;
}

bool MemoryFileSystem::isSymlink(const std::string& name) const {
  const Slot* s = slot(name);
  return s != nullptr && !s->file;
}

int MemoryFileSystem::links(const std::string& name) const {
  const std::shared_ptr<Entry> file = find(name);
  return file ? links(*file) : 0;
}

namespace {

// Calls visit with every slot below directory, each directory once.
void everySlot(const Entry& directory, std::set<const Entry*>& seen, const std::function<void(const Slot&)>& visit) {
  // link can give a directory a second name, even inside itself; without the set its files would
  // count twice or the walk would not end.
  if (!seen.insert(&directory).second) return;
  for (const auto& [name, s] : directory.entries) {
    visit(s);
    if (s.file && s.file->directory) everySlot(*s.file, seen, visit);
  }
}

void namesBelow(const Entry& directory, const std::string& prefix, std::vector<std::string>& names) {
  for (const auto& [name, s] : directory.entries) {
    const std::string path = prefix + name;
    // After put("a/b/f") alone, only a/b/f is listed, not a or a/b.
    if (!(s.file && s.file->madeOnTheWay)) names.push_back(path);
    if (s.file && s.file->directory) namesBelow(*s.file, path + "/", names);
  }
}

}  // namespace

// Walks from the root, so names outside the current directory count too; a file whose names are
// all erased gives 0.
int MemoryFileSystem::links(const Entry& file) const {
  int count = 0;
  std::set<const Entry*> seen;
  everySlot(*root_, seen, [&](const Slot& s) { count += s.file.get() == &file ? 1 : 0; });
  return count;
}

std::vector<std::string> MemoryFileSystem::names() const {
  std::vector<std::string> result;
  namesBelow(*current_, "", result);
  // The walk lists a/x straight after a, though a-b sorts before it.
  std::sort(result.begin(), result.end());
  return result;
}

// Occurrences count from now: after 3 calls of the step, occurrence 1 fails the 4th, and only that
// one.
void MemoryFileSystem::failAt(Step step, FileResult result, int occurrence) {
  failures_.push_back({step, result, calls(step) + occurrence});
}

int MemoryFileSystem::calls(Step step) const {
  const auto it = calls_.find(step);
  return it == calls_.end() ? 0 : it->second;
}

FileResult MemoryFileSystem::injected(Step step) {
  // Counted before comparing, so a call made to fail counts as well.
  const int call = ++calls_[step];
  for (const Failure& f : failures_) {
    if (f.step == step && f.occurrence == call) return f.result;
  }
  return FileResult::Ok;
}

// A file of 10 bytes under two names adds 10, not 20; directories and symbolic links add nothing.
std::size_t MemoryFileSystem::usedSpace() const {
  std::set<const Entry*> counted;
  std::size_t used = 0;
  std::set<const Entry*> seen;
  everySlot(*root_, seen, [&](const Slot& s) {
    if (s.file && !s.file->directory && counted.insert(s.file.get()).second) used += s.file->content.size();
  });
  return used;
}

FileResult MemoryFileSystem::openCurrent(std::unique_ptr<Directory>& directory) {
  // An injected failure returns before directory is touched.
  if (const FileResult r = injected(Step::OpenCurrent); r != FileResult::Ok) return r;
  directory = memory_files::openDirectory(*this, current_);
  return FileResult::Ok;
}

FileResult MemoryFileSystem::openRoot(std::unique_ptr<Directory>& directory) {
  if (const FileResult r = injected(Step::OpenRoot); r != FileResult::Ok) return r;
  directory = memory_files::openDirectory(*this, root_);
  return FileResult::Ok;
}

}  // namespace telvex
