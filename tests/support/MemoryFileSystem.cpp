/*
 * Simulates files, hard and symbolic links, owners, disk space and write locks in memory. entries_
 * maps a name to a slot that holds either a shared Entry or, when its file is null, the target of
 * a symbolic link. A file operation asks injected(), which counts the call and may return a
 * planned failure, before it does its work; lookups that follow links go through follow(). Opened
 * handles share the Entry and not the name, so a rename or removal leaves them on the same file.
 * They also refer to the file system, which must outlive their use.
 */
#include "support/MemoryFileSystem.h"

#include <algorithm>
#include <stdexcept>

namespace telvex {
namespace {

// Keeps the count of open handles up to date.
class OpenHandle {
 public:
  // The count is shared, so a handle destroyed after the file system still has a counter to
  // decrease.
  explicit OpenHandle(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
  ~OpenHandle() { release(); }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  // Dropping the pointer makes a second call do nothing, so an explicit close followed by the
  // destructor lowers the count once.
  void release() {
    if (count_) --*count_;
    count_.reset();
  }
  bool open() const { return count_ != nullptr; }

 private:
  std::shared_ptr<int> count_;
};

// The part of name up to and with its last slash, "" for an entry of this directory.
std::string_view placeOf(std::string_view name) {
  // The result is a view into name and lives no longer than it: "a/b/c" gives "a/b/".
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? std::string_view{} : name.substr(0, slash + 1);
}

// The link count is passed in because an Entry does not know which names refer to it.
FileInfo infoOf(const MemoryFileSystem::Entry& e, int links) {
  FileInfo info;
  info.kind = e.directory ? FileInfo::Kind::Directory : FileInfo::Kind::Regular;
  info.mode = e.mode;
  info.owner = e.owner;
  info.group = e.group;
  info.links = static_cast<unsigned>(links);
  return info;
}

// Reads the content the file had when it was opened; tells what the file itself is now, whatever
// became of its name.
class MemoryInputFile : public InputFile {
 public:
  // content_ is copied from file_, as the parameter has been moved from by then; this relies on
  // file_ being declared before content_.
  MemoryInputFile(MemoryFileSystem& files, std::shared_ptr<MemoryFileSystem::Entry> file, std::shared_ptr<int> count)
      : files_(files), file_(std::move(file)), content_(file_->content), handle_(std::move(count)) {}

  std::size_t read(char* buffer, std::size_t size) override {
    // An injected read failure looks like the end of the file to the caller, since both return 0.
    if (files_.injected(MemoryFileSystem::Step::Read) != FileResult::Ok) return 0;
    // With 10 bytes of content, a readChunk of 4 and a large buffer, successive calls return 4, 4,
    // 2 and then 0.
    const std::size_t n = std::min({size, files_.readChunk, content_.size() - position_});
    std::copy_n(content_.data() + position_, n, buffer);
    position_ += n;
    return n;
  }

  FileResult info(FileInfo& info) override {
    if (const FileResult r = files_.injected(MemoryFileSystem::Step::OpenFileInfo); r != FileResult::Ok) return r;
    info = infoOf(*file_, files_.links(*file_));
    return FileResult::Ok;
  }

 private:
  MemoryFileSystem& files_;
  std::shared_ptr<MemoryFileSystem::Entry> file_;
  std::string content_;
  std::size_t position_ = 0;
  OpenHandle handle_;
};

// Writes into a file from its start, overwriting what is there.
class MemoryOutputFile : public OutputFile {
 public:
  using Entry = MemoryFileSystem::Entry;
  using Step = MemoryFileSystem::Step;

  MemoryOutputFile(MemoryFileSystem& files, std::shared_ptr<Entry> file, std::shared_ptr<int> count, bool locking)
      : files_(files), file_(std::move(file)), handle_(std::move(count)), locking_(locking) {
    // The lock is counted on the Entry, so it holds for every name of the file.
    if (locking_) ++file_->locksHere;
  }
  // Destroying an unclosed file gives up its lock and its place in the open count, but does not
  // count as a Close step.
  ~MemoryOutputFile() override { unlock(); }
  MemoryOutputFile(const MemoryOutputFile&) = delete;
  MemoryOutputFile& operator=(const MemoryOutputFile&) = delete;

  FileResult reserve(std::size_t size) override {
    if (!handle_.open()) return FileResult::Failed;
    if (const FileResult r = files_.injected(Step::Reserve); r != FileResult::Ok) return r;
    // Only checks the space and sets none aside. The first test also keeps the unsigned
    // subtraction from wrapping. With 10 bytes in the file and 5 free, a size of 15 passes and 16
    // is DiskFull.
    return size <= file_->content.size() || size - file_->content.size() <= room() ? FileResult::Ok
                                                                                   : FileResult::DiskFull;
  }

  FileResult write(std::string_view bytes) override {
    if (!handle_.open()) return FileResult::Failed;
    // Counted before the outcome is known, so a write that fails while signals are held counts as
    // well.
    if (files_.holding > 0) ++files_.changesHeld;
    const FileResult result = files_.injected(Step::Write);
    if (result != FileResult::Ok) {
      // An injected failure leaves a partial write behind: of 10 bytes, the first 5 reach the
      // file.
      put(bytes.substr(0, bytes.size() / 2));
      return result;
    }
    const std::size_t end = position_ + bytes.size();
    // Only bytes past the present end need space; overwriting costs none.
    const std::size_t growth = end > file_->content.size() ? end - file_->content.size() : 0;
    if (const std::size_t free = room(); growth > free) {
      // Writes what still fits. At position 4 of an 8-byte file, 10 bytes would grow it by 6; with
      // 2 free, 10 - (6 - 2) = 6 bytes are written and the file ends at 10.
      put(bytes.substr(0, bytes.size() - (growth - free)));
      return FileResult::DiskFull;
    }
    put(bytes);
    return FileResult::Ok;
  }

  FileResult truncate(std::size_t size) override {
    if (!handle_.open()) return FileResult::Failed;
    if (files_.holding > 0) ++files_.changesHeld;
    const FileResult result = files_.injected(Step::Truncate);
    // Never lengthens the file: a size of 20 leaves 10 bytes as they are. The write position does
    // not move.
    if (result == FileResult::Ok) file_->content.resize(std::min(size, file_->content.size()));
    return result;
  }

  FileResult setOwner(unsigned owner, unsigned group) override {
    if (!handle_.open()) return FileResult::Failed;
    const FileResult result = files_.injected(Step::SetOwner);
    if (result == FileResult::Ok) {
      file_->owner = owner;
      file_->group = group;
    }
    return result;
  }

  FileResult setMode(unsigned mode) override {
    if (!handle_.open()) return FileResult::Failed;
    const FileResult result = files_.injected(Step::SetMode);
    // Keeps the permission bits with set-user-ID, set-group-ID and sticky, and drops any file type
    // bits.
    if (result == FileResult::Ok) file_->mode = mode & 07777;
    return result;
  }

  FileResult sync() override {
    if (!handle_.open()) return FileResult::Failed;
    // The hook runs before the result is decided, so it also runs for a sync that is set to fail.
    if (files_.duringSync) files_.duringSync();
    return files_.injected(Step::Sync);
  }

  FileResult close() override {
    if (!handle_.open()) return FileResult::Failed;
    // The handle and the lock are given up even when the injected result is a failure, so a failed
    // close cannot be repeated: the next call returns Failed at the check above.
    handle_.release();
    unlock();
    return files_.injected(Step::Close);
  }

 private:
  std::size_t room() const {
    const std::size_t used = files_.usedSpace();
    // diskSize can be below what is already used; the comparison keeps the unsigned difference
    // from wrapping to a huge value.
    return files_.diskSize > used ? files_.diskSize - used : 0;
  }

  void unlock() {
    if (locking_) --file_->locksHere;
    // Clearing the flag lets close() and the destructor both call this while locksHere drops once.
    locking_ = false;
  }

  void put(std::string_view bytes) {
    std::string& content = file_->content;
    // Grows the content only when the bytes reach past its end; a gap before the position is
    // filled with zero bytes.
    if (content.size() < position_ + bytes.size()) content.resize(position_ + bytes.size());
    std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += bytes.size();
  }

  MemoryFileSystem& files_;
  std::shared_ptr<Entry> file_;
  std::size_t position_ = 0;
  OpenHandle handle_;
  bool locking_;  // the handle holds a write lock on the file
};

class MemorySignalHold : public SignalHold {
 public:
  // A counter instead of a flag, so that holds can nest; writes and truncations count as held
  // while it is above zero.
  explicit MemorySignalHold(int& holding) : holding_(holding) { ++holding_; }
  ~MemorySignalHold() override { --holding_; }
  MemorySignalHold(const MemorySignalHold&) = delete;
  MemorySignalHold& operator=(const MemorySignalHold&) = delete;

 private:
  int& holding_;
};

}  // namespace

std::unique_ptr<SignalHold> MemoryFileSystem::holdFatalSignals() { return std::make_unique<MemorySignalHold>(holding); }

void MemoryFileSystem::put(const std::string& name, std::string content, unsigned mode) {
  auto file = std::make_shared<Entry>();
  file->content = std::move(content);
  file->mode = mode;
  // A new Entry takes over the name. Handles and hard links of an earlier file keep the old Entry
  // with its old content.
  entries_[name] = Slot{std::move(file), {}, 0};
}

void MemoryFileSystem::makeDirectory(const std::string& name) {
  auto file = std::make_shared<Entry>();
  file->directory = true;
  file->mode = 0755;
  entries_[name] = Slot{std::move(file), {}, 0};
}

void MemoryFileSystem::link(const std::string& existing, const std::string& name) {
  // Both names share one Entry, so a change through either shows in both. An unknown existing name
  // throws std::out_of_range.
  entries_[name] = Slot{entries_.at(existing).file, {}, 0};
}

void MemoryFileSystem::symlink(const std::string& name, const std::string& target, unsigned owner) {
  // The null file is what marks the slot as a link. The target is not looked up, so it may be
  // missing.
  entries_[name] = Slot{nullptr, target, owner};
}

MemoryFileSystem::Entry& MemoryFileSystem::entry(const std::string& name) {
  const std::shared_ptr<Entry> file = find(name);
  if (!file) throw std::out_of_range("no file " + name);
  // The reference does not keep the file alive: it is valid while a name or an open handle still
  // holds the Entry.
  return *file;
}

const std::string& MemoryFileSystem::content(const std::string& name) const {
  const std::shared_ptr<Entry> file = find(name);
  if (!file) throw std::out_of_range("no file " + name);
  return file->content;
}

bool MemoryFileSystem::isSymlink(const std::string& name) const {
  const auto it = entries_.find(name);
  return it != entries_.end() && !it->second.file;
}

int MemoryFileSystem::links(const std::string& name) const {
  const std::shared_ptr<Entry> file = find(name);
  return file ? links(*file) : 0;
}

int MemoryFileSystem::links(const Entry& file) const {
  // Counts the names that share this Entry. Symbolic links do not count, and a file whose last
  // name is gone has 0.
  return static_cast<int>(
      std::count_if(entries_.begin(), entries_.end(), [&](const auto& e) { return e.second.file.get() == &file; }));
}

void MemoryFileSystem::failAt(Step step, FileResult result, int occurrence) {
  // The occurrence is counted from now on: after 3 calls of a step, occurrence 1 makes the fourth
  // one fail.
  failures_.push_back({step, result, calls(step) + occurrence});
}

std::vector<std::string> MemoryFileSystem::names() const {
  std::vector<std::string> result;
  for (const auto& [name, e] : entries_) result.push_back(name);
  return result;
}

int MemoryFileSystem::calls(Step step) const {
  const auto it = calls_.find(step);
  return it == calls_.end() ? 0 : it->second;
}

FileResult MemoryFileSystem::injected(Step step) {
  // Every call is counted, failing or not. As the count only rises, a planned failure strikes once
  // and later calls succeed again.
  const int call = ++calls_[step];
  for (const Failure& f : failures_) {
    if (f.step == step && f.occurrence == call) return f.result;
  }
  return FileResult::Ok;
}

std::size_t MemoryFileSystem::usedSpace() const {
  std::vector<const Entry*> counted;
  std::size_t used = 0;
  for (const auto& [name, e] : entries_) {
    // A file with several names takes its space once, so two names for 10 bytes use 10. Symbolic
    // links take none.
    if (!e.file || std::find(counted.begin(), counted.end(), e.file.get()) != counted.end()) continue;
    counted.push_back(e.file.get());
    used += e.file->content.size();
  }
  return used;
}

FileResult MemoryFileSystem::follow(std::string_view name, std::string& target) const {
  std::string current(name);
  // Up to 40 links are followed; the last round only finds that the name reached is no link.
  for (int followed = 0; followed <= 40; ++followed) {
    const auto it = entries_.find(current);
    if (it == entries_.end() || it->second.file) {
      // A name that does not exist also ends the search with Ok, so callers must look the target
      // up themselves.
      target = std::move(current);
      return FileResult::Ok;
    }
    const std::string& link = it->second.link;
    // A relative target counts from the directory of the link, not of the first name: "d/a"
    // linking to "b" leads to "d/b".
    current = link.starts_with('/') ? link : std::string(placeOf(current)) + link;
  }
  return FileResult::Failed;  // a loop
}

std::shared_ptr<MemoryFileSystem::Entry> MemoryFileSystem::find(std::string_view name) const {
  std::string target;
  // A loop and a missing file both come back as null; callers that must tell them apart call
  // follow() first.
  if (follow(name, target) != FileResult::Ok) return nullptr;
  const auto it = entries_.find(target);
  return it == entries_.end() ? nullptr : it->second.file;
}

FileResult MemoryFileSystem::listNames(const std::function<void(std::string_view name)>& visit) {
  if (const FileResult r = injected(Step::ListNames); r != FileResult::Ok) return r;
  for (const auto& [name, e] : entries_) {
    // Names with a slash lie in other directories and are left out. visit runs during the walk, so
    // it must not remove the entry it is given.
    if (placeOf(name).empty()) visit(name);
  }
  return FileResult::Ok;
}

FileResult MemoryFileSystem::resolve(std::string_view name, std::string& target) {
  if (const FileResult r = injected(Step::Resolve); r != FileResult::Ok) return r;
  return follow(name, target);
}

FileResult MemoryFileSystem::info(std::string_view name, FileInfo& info) {
  if (const FileResult r = injected(Step::Info); r != FileResult::Ok) return r;
  std::string target;
  // Following here first lets a loop of links return Failed, while a missing target becomes
  // NotFound below.
  if (const FileResult r = follow(name, target); r != FileResult::Ok) return r;
  const std::shared_ptr<Entry> e = find(target);
  if (!e) return FileResult::NotFound;
  info = infoOf(*e, links(*e));
  return FileResult::Ok;
}

FileResult MemoryFileSystem::linkInfo(std::string_view name, FileInfo& info) {
  if (const FileResult r = injected(Step::LinkInfo); r != FileResult::Ok) return r;
  // Looks up the name itself without following it, so a link is described even when its target is
  // missing.
  const auto it = entries_.find(name);
  if (it == entries_.end()) return FileResult::NotFound;
  if (it->second.file) {
    info = infoOf(*it->second.file, links(*it->second.file));
  } else {
    info.kind = FileInfo::Kind::Link;
    info.mode = 0777;
    info.owner = it->second.linkOwner;
    info.group = it->second.linkOwner;
    info.links = 1;
  }
  return FileResult::Ok;
}

FileResult MemoryFileSystem::readLink(std::string_view name, std::string& target) {
  if (const FileResult r = injected(Step::ReadLink); r != FileResult::Ok) return r;
  const auto it = entries_.find(name);
  if (it == entries_.end()) return FileResult::NotFound;
  if (it->second.file) return FileResult::Failed;  // not a link
  const std::string& link = it->second.link;
  // Goes one step only, unlike resolve(), and returns a relative target with the link's directory
  // put before it.
  target = link.starts_with('/') ? link : std::string(placeOf(name)) + link;
  return FileResult::Ok;
}

FileResult MemoryFileSystem::openForReading(std::string_view name, std::unique_ptr<InputFile>& file) {
  if (const FileResult r = injected(Step::OpenForReading); r != FileResult::Ok) return r;
  const std::shared_ptr<Entry> e = find(name);
  if (!e) return FileResult::NotFound;
  if (e->directory) return FileResult::IsDirectory;
  // Any one read bit is enough; the owner and group of the file are not compared with the user.
  if (userId != 0 && (e->mode & 0444) == 0) return FileResult::AccessDenied;  // root reads any file
  if (openFiles() >= maxOpenFiles) return FileResult::TooManyFiles;
  file = std::make_unique<MemoryInputFile>(*this, e, openFiles_);
  // The reader has copied the content by now, so a change the hook makes to the file does not show
  // in what is read.
  if (afterOpen) afterOpen(name);
  return FileResult::Ok;
}

FileResult MemoryFileSystem::lockForWriting(std::string_view name, std::unique_ptr<OutputFile>& file) {
  if (const FileResult r = injected(Step::LockForWriting); r != FileResult::Ok) return r;
  const std::shared_ptr<Entry> e = find(name);
  if (!e) return FileResult::NotFound;
  if (e->directory) return FileResult::IsDirectory;
  if (openFiles() >= maxOpenFiles) return FileResult::TooManyFiles;
  // A held lock is reported at once, without waiting, whether it is another program's or from a
  // handle opened here.
  if (e->lockedByOther || e->locksHere > 0) return FileResult::Locked;
  // The content is not cleared: old bytes past the last write stay until truncate() cuts them off.
  file = std::make_unique<MemoryOutputFile>(*this, e, openFiles_, true);
  return FileResult::Ok;
}

FileResult MemoryFileSystem::createTemporary(std::string_view beside, std::string& name,
                                             std::unique_ptr<OutputFile>& file) {
  if (const FileResult r = injected(Step::CreateTemporary); r != FileResult::Ok) return r;
  if (openFiles() >= maxOpenFiles) return FileResult::TooManyFiles;
  std::string candidate;
  // The temporary file gets the directory of beside, so "d/x" gives "d/~tmp" and a number. Names
  // already taken are skipped.
  do candidate = std::string(placeOf(beside)) + "~tmp" + std::to_string(nextTemporary_++);
  while (has(candidate));
  auto created = std::make_shared<Entry>();
  created->owner = userId;
  entries_[candidate] = Slot{created, {}, 0};
  temporaries_.push_back(candidate);
  name = candidate;
  file = std::make_unique<MemoryOutputFile>(*this, created, openFiles_, false);
  return FileResult::Ok;
}

FileResult MemoryFileSystem::rename(std::string_view from, std::string_view to) {
  if (const FileResult r = injected(Step::Rename); r != FileResult::Ok) return r;
  const auto source = entries_.find(from);
  if (source == entries_.end()) return FileResult::NotFound;
  // Like POSIX rename: the target's own permissions do not matter, only that it is no directory; a
  // symbolic link of that name is replaced itself.
  if (const auto target = entries_.find(to);
      target != entries_.end() && target->second.file && target->second.file->directory) {
    return FileResult::IsDirectory;
  }
  // The slot is moved out before erase destroys it and stored afterwards, which also works when
  // both names are the same. A file already at the target loses that name only.
  Slot moved = std::move(source->second);
  entries_.erase(source);
  entries_[std::string(to)] = std::move(moved);
  return FileResult::Ok;
}

FileResult MemoryFileSystem::remove(std::string_view name) {
  if (const FileResult r = injected(Step::Remove); r != FileResult::Ok) return r;
  const auto it = entries_.find(name);
  if (it == entries_.end()) return FileResult::NotFound;
  if (it->second.file && it->second.file->directory) return FileResult::IsDirectory;  // unlink takes no directory
  // Only the name goes: a symbolic link is removed itself, and other hard links and open handles
  // keep the file.
  entries_.erase(it);
  return FileResult::Ok;
}

FileResult MemoryFileSystem::syncDirectory(std::string_view) { return injected(Step::SyncDirectory); }

}  // namespace telvex
