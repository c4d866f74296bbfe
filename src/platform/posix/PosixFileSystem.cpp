#include "platform/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>

namespace telvex {
namespace {

FileResult fromErrno(int error) {
  switch (error) {
    case 0: return FileResult::ok;
    case ENOENT:
    case ENOTDIR: return FileResult::notFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return FileResult::accessDenied;
    case EISDIR: return FileResult::isDirectory;
    case EAGAIN: return FileResult::locked;
    case EMFILE:
    case ENFILE: return FileResult::tooManyFiles;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileResult::diskFull;
    default: return FileResult::failed;
  }
}

FileResult lastError() { return fromErrno(errno); }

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
      if (errno != EINTR) return 0;
    }
  }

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

  FileResult write(std::string_view bytes) override {
    if (fd_ < 0) return FileResult::failed;
    while (!bytes.empty()) {
      const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        return lastError();
      }
      if (n == 0) return FileResult::diskFull;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return FileResult::ok;
  }

  FileResult setOwner(unsigned owner, unsigned group) override {
    if (fd_ < 0) return FileResult::failed;
    return ::fchown(fd_, owner, group) == 0 ? FileResult::ok : lastError();
  }

  FileResult setMode(unsigned mode) override {
    if (fd_ < 0) return FileResult::failed;
    return ::fchmod(fd_, static_cast<mode_t>(mode & 07777)) == 0 ? FileResult::ok : lastError();
  }

  FileResult sync() override {
    if (fd_ < 0) return FileResult::failed;
    return ::fsync(fd_) == 0 ? FileResult::ok : lastError();
  }

  FileResult close() override {
    if (fd_ < 0) return FileResult::failed;
    const int result = ::close(fd_);  // the descriptor is gone even when close reports an error
    fd_ = -1;
    return result == 0 || errno == EINTR ? FileResult::ok : lastError();
  }

 private:
  int fd_;
};

class PosixFileLock : public FileLock {
 public:
  explicit PosixFileLock(int fd) : fd_(fd) {}
  ~PosixFileLock() override { ::close(fd_); }  // closing the description releases its lock
  PosixFileLock(const PosixFileLock&) = delete;
  PosixFileLock& operator=(const PosixFileLock&) = delete;

 private:
  int fd_;
};

// Six characters for a temporary name, different for every call in every process.
std::string uniqueSuffix() {
  static std::atomic<unsigned long long> counter{0};
  unsigned long long x = static_cast<unsigned long long>(::getpid()) * 0x9E3779B97F4A7C15ULL;
  x ^= static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  x += ++counter * 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 29;
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    suffix += kDigits[x % 36];
    x /= 36;
  }
  return suffix;
}

}  // namespace

PosixFileSystem::PosixFileSystem(std::string directory) : directory_(std::move(directory)) {
  if (directory_.empty()) directory_ = ".";
}

std::string PosixFileSystem::path(std::string_view name) const {
  std::string result = directory_;
  if (result.back() != '/') result += '/';
  result += name;
  return result;
}

FileResult PosixFileSystem::listNames(const std::function<void(std::string_view name)>& visit) {
  DIR* dir = ::opendir(directory_.c_str());
  if (dir == nullptr) return lastError();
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

FileResult PosixFileSystem::info(std::string_view name, FileInfo& info) {
  struct stat st {};
  if (::stat(path(name).c_str(), &st) != 0) return lastError();
  info.kind = S_ISREG(st.st_mode) ? FileInfo::Kind::regular
              : S_ISDIR(st.st_mode) ? FileInfo::Kind::directory
                                    : FileInfo::Kind::other;
  info.mode = static_cast<unsigned>(st.st_mode & 07777);
  info.owner = st.st_uid;
  info.group = st.st_gid;
  return FileResult::ok;
}

FileResult PosixFileSystem::openForReading(std::string_view name, std::unique_ptr<InputFile>& file) {
  // Non-blocking, so that a FIFO of that name cannot hang the open; only regular files are read.
  const int fd = ::open(path(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return lastError();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileResult::isDirectory;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file = std::make_unique<PosixInputFile>(fd);
  return FileResult::ok;
}

FileResult PosixFileSystem::lockForWriting(std::string_view name, std::unique_ptr<FileLock>& lock) {
  const int fd = ::open(path(name).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return lastError();
  // An open-file-description lock conflicts with every other open of the file, in this process too.
  struct flock request {};
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;
  if (::fcntl(fd, F_OFD_SETLK, &request) != 0) {
    const int error = errno;
    // A file system without locks is written unlocked.
    if (error != ENOLCK && error != EINVAL && error != ENOSYS) {
      ::close(fd);
      return error == EACCES || error == EAGAIN ? FileResult::locked : fromErrno(error);
    }
  }
  lock = std::make_unique<PosixFileLock>(fd);
  return FileResult::ok;
}

FileResult PosixFileSystem::createTemporary(std::string& name, std::unique_ptr<OutputFile>& file) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = ".TELVEX-" + uniqueSuffix() + ".tmp";
    // Mode 0666 under the umask, as for any newly created file.
    const int fd = ::open(path(candidate).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      name = std::move(candidate);
      file = std::make_unique<PosixOutputFile>(fd);
      return FileResult::ok;
    }
    if (errno != EEXIST) return lastError();
  }
  return FileResult::failed;
}

FileResult PosixFileSystem::rename(std::string_view from, std::string_view to) {
  return ::rename(path(from).c_str(), path(to).c_str()) == 0 ? FileResult::ok : lastError();
}

FileResult PosixFileSystem::remove(std::string_view name) {
  return ::unlink(path(name).c_str()) == 0 ? FileResult::ok : lastError();
}

FileResult PosixFileSystem::syncDirectory() {
  const int fd = ::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  const FileResult result = ::fsync(fd) == 0 ? FileResult::ok : lastError();
  ::close(fd);
  return result;
}

}  // namespace telvex
