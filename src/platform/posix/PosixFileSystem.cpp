/*
 * Carries out file operations with POSIX calls on names taken relative to one directory, and turns
 * errno into FileResult. The pieces fit a save that writes a new file and renames it over the old
 * one: createTemporary makes the file and records it with pending_temporary, the returned
 * PosixOutputFile is filled and synced, rename puts it in place and drops the record, and
 * syncDirectory makes the new entry last. Fatal signals are blocked while a file is created and
 * recorded, so their handler finds both or neither. Opened files are handed out as objects that
 * own their descriptor.
 */
#include "platform/posix/PosixFileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <ctime>

#include "platform/posix/PendingTemporary.h"

namespace telvex {
namespace {

// Several errors share one result: ETXTBSY, from opening a running program for writing, counts as
// denied access, and a quota or file size limit counts as a full disk.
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
    default: return FileResult::Failed;
  }
}

FileResult lastError() { return fromErrno(errno); }

FileInfo infoOf(const struct stat& st) {
  FileInfo info;
  // Link can come only from linkInfo, which uses lstat; stat follows the link and describes its
  // target.
  info.kind = S_ISREG(st.st_mode)   ? FileInfo::Kind::Regular
              : S_ISDIR(st.st_mode) ? FileInfo::Kind::Directory
              : S_ISLNK(st.st_mode) ? FileInfo::Kind::Link
                                    : FileInfo::Kind::Other;
  // Drops the type bits but keeps set-user-ID, set-group-ID and sticky beside the permissions:
  // 0100644 becomes 0644.
  info.mode = static_cast<unsigned>(st.st_mode & 07777);
  info.owner = st.st_uid;
  info.group = st.st_gid;
  info.links = static_cast<unsigned>(st.st_nlink);
  return info;
}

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

  FileResult info(FileInfo& info) override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return lastError();
    info = infoOf(st);
    return FileResult::Ok;
  }

 private:
  int fd_;
};

// Owns the descriptor until close() gives it up; from then on fd_ is -1, the operations return
// Failed and the destructor does nothing. Locks taken by lockForWriting belong to this open file,
// so they last until it is closed.
class PosixOutputFile : public OutputFile {
 public:
  explicit PosixOutputFile(int fd) : fd_(fd) {}
  ~PosixOutputFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixOutputFile(const PosixOutputFile&) = delete;
  PosixOutputFile& operator=(const PosixOutputFile&) = delete;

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

// Six characters for a temporary name, different for every call in every process.
std::string uniqueSuffix() {
  static std::atomic<unsigned long long> counter{0};
  unsigned long long x = static_cast<unsigned long long>(::getpid()) * 0x9E3779B97F4A7C15ULL;
  x ^= static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  // The counter tells calls apart even when the clock has not moved between them, and being atomic
  // it gives each thread its own value.
  x += ++counter * 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 29;
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string suffix;
  for (int i = 0; i < 6; ++i) {
    // Six base-36 digits leave about 2.2 billion names out of 64 bits; O_EXCL in createTemporary
    // settles a clash.
    suffix += kDigits[x % 36];
    x /= 36;
  }
  return suffix;
}

constexpr std::string_view kTemporaryPrefix = ".TELVEX-";
constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::size_t kTemporaryLength = kTemporaryPrefix.size() + 6 + kTemporarySuffix.size();
// A temporary file this old was left by a save that never finished (a power cut, SIGKILL).
constexpr std::time_t kStaleSeconds = 3600;

// Decides which names the clean-up may unlink, so it must match what createTemporary makes: 8 + 6
// + 4 = 18 characters, as in .TELVEX-0AZ9K3.tmp. A lower-case letter among the six is refused. A
// change to the name's form must be made in both places.
bool isTemporaryName(std::string_view name) {
  if (name.size() != kTemporaryLength || !name.starts_with(kTemporaryPrefix) || !name.ends_with(kTemporarySuffix)) {
    return false;
  }
  for (const char c : name.substr(kTemporaryPrefix.size(), 6)) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

// Removes the temporary files of unfinished saves from the directory.
void removeStaleTemporaries(const std::string& directory) {
  DIR* dir = ::opendir(directory.c_str());
  // Cleaning up is a side job: a failure here or below is passed over and does not stop the save.
  if (dir == nullptr) return;
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (!isTemporaryName(entry->d_name)) continue;
    struct stat st {};
    // The age limit spares the file of a save still running in another process: with now at 10000,
    // only files changed before 6400 go. Links are not followed, so a link with such a name is
    // left alone.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_mtime < now - kStaleSeconds) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

// Holds back the signals that end the program, so that a new file and its record come together.
class FatalSignalsHeld : public SignalHold {
 public:
  FatalSignalsHeld() {
    sigset_t held;
    sigemptyset(&held);
    for (const int sig : pending_temporary::kFatalSignals) sigaddset(&held, sig);
    ::sigprocmask(SIG_BLOCK, &held, &previous_);
  }
  // Puts back the mask saved at construction instead of unblocking, so holds can nest: the one
  // inside createTemporary leaves the signals blocked if the caller already holds them. Nested
  // holds must end in reverse order. A signal that arrived meanwhile is delivered once it is
  // unblocked.
  ~FatalSignalsHeld() override { ::sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  FatalSignalsHeld(const FatalSignalsHeld&) = delete;
  FatalSignalsHeld& operator=(const FatalSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace

PosixFileSystem::PosixFileSystem(std::string directory) : directory_(std::move(directory)) {
  // path() looks at the last character of directory_, so it must not be empty.
  if (directory_.empty()) directory_ = ".";
}

// An absolute name is used as it stands; otherwise "/srv" and "a.txt" give "/srv/a.txt". Either
// way the result contains a slash, which directoryOf relies on.
std::string PosixFileSystem::path(std::string_view name) const {
  if (name.starts_with('/')) return std::string(name);
  std::string result = directory_;
  if (result.back() != '/') result += '/';
  result += name;
  return result;
}

FileResult PosixFileSystem::listNames(const std::function<void(std::string_view name)>& visit) {
  DIR* dir = ::opendir(directory_.c_str());
  if (dir == nullptr) return lastError();
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. It is
    // cleared on each pass because visit may have changed it.
    errno = 0;
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") visit(name);
  }
  // Saved before closedir, which may set errno itself.
  const int error = errno;
  ::closedir(dir);
  return fromErrno(error);
}

FileResult PosixFileSystem::readLink(std::string_view name, std::string& target) {
  char link[PATH_MAX];
  const ssize_t n = ::readlink(path(name).c_str(), link, sizeof link);
  if (n < 0) return lastError();
  // readlink reports no truncation, so a completely filled buffer may hold a cut-off target and is
  // refused.
  if (n == 0 || static_cast<std::size_t>(n) == sizeof link) return FileResult::Failed;
  const std::string_view held(link, static_cast<std::size_t>(n));
  // A relative link is read from the directory that holds it.
  const std::size_t slash = name.rfind('/');
  // "conf/a" holding "../b" gives "conf/../b", a name that path() can take again; for a name
  // without a slash the link's text already is one.
  target = held.starts_with('/') || slash == std::string_view::npos ? std::string(held)
                                                                    : std::string(name.substr(0, slash + 1)) + std::string(held);
  return FileResult::Ok;
}

// Follows the links by hand, so that the caller learns the name of the final file and can replace
// that file instead of the link. target is set only on success.
FileResult PosixFileSystem::resolve(std::string_view name, std::string& target) {
  std::string current(name);
  // As many links as the kernel follows in one path.
  for (int followed = 0;; ++followed) {
    struct stat st {};
    if (::lstat(path(current).c_str(), &st) != 0) {
      if (errno == ENOENT) break;  // nothing there: a dangling link names the file to create
      return lastError();
    }
    if (!S_ISLNK(st.st_mode)) break;  // the file itself
    // followed counts the links already taken: 40 are followed and a 41st is refused.
    if (followed == 40) return FileResult::Failed;  // a loop
    std::string next;
    if (const FileResult r = readLink(current, next); r != FileResult::Ok) return r;
    current = std::move(next);
  }
  target = std::move(current);
  return FileResult::Ok;
}

FileResult PosixFileSystem::info(std::string_view name, FileInfo& info) {
  struct stat st {};
  if (::stat(path(name).c_str(), &st) != 0) return lastError();
  info = infoOf(st);
  return FileResult::Ok;
}

FileResult PosixFileSystem::linkInfo(std::string_view name, FileInfo& info) {
  struct stat st {};
  if (::lstat(path(name).c_str(), &st) != 0) return lastError();
  info = infoOf(st);
  return FileResult::Ok;
}

unsigned PosixFileSystem::user() { return ::geteuid(); }

std::unique_ptr<SignalHold> PosixFileSystem::holdFatalSignals() { return std::make_unique<FatalSignalsHeld>(); }

FileResult PosixFileSystem::openForReading(std::string_view name, std::unique_ptr<InputFile>& file) {
  // Non-blocking, so that a FIFO of that name cannot hang the open; only regular files are read.
  const int fd = ::open(path(name).c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return lastError();
  struct stat st {};
  // Checked on the open descriptor and not by name, so that the file tested is the one that will
  // be read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return FileResult::IsDirectory;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file = std::make_unique<PosixInputFile>(fd);
  return FileResult::Ok;
}

FileResult PosixFileSystem::lockForWriting(std::string_view name, std::unique_ptr<OutputFile>& file) {
  // No O_TRUNC: the old contents must stay untouched until both locks are held. O_NONBLOCK makes a
  // FIFO without a reader fail at once instead of waiting.
  const int fd = ::open(path(name).c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return lastError();
  // Takes errno as an argument, so that the close cannot overwrite it before it is judged.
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
  // Start 0 and length 0 cover the whole file, including bytes added later. An
  // open-file-description lock also needs l_pid to be 0, which the initializer gives.
  request.l_type = F_WRLCK;
  request.l_whence = SEEK_SET;
  request.l_start = 0;
  request.l_len = 0;
  if (::fcntl(fd, F_OFD_SETLK, &request) != 0 && !unsupported(errno)) return refuse(errno);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && !unsupported(errno)) return refuse(errno);
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file = std::make_unique<PosixOutputFile>(fd);
  return FileResult::Ok;
}

std::string PosixFileSystem::directoryOf(std::string_view name) const {
  const std::string full = path(name);
  const std::size_t slash = full.rfind('/');
  // "/a.txt" has its only slash at 0 and belongs to "/", where cutting there would leave an empty
  // name; "./a.txt" gives ".".
  return slash == 0 ? "/" : full.substr(0, slash);
}

// Makes the file in the directory of beside because a rename cannot cross file systems.
FileResult PosixFileSystem::createTemporary(std::string_view beside, std::string& name,
                                            std::unique_ptr<OutputFile>& file) {
  const std::string directory = directoryOf(beside);
  removeStaleTemporaries(directory);
  // The new name as the other operations take it: in the same place as beside.
  const std::size_t slash = beside.rfind('/');
  const std::string_view place = slash == std::string_view::npos ? std::string_view{} : beside.substr(0, slash + 1);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate =
        std::string(place) + std::string(kTemporaryPrefix) + uniqueSuffix() + std::string(kTemporarySuffix);
    const std::string full = path(candidate);
    // Held from before the open until the path is recorded: a fatal signal in between would leave
    // a file that its handler knows nothing of. Each attempt has its own hold, released when the
    // pass ends.
    const FatalSignalsHeld held;
    // Mode 0666 under the umask, as for any newly created file.
    const int fd = ::open(full.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      // Records the full path, because rename and remove hand clear() the result of path() and the
      // two strings must be equal.
      pending_temporary::set(full);
      name = candidate;
      file = std::make_unique<PosixOutputFile>(fd);
      return FileResult::Ok;
    }
    // Only a name already taken is worth another try; other errors would come back with a new name
    // too.
    if (errno != EEXIST) return lastError();
  }
  return FileResult::Failed;
}

FileResult PosixFileSystem::rename(std::string_view from, std::string_view to) {
  const std::string source = path(from);
  if (::rename(source.c_str(), path(to).c_str()) != 0) return lastError();
  // Forgotten only after success: a failed rename leaves the temporary where it is, still recorded
  // for removal.
  pending_temporary::clear(source);
  return FileResult::Ok;
}

FileResult PosixFileSystem::remove(std::string_view name) {
  const std::string full = path(name);
  const int result = ::unlink(full.c_str());
  const int error = errno;
  pending_temporary::clear(full);
  return result == 0 ? FileResult::Ok : fromErrno(error);
}

// Takes the name of a file and syncs the directory that holds it: syncing the file alone does not
// guarantee that its new directory entry survives a power cut.
FileResult PosixFileSystem::syncDirectory(std::string_view name) {
  const int fd = ::open(directoryOf(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return lastError();
  // Worked out before the close, which could change errno.
  const FileResult result = ::fsync(fd) == 0 ? FileResult::Ok : lastError();
  ::close(fd);
  return result;
}

}  // namespace telvex
