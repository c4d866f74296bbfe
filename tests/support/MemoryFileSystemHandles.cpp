/*
 * Gives the in-memory tree its open handles: directories, input files and output files that work
 * directly on shared Entry objects. A directory handle looks names up in its entry's map and hands
 * out further handles. Each handle shares ownership of its Entry, so removing or replacing a name
 * leaves an open file usable. Operations pass their Step to injected(), which counts the call and
 * may put a failure in place of the result. Limits, hooks and counters are read from the
 * MemoryFileSystem by reference, so it must outlive every call made on a handle.
 */
#include "support/MemoryFileSystemHandles.h"

#include <algorithm>

namespace telvex::memory_files {
namespace {

using Entry = MemoryFileSystem::Entry;
using Slot = MemoryFileSystem::Slot;
using Step = MemoryFileSystem::Step;

// Keeps a count of open handles up to date.
class OpenHandle {
 public:
  // The count is shared, not referenced, so a handle destroyed after the MemoryFileSystem still
  // has a valid number to decrement.
  explicit OpenHandle(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
  ~OpenHandle() { release(); }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  // Dropping the pointer makes a second release do nothing, so close() followed by the destructor
  // counts down once. The null pointer is also what open() tests.
  void release() {
    if (count_) --*count_;
    count_.reset();
  }
  bool open() const { return count_ != nullptr; }

 private:
  std::shared_ptr<int> count_;
};

// The caller supplies links because an Entry doesn't store how many names it has.
FileInfo infoOf(const Entry& e, int links) {
  FileInfo info;
  info.kind = e.directory ? FileInfo::Kind::Directory : FileInfo::Kind::Regular;
  info.mode = e.mode;
  info.owner = e.owner;
  info.group = e.group;
  info.links = static_cast<unsigned>(links);
  info.size = e.content.size();
  return info;
}

// Reads the content the file had when it was opened; tells what the file itself is now, whatever
// became of its name.
class MemoryInputFile : public InputFile {
 public:
  // content_ is copied from file_, not from the moved-from parameter, which relies on file_ being
  // declared before content_. Later writes to the entry don't reach this copy.
  MemoryInputFile(MemoryFileSystem& files, std::shared_ptr<Entry> file)
      : files_(files), file_(std::move(file)), content_(file_->content), handle_(files.fileCount()) {}

  // An injected failure returns 0, as the end of the content does, but leaves position_ where it
  // was.
  std::size_t read(char* buffer, std::size_t size) override {
    if (files_.injected(Step::Read) != FileResult::Ok) return 0;
    // With 10000 bytes of content, a readChunk of 4096 and a buffer of 8192, successive reads give
    // 4096, 4096, 1808 and then 0. position_ can't pass the content's size, so the subtraction
    // doesn't wrap.
    const std::size_t n = std::min({size, files_.readChunk, content_.size() - position_});
    std::copy_n(content_.data() + position_, n, buffer);
    position_ += n;
    return n;
  }

  FileResult info(FileInfo& info) override {
    if (const FileResult r = files_.injected(Step::OpenFileInfo); r != FileResult::Ok) return r;
    // Taken from the live entry, not the copy: the size may differ from what read() delivers, and
    // the link count is 0 once the last name is gone.
    info = infoOf(*file_, files_.links(*file_));
    return FileResult::Ok;
  }

 private:
  MemoryFileSystem& files_;
  std::shared_ptr<Entry> file_;
  std::string content_;
  std::size_t position_ = 0;
  OpenHandle handle_;
};

// Writes into a file from its start, overwriting what is there.
class MemoryOutputFile : public OutputFile {
 public:
  // Only counts the lock; lockForWriting has to refuse a file that is already locked before it
  // constructs this.
  MemoryOutputFile(MemoryFileSystem& files, std::shared_ptr<Entry> file, bool locking)
      : files_(files), file_(std::move(file)), handle_(files.fileCount()), locking_(locking) {
    if (locking_) ++file_->locksHere;
  }
  ~MemoryOutputFile() override { unlock(); }
  MemoryOutputFile(const MemoryOutputFile&) = delete;
  MemoryOutputFile& operator=(const MemoryOutputFile&) = delete;

  FileResult info(FileInfo& info) override {
    if (!handle_.open()) return FileResult::Failed;
    if (const FileResult r = files_.injected(Step::OpenFileInfo); r != FileResult::Ok) return r;
    info = infoOf(*file_, files_.links(*file_));
    return FileResult::Ok;
  }

  // Checks the space without setting any aside, so a later write can still find the disk full.
  // Only growth counts: taking a file of 100 bytes to 150 needs 50 free. The first comparison also
  // keeps the unsigned subtraction from wrapping.
  FileResult reserve(std::size_t size) override {
    if (!handle_.open()) return FileResult::Failed;
    if (const FileResult r = files_.injected(Step::Reserve); r != FileResult::Ok) return r;
    return size <= file_->content.size() || size - file_->content.size() <= room() ? FileResult::Ok
                                                                                   : FileResult::DiskFull;
  }

  FileResult write(std::string_view bytes) override {
    if (!handle_.open()) return FileResult::Failed;
    // Counted before the injected result is known, so a failing write made under a hold counts as
    // well.
    if (files_.holding > 0) ++files_.changesHeld;
    const FileResult result = files_.injected(Step::Write);
    if (result != FileResult::Ok) {
      // Half is rounded down: a failing write of 5 bytes stores 2 and moves position_ on by 2.
      put(bytes.substr(0, bytes.size() / 2));
      return result;
    }
    const std::size_t end = position_ + bytes.size();
    // Overwriting takes no new space. Writing 8 bytes at position 4 of a 10-byte file ends at 12,
    // a growth of 2.
    const std::size_t growth = end > file_->content.size() ? end - file_->content.size() : 0;
    if (const std::size_t free = room(); growth > free) {
      // Cuts off just the part that doesn't fit: with a growth of 2 and 1 byte free, 7 of the 8
      // bytes are stored.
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
    if (result == FileResult::Ok) {
      // The minimum means this can only shorten a file, not extend it. position_ stays put, so the
      // next write continues from the old offset.
      file_->content.resize(std::min(size, file_->content.size()));
      if (files_.afterChange) files_.afterChange(file_->content);
    }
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
    // Keeps the nine permission bits and the set-user-ID, set-group-ID and sticky bits, and drops
    // anything above them.
    if (result == FileResult::Ok) file_->mode = mode & 07777;
    return result;
  }

  FileResult sync() override {
    if (!handle_.open()) return FileResult::Failed;
    // The hook runs before injected() is asked, so it can still arrange a failure for this very
    // sync.
    if (files_.duringSync) files_.duringSync();
    return files_.injected(Step::Sync);
  }

  // The handle and the lock are given up before the injected result is fetched, so a close that
  // reports failure has closed the file all the same. Every later operation on it returns Failed.
  FileResult close() override {
    if (!handle_.open()) return FileResult::Failed;
    handle_.release();
    unlock();
    return files_.injected(Step::Close);
  }

 private:
  // Gives 0 instead of wrapping when the files already hold more than diskSize, as after a test
  // lowers it.
  std::size_t room() const {
    const std::size_t used = files_.usedSpace();
    return files_.diskSize > used ? files_.diskSize - used : 0;
  }

  // Clearing the flag keeps the destructor from releasing the same lock again after close().
  void unlock() {
    if (locking_) --file_->locksHere;
    locking_ = false;
  }

  // Stores bytes at position_ without checking the disk, so callers trim them first. If a truncate
  // left the file shorter than position_, resize fills the gap with zero bytes. afterChange runs
  // for partial writes too.
  void put(std::string_view bytes) {
    std::string& content = file_->content;
    if (content.size() < position_ + bytes.size()) content.resize(position_ + bytes.size());
    std::copy(bytes.begin(), bytes.end(), content.begin() + static_cast<std::ptrdiff_t>(position_));
    position_ += bytes.size();
    if (files_.afterChange) files_.afterChange(content);
  }

  MemoryFileSystem& files_;
  std::shared_ptr<Entry> file_;
  std::size_t position_ = 0;
  OpenHandle handle_;
  bool locking_;  // the handle holds a write lock on the file
};

// Bound to an Entry, not to a path, so it stays on the same directory when that is renamed.
class MemoryDirectory : public Directory {
 public:
  MemoryDirectory(MemoryFileSystem& files, std::shared_ptr<Entry> directory)
      : files_(files), directory_(std::move(directory)), handle_(files.directoryCount()) {}

  FileResult info(FileInfo& info) override {
    if (const FileResult r = files_.injected(Step::DirectoryInfo); r != FileResult::Ok) return r;
    info = infoOf(*directory_, 1);
    return FileResult::Ok;
  }

  FileResult listNames(const std::function<void(std::string_view name)>& visit) override {
    if (const FileResult r = files_.injected(Step::ListNames); r != FileResult::Ok) return r;
    // Walks the live map in sorted order, so visit must not erase the entry it is being shown.
    for (const auto& [name, slot] : directory_->entries) visit(name);
    return FileResult::Ok;
  }

  FileResult linkInfo(std::string_view name, FileInfo& info) override {
    if (const FileResult r = files_.injected(Step::LinkInfo); r != FileResult::Ok) return r;
    // These two names are resolved here instead of being looked up among the entries. At the root,
    // ".." gives the root again.
    if (name == "." || name == "..") {
      info = infoOf(name == "." ? *directory_ : *parentOf(directory_), 1);
      return FileResult::Ok;
    }
    const Slot* s = slot(name);
    if (s == nullptr) return FileResult::NotFound;
    if (s->file) {
      info = infoOf(*s->file, files_.links(*s->file));
    } else {
      info = FileInfo{};
      info.kind = FileInfo::Kind::Link;
      info.mode = 0777;
      info.owner = s->linkOwner;
      // A Slot stores one id for a link, which serves as both owner and group.
      info.group = s->linkOwner;
      info.size = s->link.size();
    }
    return FileResult::Ok;
  }

  FileResult readLink(std::string_view name, std::string& target) override {
    if (const FileResult r = files_.injected(Step::ReadLink); r != FileResult::Ok) return r;
    const Slot* s = slot(name);
    if (s == nullptr) return FileResult::NotFound;
    if (s->file) return FileResult::Failed;  // no link
    target = s->link;
    return FileResult::Ok;
  }

  // Takes a single name and follows no link: a link gives Failed, whereas a regular file gives
  // NotFound, so a caller can tell them apart.
  FileResult openDirectory(std::string_view name, std::unique_ptr<Directory>& directory) override {
    if (const FileResult r = files_.injected(Step::OpenDirectory); r != FileResult::Ok) return r;
    std::shared_ptr<Entry> found;
    if (name == "." || name == "..") {
      found = name == "." ? directory_ : parentOf(directory_);
    } else {
      const Slot* s = slot(name);
      if (s == nullptr) return FileResult::NotFound;
      if (!s->file) return FileResult::Failed;  // a link
      found = s->file;
    }
    if (!found->directory) return FileResult::NotFound;
    directory = std::make_unique<MemoryDirectory>(files_, found);
    return FileResult::Ok;
  }

  FileResult openForReading(std::string_view name, std::unique_ptr<InputFile>& file) override {
    if (const FileResult r = files_.injected(Step::OpenForReading); r != FileResult::Ok) return r;
    std::shared_ptr<Entry> e;
    if (const FileResult r = fileOf(name, e); r != FileResult::Ok) return r;
    // Any one read bit is enough, whoever owns the file: 0040 opens for every user, 0200 only for
    // root.
    if (files_.userId != 0 && (e->mode & 0444) == 0) return FileResult::AccessDenied;  // root reads any file
    // Input and output files share one count, so open output files use up this limit too.
    if (files_.openFiles() >= files_.maxOpenFiles) return FileResult::TooManyFiles;
    file = std::make_unique<MemoryInputFile>(files_, e);
    // The reader already has its copy of the content, so a hook that changes the file here affects
    // info() but not read().
    if (files_.afterOpen) files_.afterOpen(name);
    return FileResult::Ok;
  }

  FileResult lockForWriting(std::string_view name, std::unique_ptr<OutputFile>& file) override {
    if (const FileResult r = files_.injected(Step::LockForWriting); r != FileResult::Ok) return r;
    std::shared_ptr<Entry> e;
    if (const FileResult r = fileOf(name, e); r != FileResult::Ok) return r;
    if (files_.openFiles() >= files_.maxOpenFiles) return FileResult::TooManyFiles;
    // A lock held through another of this program's own handles also refuses, until that handle is
    // closed or destroyed.
    if (e->lockedByOther || e->locksHere > 0) return FileResult::Locked;
    file = std::make_unique<MemoryOutputFile>(files_, e, true);
    return FileResult::Ok;
  }

  FileResult createTemporary(std::string& name, std::unique_ptr<OutputFile>& file) override {
    if (const FileResult r = files_.injected(Step::CreateTemporary); r != FileResult::Ok) return r;
    if (files_.openFiles() >= files_.maxOpenFiles) return FileResult::TooManyFiles;
    std::string candidate;
    // Numbering starts after the temporaries handed out so far in the whole file system and skips
    // names in use: with two handed out and "~tmp3" present, the result is "~tmp4". The empty
    // candidate forces the first pass.
    for (std::size_t n = files_.temporaries().size() + 1; candidate.empty() || slot(candidate) != nullptr; ++n) {
      candidate = "~tmp" + std::to_string(n);
    }
    auto created = std::make_shared<Entry>();
    created->owner = files_.userId;
    directory_->entries[candidate] = Slot{created, {}, 0};
    // Records the path at creation; a later rename or remove doesn't change the record.
    files_.handedOut(files_.pathOf(*directory_) + candidate);
    name = candidate;
    file = std::make_unique<MemoryOutputFile>(files_, created, false);
    return FileResult::Ok;
  }

  FileResult rename(std::string_view from, std::string_view to) override {
    if (const FileResult r = files_.injected(Step::Rename); r != FileResult::Ok) return r;
    auto& entries = directory_->entries;
    const auto source = entries.find(from);
    if (source == entries.end()) return FileResult::NotFound;
    // Like POSIX rename: the target's own permissions do not matter, only that it is no directory; a
    // symbolic link of that name is replaced itself.
    if (const Slot* target = slot(to); target != nullptr && target->file && target->file->directory) {
      return FileResult::IsDirectory;
    }
    // Taking the slot out before storing it under the new name keeps the entry when from and to
    // are equal; storing first and erasing afterwards would lose it.
    Slot moved = std::move(source->second);
    entries.erase(source);
    entries[std::string(to)] = std::move(moved);
    return FileResult::Ok;
  }

  FileResult remove(std::string_view name) override {
    if (const FileResult r = files_.injected(Step::Remove); r != FileResult::Ok) return r;
    auto& entries = directory_->entries;
    const auto it = entries.find(name);
    if (it == entries.end()) return FileResult::NotFound;
    if (it->second.file && it->second.file->directory) return FileResult::IsDirectory;  // unlink takes no directory
    // Drops only this name. The Entry lives on while another name or an open handle shares it.
    entries.erase(it);
    return FileResult::Ok;
  }

  FileResult sync() override { return files_.injected(Step::SyncDirectory); }

 private:
  // The pointer goes into the map and is valid only until that entry is erased.
  const Slot* slot(std::string_view name) const {
    const auto it = directory_->entries.find(name);
    return it == directory_->entries.end() ? nullptr : &it->second;
  }

  // The regular file of the entry: a link is refused, as O_NOFOLLOW does.
  FileResult fileOf(std::string_view name, std::shared_ptr<Entry>& file) const {
    const Slot* s = slot(name);
    if (s == nullptr) return FileResult::NotFound;
    if (!s->file) return FileResult::Failed;
    if (s->file->directory) return FileResult::IsDirectory;
    file = s->file;
    return FileResult::Ok;
  }

  MemoryFileSystem& files_;
  std::shared_ptr<Entry> directory_;
  OpenHandle handle_;
};

}  // namespace

// The weak pointer avoids an ownership cycle between a directory and its parent. When it has
// expired or was not set, the directory stands in as its own parent, so the result isn't null.
std::shared_ptr<Entry> parentOf(const std::shared_ptr<Entry>& directory) {
  std::shared_ptr<Entry> parent = directory->parent.lock();
  return parent ? parent : directory;
}

// Asks for no injected result, unlike the handle's own openDirectory, so counting a step is left
// to the caller.
std::unique_ptr<Directory> openDirectory(MemoryFileSystem& files, std::shared_ptr<Entry> directory) {
  return std::make_unique<MemoryDirectory>(files, std::move(directory));
}

}  // namespace telvex::memory_files
