#include "support/MemoryFileSystem.h"

#include <algorithm>

namespace telvex {
namespace {

// Keeps the count of open handles up to date.
class OpenHandle {
 public:
  explicit OpenHandle(std::shared_ptr<int> count) : count_(std::move(count)) { ++*count_; }
  ~OpenHandle() { release(); }
  OpenHandle(const OpenHandle&) = delete;
  OpenHandle& operator=(const OpenHandle&) = delete;
  void release() {
    if (count_) --*count_;
    count_.reset();
  }
  bool open() const { return count_ != nullptr; }

 private:
  std::shared_ptr<int> count_;
};

class MemoryInputFile : public InputFile {
 public:
  MemoryInputFile(MemoryFileSystem& files, std::string content, std::shared_ptr<int> count)
      : files_(files), content_(std::move(content)), handle_(std::move(count)) {}

  std::size_t read(char* buffer, std::size_t size) override {
    if (files_.injected(MemoryFileSystem::Step::read) != FileResult::ok) return 0;
    const std::size_t n = std::min({size, files_.readChunk, content_.size() - position_});
    std::copy_n(content_.data() + position_, n, buffer);
    position_ += n;
    return n;
  }

 private:
  MemoryFileSystem& files_;
  std::string content_;
  std::size_t position_ = 0;
  OpenHandle handle_;
};

class MemoryOutputFile : public OutputFile {
 public:
  MemoryOutputFile(MemoryFileSystem& files, std::string name, std::shared_ptr<int> count)
      : files_(files), name_(std::move(name)), handle_(std::move(count)) {}

  FileResult write(std::string_view bytes) override {
    MemoryFileSystem::Entry* entry = usable();
    if (entry == nullptr) return FileResult::failed;
    const FileResult result = files_.injected(MemoryFileSystem::Step::write);
    if (result != FileResult::ok) {
      entry->content.append(bytes.substr(0, bytes.size() / 2));
      return result;
    }
    const std::size_t used = files_.usedSpace();
    const std::size_t room = files_.diskSize > used ? files_.diskSize - used : 0;
    if (bytes.size() > room) {
      entry->content.append(bytes.substr(0, room));
      return FileResult::diskFull;
    }
    entry->content.append(bytes);
    return FileResult::ok;
  }

  FileResult setOwner(unsigned owner, unsigned group) override {
    MemoryFileSystem::Entry* entry = usable();
    if (entry == nullptr) return FileResult::failed;
    const FileResult result = files_.injected(MemoryFileSystem::Step::setOwner);
    if (result == FileResult::ok) {
      entry->owner = owner;
      entry->group = group;
    }
    return result;
  }

  FileResult setMode(unsigned mode) override {
    MemoryFileSystem::Entry* entry = usable();
    if (entry == nullptr) return FileResult::failed;
    const FileResult result = files_.injected(MemoryFileSystem::Step::setMode);
    if (result == FileResult::ok) entry->mode = mode & 07777;
    return result;
  }

  FileResult sync() override {
    if (usable() == nullptr) return FileResult::failed;
    return files_.injected(MemoryFileSystem::Step::sync);
  }

  FileResult close() override {
    if (!handle_.open()) return FileResult::failed;
    handle_.release();
    return files_.injected(MemoryFileSystem::Step::close);
  }

 private:
  MemoryFileSystem::Entry* usable() { return handle_.open() ? files_.find(name_) : nullptr; }

  MemoryFileSystem& files_;
  std::string name_;
  OpenHandle handle_;
};

class MemoryFileLock : public FileLock {
 public:
  explicit MemoryFileLock(std::shared_ptr<int> count) : handle_(std::move(count)) {}

 private:
  OpenHandle handle_;
};

}  // namespace

void MemoryFileSystem::put(const std::string& name, std::string content, unsigned mode) {
  Entry& e = entries_[name];
  e = Entry{};
  e.content = std::move(content);
  e.mode = mode;
}

void MemoryFileSystem::makeDirectory(const std::string& name) {
  Entry& e = entries_[name];
  e = Entry{};
  e.directory = true;
  e.mode = 0755;
}

void MemoryFileSystem::failAt(Step step, FileResult result, int occurrence) {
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
  const int call = ++calls_[step];
  for (const Failure& f : failures_) {
    if (f.step == step && f.occurrence == call) return f.result;
  }
  return FileResult::ok;
}

std::size_t MemoryFileSystem::usedSpace() const {
  std::size_t used = 0;
  for (const auto& [name, e] : entries_) used += e.content.size();
  return used;
}

MemoryFileSystem::Entry* MemoryFileSystem::find(std::string_view name) {
  const auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second;
}

FileResult MemoryFileSystem::listNames(const std::function<void(std::string_view name)>& visit) {
  if (const FileResult r = injected(Step::listNames); r != FileResult::ok) return r;
  for (const auto& [name, e] : entries_) visit(name);
  return FileResult::ok;
}

FileResult MemoryFileSystem::info(std::string_view name, FileInfo& info) {
  if (const FileResult r = injected(Step::info); r != FileResult::ok) return r;
  const Entry* e = find(name);
  if (e == nullptr) return FileResult::notFound;
  info.kind = e->directory ? FileInfo::Kind::directory : FileInfo::Kind::regular;
  info.mode = e->mode;
  info.owner = e->owner;
  info.group = e->group;
  return FileResult::ok;
}

FileResult MemoryFileSystem::openForReading(std::string_view name, std::unique_ptr<InputFile>& file) {
  if (const FileResult r = injected(Step::openForReading); r != FileResult::ok) return r;
  const Entry* e = find(name);
  if (e == nullptr) return FileResult::notFound;
  if (e->directory) return FileResult::isDirectory;
  if ((e->mode & 0444) == 0) return FileResult::accessDenied;
  if (openFiles() >= maxOpenFiles) return FileResult::tooManyFiles;
  file = std::make_unique<MemoryInputFile>(*this, e->content, openFiles_);
  return FileResult::ok;
}

FileResult MemoryFileSystem::lockForWriting(std::string_view name, std::unique_ptr<FileLock>& lock) {
  if (const FileResult r = injected(Step::lockForWriting); r != FileResult::ok) return r;
  const Entry* e = find(name);
  if (e == nullptr) return FileResult::notFound;
  if (e->directory) return FileResult::isDirectory;
  if (openFiles() >= maxOpenFiles) return FileResult::tooManyFiles;
  if (e->lockedByOther) return FileResult::locked;
  lock = std::make_unique<MemoryFileLock>(openFiles_);
  return FileResult::ok;
}

FileResult MemoryFileSystem::createTemporary(std::string& name, std::unique_ptr<OutputFile>& file) {
  if (const FileResult r = injected(Step::createTemporary); r != FileResult::ok) return r;
  if (openFiles() >= maxOpenFiles) return FileResult::tooManyFiles;
  std::string candidate;
  do candidate = "~tmp" + std::to_string(nextTemporary_++);
  while (has(candidate));
  entries_[candidate] = Entry{};
  temporaries_.push_back(candidate);
  name = candidate;
  file = std::make_unique<MemoryOutputFile>(*this, candidate, openFiles_);
  return FileResult::ok;
}

FileResult MemoryFileSystem::rename(std::string_view from, std::string_view to) {
  if (const FileResult r = injected(Step::rename); r != FileResult::ok) return r;
  const auto source = entries_.find(from);
  if (source == entries_.end()) return FileResult::notFound;
  // Like POSIX rename: the target's own permissions do not matter, only that it is no directory.
  if (const Entry* target = find(to); target != nullptr && target->directory) return FileResult::isDirectory;
  Entry moved = std::move(source->second);
  entries_.erase(source);
  entries_[std::string(to)] = std::move(moved);
  return FileResult::ok;
}

FileResult MemoryFileSystem::remove(std::string_view name) {
  if (const FileResult r = injected(Step::remove); r != FileResult::ok) return r;
  const auto it = entries_.find(name);
  if (it == entries_.end()) return FileResult::notFound;
  entries_.erase(it);
  return FileResult::ok;
}

FileResult MemoryFileSystem::syncDirectory() { return injected(Step::syncDirectory); }

}  // namespace telvex
