#include "platform/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/posix/PendingTemporary.h"
#include "platform/signals/FatalSignals.h"

namespace telvex {
namespace {

FileResult fromErrno(int error) {
  switch (error) {
    case 0: return FileResult::Ok;
    case ENOENT:
    case ENOTDIR: return FileResult::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return FileResult::AccessDenied;
    case EISDIR: return FileResult::IsDirectory;
    case EAGAIN: return FileResult::Locked;
    case EMFILE:
    case ENFILE: return FileResult::TooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileResult::DiskFull;
    default: return FileResult::Failed;  // ELOOP: a symbolic link where none is followed
  }
}

FileResult lastError() { return fromErrno(errno); }

FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  info.kind = S_ISREG(st.st_mode)   ? FileInfo::Kind::Regular
              : S_ISDIR(st.st_mode) ? FileInfo::Kind::Directory
              : S_ISLNK(st.st_mode) ? FileInfo::Kind::Link
                                    : FileInfo::Kind::Other;
  info.mode = static_cast<unsigned>(st.st_mode & 07777);
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.links = static_cast<unsigned>(st.st_nlink);
  info.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
  return info;
}

FileResult infoOf(int fd, FileInfo& info) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return lastError();
  info = infoOf(st);
  return FileResult::Ok;
}

// The flags of every open of an entry: the entry itself, never what a link in its place names.
constexpr int kEntryFlags = O_CLOEXEC | O_NOCTTY | O_NOFOLLOW;

class PosixInputFile : public InputFile {
 public:
  explicit PosixInputFile(int fd) : fd_(fd) {}
  ~PosixInputFile() override { ::close(fd_); }
  PosixInputFile(const PosixInputFile&) = delete;
  PosixInputFile& operator=(const PosixInputFile&) = delete;

  std::size_t read(char* buffer, std::size_t size) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, size);
      if (n >= 0) return static_cast<std::size_t>(n);
      // A read interrupted before any byte arrived is tried again; a short count is passed on as
      // it is.
      if (errno != EINTR) return 0;
    }
  }

  FileResult info(FileInfo& info) override { return infoOf(fd_, info); }

 private:
  int fd_;
};

class PosixOutputFile : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

  FileResult info(FileInfo& info) override { return fd_ < 0 ? FileResult::Failed : infoOf(fd_, info); }

  FileResult reserve(std::size_t size) override {
    if (fd_ < 0) return FileResult::Failed;
    if (size == 0) return FileResult::Ok;
    for (;;) {
      // Allocates without changing the length; blocks already there are kept.
      if (::fallocate(fd_, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0) return FileResult::Ok;
      if (errno != EINTR) break;
    }
    if (errno != EOPNOTSUPP && errno != ENOSYS) return lastError();
    // A file system that cannot reserve: the free space must hold what the file lacks.
    struct stat st {};
    struct statvfs space {};
    if (::fstat(fd_, &st) != 0 || ::fstatvfs(fd_, &space) != 0) return lastError();
    // st_blocks counts units of 512 bytes, whatever the block size of the file system. For size
    // 10000 and 8 units, 4096 bytes are held and 5904 more must be free.
    const unsigned long long held = static_cast<unsigned long long>(st.st_blocks) * 512;
    if (size <= held) return FileResult::Ok;
    // f_bavail is what an unprivileged process may use, in units of f_frsize. This only compares
    // numbers and sets nothing aside, so a later write can still run out of space.
    const unsigned long long free = static_cast<unsigned long long>(space.f_bavail) * space.f_frsize;
    return size - held <= free ? FileResult::Ok : FileResult::DiskFull;
  }

  FileResult truncate(std::size_t size) override {
    if (fd_ < 0) return FileResult::Failed;
    return ::ftruncate(fd_, static_cast<off_t>(size)) == 0 ? FileResult::Ok : lastError();
  }

  FileResult write(std::string_view bytes) override {
    if (fd_ < 0) return FileResult::Failed;
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return lastError();
      }
      // Without progress the loop would never end, so a write of zero bytes counts as a full disk.
      if (n == 0) return FileResult::DiskFull;
      // A write may take only part of the bytes; the next pass goes on with the rest.
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return FileResult::Ok;
  }

  // Changing the owner can clear the set-user-ID and set-group-ID bits, so a mode that has them
  // must be set after this call.
  FileResult setOwner(unsigned owner, unsigned group) override {
    if (fd_ < 0) return FileResult::Failed;
    return ::fchown(fd_, owner, group) == 0 ? FileResult::Ok : lastError();
  }

  FileResult setMode(unsigned mode) override {
    if (fd_ < 0) return FileResult::Failed;
    return ::fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0 ? FileResult::Ok : lastError();
  }

  FileResult sync() override {
    if (fd_ < 0) return FileResult::Failed;
    return ::fsync(fd_) == 0 ? FileResult::Ok : lastError();
  }

  FileResult close() override {
    if (fd_ < 0) return FileResult::Failed;
    const int result = ::close(fd_);  // the descriptor is gone even when close reports an error
    fd_ = -1;
    // EINTR counts as success because the descriptor is already released; closing it again could
    // hit a file that another thread has just opened under the same number.
    return result == 0 || errno == EINTR ? FileResult::Ok : lastError();
  }

 private:
  int fd_;
};

// Keeps fd, opened without blocking, only when it is a regular file, and lets its reads and writes
// block again; anything else is closed: IsDirectory.
FileResult keepRegular(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileResult::IsDirectory;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return FileResult::Ok;
}

// Takes a write lock of both kinds on the open file fd, or closes it.
FileResult lockAll(int fd) {
  const auto refuse = [fd](int error) {
    ::close(fd);
    return error == EACCES || error == EAGAIN || error == EWOULDBLOCK ? FileResult::Locked : fromErrno(error);
  };
  // A file system without one kind of lock is written without it.
  const auto unsupported = [](int error) {
    return error == ENOLCK || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
  };
  // An open-file-description lock conflicts with every other fcntl lock on the file, in this process too;
  // the flock lock beside it with every other flock.
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;
  if (::fcntl(fd, F_OFD_SETLK, &request) != 0 && !unsupported(errno)) return refuse(errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !unsupported(errno)) return refuse(errno);
  return FileResult::Ok;
}

// Holds back the signals that end the program, so that a new file and its record come together.
class FatalSignalsHeld : public SignalHold {
 public:
  FatalSignalsHeld() {
    const sigset_t held = fatal_signals::fromOutside();
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  ~FatalSignalsHeld() override { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

// A directory as a descriptor that only locates it (O_PATH): it can be walked through with search
// permission alone; listing and syncing open it for reading when they need to.
class PosixDirectory : public Directory {
 public:
  explicit PosixDirectory(int fd) : fd_(fd) {}
  ~PosixDirectory() override {
    pending_temporary::clear(fd_);
    ::close(fd_);
  }
  PosixDirectory(const PosixDirectory&) = delete;
  PosixDirectory& operator=(const PosixDirectory&) = delete;

  FileResult info(FileInfo& info) override { return infoOf(fd_, info); }

  FileResult listNames(const std::function<void(std::string_view name)>& visit) override {
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lastError();
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
      const int error = errno;
      ::close(fd);
      return fromErrno(error);
    }
    for (;;) {
      errno = 0;
      const dirent* entry = ::readdir(dir);
      if (entry == nullptr) break;
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") visit(name);
    }
    const int error = errno;
    ::closedir(dir);
    return fromErrno(error);
  }

  FileResult linkInfo(std::string_view name, FileInfo& info) override {
    struct stat st {};
    if (::fstatat(fd_, std::string(name).c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return lastError();
    info = infoOf(st);
    return FileResult::Ok;
  }

  FileResult readLink(std::string_view name, std::string& target) override {
    char link[PATH_MAX];
    const ssize_t n = ::readlinkat(fd_, std::string(name).c_str(), link, sizeof link);
    if (n < 0) return lastError();  // EINVAL, no link: Failed
    if (n == 0 || static_cast<std::size_t>(n) == sizeof link) return FileResult::Failed;
    target.assign(link, static_cast<std::size_t>(n));
    return FileResult::Ok;
  }

  FileResult openDirectory(std::string_view name, std::unique_ptr<Directory>& directory) override {
    const std::string entry(name);
    const int fd = ::openat(fd_, entry.c_str(), O_PATH | O_DIRECTORY | kEntryFlags);
    if (fd < 0) {
      const int error = errno;
      struct stat st {};
      // O_PATH opens a link itself, which is then no directory.
      if (error == ENOTDIR && ::fstatat(fd_, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
        return FileResult::Failed;
      }
      return fromErrno(error);
    }
    directory = std::make_unique<PosixDirectory>(fd);
    return FileResult::Ok;
  }

  FileResult openForReading(std::string_view name, std::unique_ptr<InputFile>& file) override {
    // Non-blocking, so that a FIFO of that name cannot hang the open; only regular files are read.
    const int fd = ::openat(fd_, std::string(name).c_str(), O_RDONLY | O_NONBLOCK | kEntryFlags);
    if (fd < 0) return lastError();
    if (const FileResult regular = keepRegular(fd); regular != FileResult::Ok) return regular;
    file = std::make_unique<PosixInputFile>(fd);
    return FileResult::Ok;
  }

  FileResult lockForWriting(std::string_view name, std::unique_ptr<OutputFile>& file) override {
    const int fd = ::openat(fd_, std::string(name).c_str(), O_WRONLY | O_NONBLOCK | kEntryFlags);
    if (fd < 0) return errno == ENXIO ? FileResult::IsDirectory : lastError();  // ENXIO: a FIFO
    if (const FileResult regular = keepRegular(fd); regular != FileResult::Ok) return regular;
    if (const FileResult locked = lockAll(fd); locked != FileResult::Ok) return locked;
    file = std::make_unique<PosixOutputFile>(fd);
    return FileResult::Ok;
  }

  FileResult createTemporary(std::string& name, std::unique_ptr<OutputFile>& file) override {
    pending_temporary::removeStale(fd_, ::geteuid());
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string candidate = pending_temporary::freshName();
      const FatalSignalsHeld held;
      // Mode 0666 under the umask, as for any newly created file.
      const int fd = ::openat(fd_, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | kEntryFlags, 0666);
      if (fd >= 0) {
        pending_temporary::set(fd_, candidate);
        name = candidate;
        file = std::make_unique<PosixOutputFile>(fd);
        return FileResult::Ok;
      }
      if (errno != EEXIST) return lastError();
    }
    return FileResult::Failed;
  }

  FileResult rename(std::string_view from, std::string_view to) override {
    const std::string source(from);
    if (::renameat(fd_, source.c_str(), fd_, std::string(to).c_str()) != 0) return lastError();
    pending_temporary::clear(fd_, source);
    return FileResult::Ok;
  }

  FileResult remove(std::string_view name) override {
    const std::string entry(name);
    const int result = ::unlinkat(fd_, entry.c_str(), 0);
    const int error = errno;
    pending_temporary::clear(fd_, entry);
    return result == 0 ? FileResult::Ok : fromErrno(error);
  }

  FileResult sync() override {
    const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return lastError();
    const FileResult result = ::fsync(fd) == 0 ? FileResult::Ok : lastError();
    ::close(fd);
    return result;
  }

 private:
  int fd_;
};

FileResult openDirectoryAt(const char* path, std::unique_ptr<Directory>& directory) {
  const int fd = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  directory = std::make_unique<PosixDirectory>(fd);
  return FileResult::Ok;
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string directory) : directory_(std::move(directory)) {
  // path() looks at the last character of directory_, so it must not be empty.
  if (directory_.empty()) directory_ = ".";
}

FileResult PosixFileSystem::openCurrent(std::unique_ptr<Directory>& directory) {
  return openDirectoryAt(directory_.c_str(), directory);
}

FileResult PosixFileSystem::openRoot(std::unique_ptr<Directory>& directory) { return openDirectoryAt("/", directory); }

unsigned PosixFileSystem::user() { return ::geteuid(); }

std::unique_ptr<SignalHold> PosixFileSystem::holdFatalSignals() { return std::make_unique<FatalSignalsHeld>(); }

}  // namespace telvex
