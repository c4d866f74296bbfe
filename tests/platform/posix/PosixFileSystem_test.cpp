// The settings file on real directories: names, permissions, locks, file handles and a full disk.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "console/Errors.h"
#include "platform/posix/PosixFileSystem.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFormat.h"
#include "support/ErrorOf.h"
#include "support/ForkedChild.h"

namespace telvex {
namespace {

namespace fs = std::filesystem;

const std::string kDefaultFile = " 11 \r\n 0 \r\nc:\\\r\nc:\\pcplus\\\r\n";
const std::string kCustomFile = " 14 \r\n 1 \r\nd:\\in\\\r\ne:\\tel\\\r\n";

Settings custom() {
  Settings s;
  s.foreground = 14;
  s.background = 1;
  s.downloadPath = "d:\\in\\";
  s.programPath = "e:\\tel\\";
  return s;
}

using testing::ChildOutcome;
using testing::errorOf;
using testing::runInChild;

class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "telvex-settings-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const fs::path& path() const { return path_; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(path_)) result.push_back(entry.path().filename().string());
    std::sort(result.begin(), result.end());
    return result;
  }

 private:
  fs::path path_;
};

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ::chmod(path.c_str(), mode);
}

unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

mode_t currentUmask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Runs body in a forked child within a deadline of 20 s.
ChildOutcome inChild(const std::function<int(std::string& message)>& body) { return runInChild(body, 20.0); }

TEST(PosixSettingsFile, SavesAndLoadsInTheDirectory) {
  TempDir dir;
  PosixFileSystem files(dir.path().string());
  Settings s = custom();
  loadSettings(s, files);
  EXPECT_EQ(s.foreground, 11);
  EXPECT_EQ(s.programPath, "c:\\pcplus\\");
  EXPECT_TRUE(dir.names().empty());  // no file until a save

  saveSettings(s, files);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"TELVEX.DAT"});
  EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kDefaultFile);
  EXPECT_EQ(modeOf(dir / "TELVEX.DAT"), 0666u & ~currentUmask());

  saveSettings(custom(), files);
  EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kCustomFile);
  Settings loaded;
  loadSettings(loaded, files);
  EXPECT_EQ(loaded.foreground, 14);
  EXPECT_EQ(loaded.background, 1);
  EXPECT_EQ(loaded.downloadPath, "d:\\in\\");
  EXPECT_EQ(loaded.programPath, "e:\\tel\\");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"TELVEX.DAT"});
}

TEST(PosixSettingsFile, TheCurrentDirectoryIsTheOneAtTheTimeOfTheCall) {
  TempDir first, second;
  const fs::path before = fs::current_path();
  PosixFileSystem files;
  fs::current_path(first.path());
  saveSettings(custom(), files);
  fs::current_path(second.path());
  Settings s = custom();
  loadSettings(s, files);
  fs::current_path(before);
  EXPECT_EQ(first.names(), std::vector<std::string>{"TELVEX.DAT"});
  EXPECT_TRUE(second.names().empty());
  EXPECT_EQ(s.foreground, 11);  // nothing there: defaults
}

TEST(PosixSettingsFile, TheNameIsMatchedWithoutRegardToCase) {
  for (const char* name : {"telvex.dat", "Telvex.Dat"}) {
    TempDir dir;
    PosixFileSystem files(dir.path().string());
    writeFile(dir / name, kCustomFile, 0640);
    Settings s;
    loadSettings(s, files);
    EXPECT_EQ(s.downloadPath, "d:\\in\\") << name;
    s.foreground = 2;
    saveSettings(s, files);
    EXPECT_EQ(dir.names(), std::vector<std::string>{name});
    EXPECT_EQ(readFile(dir / name), " 2 \r\n 1 \r\nd:\\in\\\r\ne:\\tel\\\r\n");
    EXPECT_EQ(modeOf(dir / name), 0640u);
  }
}

TEST(PosixSettingsFile, AReplacedFileKeepsItsPermissionsAndOwner) {
  TempDir dir;
  PosixFileSystem files(dir.path().string());
  for (mode_t mode : {0600, 0640, 0604, 0660, 0200}) {
    writeFile(dir / "TELVEX.DAT", kDefaultFile, mode);
    saveSettings(custom(), files);
    EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kCustomFile);
    EXPECT_EQ(modeOf(dir / "TELVEX.DAT"), mode);
  }
  // Another user's file is refused; its own owner's group is kept.
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((dir / "TELVEX.DAT").c_str(), 0, 5678), 0);
    saveSettings(custom(), files);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "TELVEX.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, 5678u);
  }
}

TEST(PosixSettingsFile, AReadOnlyFileIsAPathFileAccessErrorAndStaysUnchanged) {
  // Read-only is the mode: root could write the file, yet it is refused all the same.
  for (mode_t mode : {0444, 0400, 0000, 0555}) {
    TempDir dir;
    PosixFileSystem files(dir.path().string());
    writeFile(dir / "TELVEX.DAT", kDefaultFile, mode);
    EXPECT_EQ(errorOf([&] { saveSettings(custom(), files); }), kPathFileAccessError) << mode;
    EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kDefaultFile);
    EXPECT_EQ(modeOf(dir / "TELVEX.DAT"), mode);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"TELVEX.DAT"});
  }
}

TEST(PosixSettingsFile, ADirectoryOrFifoOfThatNameIsNeverReadOrReplaced) {
  TempDir dir;
  PosixFileSystem files(dir.path().string());
  ASSERT_EQ(::mkdir((dir / "TELVEX.DAT").c_str(), 0755), 0);
  Settings s = custom();
  loadSettings(s, files);
  EXPECT_EQ(s.foreground, 11);
  EXPECT_EQ(errorOf([&] { saveSettings(custom(), files); }), kPathFileAccessError);
  EXPECT_TRUE(fs::is_directory(dir / "TELVEX.DAT"));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"TELVEX.DAT"});

  TempDir fifoDir;
  PosixFileSystem fifoFiles(fifoDir.path().string());
  ASSERT_EQ(::mkfifo((fifoDir / "telvex.dat").c_str(), 0644), 0);
  s = custom();
  loadSettings(s, fifoFiles);  // must not wait for a writer
  EXPECT_EQ(s.foreground, 11);
  EXPECT_EQ(errorOf([&] { saveSettings(custom(), fifoFiles); }), kPathFileAccessError);
  EXPECT_EQ(fifoDir.names(), std::vector<std::string>{"telvex.dat"});
}

// Takes an open-file-description lock of the given type on a new open of path; returns the descriptor.
int lockFile(const std::string& path, short type) {
  const int fd = ::open(path.c_str(), type == F_WRLCK ? O_RDWR : O_RDONLY);
  struct flock request {};
  request.l_type = type;
  request.l_whence = SEEK_SET;
  if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &request) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

TEST(PosixSettingsFile, ALockHeldElsewhereIsPermissionDenied) {
  TempDir dir;
  PosixFileSystem files(dir.path().string());
  for (short type : {F_WRLCK, F_RDLCK}) {
    writeFile(dir / "TELVEX.DAT", kDefaultFile);
    const int held = lockFile(dir / "TELVEX.DAT", type);
    ASSERT_GE(held, 0) << std::strerror(errno);
    EXPECT_EQ(errorOf([&] { saveSettings(custom(), files); }), kPermissionDenied);
    EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kDefaultFile);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"TELVEX.DAT"});
    ::close(held);
    saveSettings(custom(), files);
    EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kCustomFile);
  }
}

// Takes a flock lock on a new open of path; returns the descriptor, -1 when it is refused.
int flockFile(const std::string& path, int operation) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0 || ::flock(fd, operation | LOCK_NB) != 0) {
    if (fd >= 0) ::close(fd);
    return -1;
  }
  return fd;
}

TEST(PosixSettingsFile, TheSaveLockKeepsOthersOutWithEitherKind) {
  TempDir dir;
  PosixFileSystem files(dir.path().string());
  writeFile(dir / "TELVEX.DAT", kDefaultFile);
  std::unique_ptr<OutputFile> lock;
  ASSERT_EQ(files.lockForWriting("TELVEX.DAT", lock), FileResult::Ok);
  EXPECT_EQ(lockFile(dir / "TELVEX.DAT", F_RDLCK), -1);
  EXPECT_EQ(flockFile(dir / "TELVEX.DAT", LOCK_SH), -1);
  std::unique_ptr<OutputFile> second;
  EXPECT_EQ(files.lockForWriting("TELVEX.DAT", second), FileResult::Locked);
  lock.reset();
  for (const int fd : {lockFile(dir / "TELVEX.DAT", F_WRLCK), flockFile(dir / "TELVEX.DAT", LOCK_EX)}) {
    EXPECT_GE(fd, 0);
    ::close(fd);
  }
  EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kDefaultFile);  // locking changes nothing
}

// Leaves exactly free descriptors below the (lowered) limit; returns false if that failed.
bool leaveFreeDescriptors(int free) {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  limit.rlim_cur = std::min<rlim_t>(limit.rlim_cur, 256);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  std::vector<int> fds;
  for (int fd; (fd = ::open("/dev/null", O_RDONLY)) >= 0;) fds.push_back(fd);
  if (errno != EMFILE || static_cast<int>(fds.size()) < free) return false;
  for (int i = 0; i < free; ++i) ::close(fds[fds.size() - 1 - static_cast<std::size_t>(i)]);
  return true;
}

TEST(PosixSettingsFile, NoFreeFileHandleIsTooManyFiles) {
#if defined(__SANITIZE_ADDRESS__)
  // UBSan's vptr check probes memory through a pipe, which fails with no descriptor free.
  GTEST_SKIP() << "the sanitizer runtime needs file descriptors of its own";
#endif
  struct Case {
    bool existing;
    int free;
    int error;
  };
  // Replacing needs two handles at once (the lock and the new file), creating one.
  for (const Case c : {Case{true, 0, kTooManyFiles}, Case{true, 1, kTooManyFiles}, Case{true, 2, 0},
                       Case{false, 0, kTooManyFiles}, Case{false, 1, 0}}) {
    TempDir dir;
    if (c.existing) writeFile(dir / "TELVEX.DAT", kDefaultFile);
    const ChildOutcome result = inChild([&](std::string& message) {
      if (!leaveFreeDescriptors(c.free)) {
        message = "could not use up the file handles";
        return 90;
      }
      PosixFileSystem files(dir.path().string());
      return errorOf([&] { saveSettings(custom(), files); });
    });
    EXPECT_EQ(result.exitCode, c.error) << result.report() << " free " << c.free;
    if (c.error == 0) {
      EXPECT_EQ(dir.names(), std::vector<std::string>{"TELVEX.DAT"});
      EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kCustomFile);
    } else if (c.existing) {
      EXPECT_EQ(dir.names(), std::vector<std::string>{"TELVEX.DAT"});
      EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kDefaultFile);
    } else {
      EXPECT_TRUE(dir.names().empty());
    }
  }
  // Loading without a free handle cannot open the file: the defaults, silently.
  TempDir dir;
  writeFile(dir / "TELVEX.DAT", kCustomFile);
  const ChildOutcome result = inChild([&](std::string& message) {
    if (!leaveFreeDescriptors(0)) return 90;
    PosixFileSystem files(dir.path().string());
    Settings s = custom();
    loadSettings(s, files);
    message = s.downloadPath;
    return s.foreground == 11 && s.downloadPath == "c:\\" ? 0 : 1;
  });
  EXPECT_EQ(result.exitCode, 0) << result.report();
}

constexpr int kSkip = 77;

// Mounts a small tmpfs on path in a private mount namespace of this (child) process.
bool mountTmpfs(const std::string& path, const char* options, std::string& message) {
  if (::unshare(CLONE_NEWNS) != 0) {
    message = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("telvex-test", path.c_str(), "tmpfs", 0, options) != 0) {
    message = std::string("mount tmpfs: ") + std::strerror(errno);
    return false;
  }
  return true;
}

#define CHILD_CHECK(condition, code) \
  do { \
    if (!(condition)) { \
      message = "failed: " #condition; \
      return code; \
    } \
  } while (false)

std::vector<std::string> namesIn(const std::string& path) {
  std::vector<std::string> result;
  for (const auto& entry : fs::directory_iterator(path)) result.push_back(entry.path().filename().string());
  std::sort(result.begin(), result.end());
  return result;
}

TEST(PosixSettingsFile, AFullDiskIsDiskFullAndLeavesTheOldFile) {
  TempDir dir;
  const ChildOutcome result = inChild([&](std::string& message) {
    const std::string mount = dir.path().string();
    if (!mountTmpfs(mount, "size=64k,mode=0755", message)) return kSkip;
    PosixFileSystem files(mount);
    saveSettings(custom(), files);
    CHILD_CHECK(readFile(mount + "/TELVEX.DAT") == kCustomFile, 10);

    // Fill the disk up.
    const int filler = ::open((mount + "/filler").c_str(), O_WRONLY | O_CREAT, 0644);
    CHILD_CHECK(filler >= 0, 11);
    const std::string block(4096, 'f');
    while (::write(filler, block.data(), block.size()) > 0) {
    }
    while (::write(filler, block.data(), 1) > 0) {
    }
    CHILD_CHECK(errno == ENOSPC, 12);
    ::close(filler);

    Settings big = custom();
    big.downloadPath = std::string(30000, 'd');
    CHILD_CHECK(errorOf([&] { saveSettings(big, files); }) == kDiskFull, 13);
    CHILD_CHECK(readFile(mount + "/TELVEX.DAT") == kCustomFile, 14);
    CHILD_CHECK((namesIn(mount) == std::vector<std::string>{"TELVEX.DAT", "filler"}), 15);

    // With the space back the same save goes through.
    CHILD_CHECK(::unlink((mount + "/filler").c_str()) == 0, 16);
    saveSettings(big, files);
    Settings loaded;
    loadSettings(loaded, files);
    CHILD_CHECK(loaded.downloadPath == big.downloadPath, 17);
    CHILD_CHECK(namesIn(mount) == std::vector<std::string>{"TELVEX.DAT"}, 18);
    return 0;
  });
  if (result.exitCode == kSkip) GTEST_SKIP() << "no tmpfs to fill: " << result.message;
  EXPECT_EQ(result.exitCode, 0) << result.report();
  EXPECT_TRUE(dir.names().empty());  // the tmpfs went with the child's namespace
}

// Sets a file's modification time to seconds ago.
void age(const std::string& path, long seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(PosixSettingsFile, ASaveRemovesTemporaryFilesOfUnfinishedSavesOlderThanAnHour) {
  TempDir dir;
  PosixFileSystem files(dir.path().string());
  struct Entry {
    const char* name;
    long age;
    bool stays;
  };
  const Entry entries[] = {
      {".TELVEX-AB12CD.tmp", 2 * 3600, false},                                    // left by a power cut
      {".TELVEX-ZZ0000.tmp", 3601, false},     {".TELVEX-AB12CE.tmp", 60, true},  // a save going on elsewhere
      {".TELVEX-ab12cd.tmp", 2 * 3600, true},                                     // not the pattern
      {".TELVEX-AB12C.tmp", 2 * 3600, true},   {"TELVEX-AB12CD.tmp", 2 * 3600, true}, {"notes.tmp", 2 * 3600, true},
  };
  for (const Entry& e : entries) {
    writeFile(dir / e.name, "x");
    age(dir / e.name, e.age);
  }
  ASSERT_EQ(::symlink("TELVEX.DAT", (dir / ".TELVEX-LINK00.tmp").c_str()), 0);  // only regular files go
  age(dir / ".TELVEX-LINK00.tmp", 2 * 3600);
  writeFile(dir / "TELVEX.DAT", kDefaultFile);
  saveSettings(custom(), files);
  EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kCustomFile);
  std::vector<std::string> expected{"TELVEX.DAT", ".TELVEX-LINK00.tmp"};
  for (const Entry& e : entries)
    if (e.stays) expected.push_back(e.name);
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.names(), expected);
}

// A process that holds a lock of one kind on a file until it is destroyed.
class LockHolder {
 public:
  LockHolder(const std::string& path, bool useFlock) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      struct flock request {};
      request.l_type = F_WRLCK;
      request.l_whence = SEEK_SET;
      const bool locked = fd >= 0 && (useFlock ? ::flock(fd, LOCK_EX | LOCK_NB) : ::fcntl(fd, F_SETLK, &request)) == 0;
      const char answer = locked ? 1 : 0;
      char ignored;
      if (::write(ready[1], &answer, 1) == 1) {
        const ssize_t n = ::read(release[0], &ignored, 1);  // until the holder is destroyed
        static_cast<void>(n);
      }
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 0;
    locked_ = pid_ > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 1;
    ::close(ready[0]);
  }
  ~LockHolder() {
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int release_ = -1;
  bool locked_ = false;
};

// The bytes under a name, or what stands there instead.
std::string bytesOf(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return "<missing>";
  if (S_ISDIR(st.st_mode)) return "<directory>";
  if (::stat(path.c_str(), &st) != 0) return "<dangling>";
  return readFile(path);
}

std::string linkOf(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  return n < 0 ? "<no link>" : std::string(target, static_cast<std::size_t>(n));
}

// Names of temporary files anywhere below path.
std::vector<std::string> temporariesBelow(const std::string& path) {
  std::vector<std::string> found;
  for (const auto& entry : fs::recursive_directory_iterator(path)) {
    if (entry.path().filename().string().starts_with(".TELVEX-")) found.push_back(entry.path().string());
  }
  return found;
}

constexpr uid_t kUnprivileged = 65534;  // nobody

// Makes the process an unprivileged user.
bool dropPrivileges(std::string& message) {
  if (::setgroups(0, nullptr) != 0 || ::setresgid(kUnprivileged, kUnprivileged, kUnprivileged) != 0 ||
      ::setresuid(kUnprivileged, kUnprivileged, kUnprivileged) != 0) {
    message = std::string("dropping privileges: ") + std::strerror(errno);
    return false;
  }
  return true;
}

// Every way a save meets the file and its directory, on a real directory, by each user the test can be.
// The program's directory is base/work; some rows put files in base/shared beside it.
TEST(PosixSettingsFile, SavingMeetsLinksLocksFullDisksAndPermissions) {
  Settings big = custom();
  big.downloadPath = std::string(30000, 'd');
  const std::string customText = kCustomFile;
  using Holders = std::vector<std::unique_ptr<LockHolder>>;
  struct Row {
    const char* name;
    const char* tmpfs;  // mount options of a tmpfs on base, nullptr for none
    std::function<bool(const std::string& base, Holders& holders)> setUp;
    const Settings* saved;
    int error;
    std::vector<std::pair<std::string, std::string>> bytesAfter;  // name below base, its bytes
    std::vector<std::pair<std::string, std::string>> linksAfter;  // name below base, the link it holds
  };
  const Settings customSettings = custom();
  // clang-format off
  const Row rows[] = {
      {"symbolic link", nullptr,
       [](const std::string& base, Holders&) {
         ::mkdir((base + "/shared").c_str(), 0755);
         writeFile(base + "/shared/real.dat", kDefaultFile, 0640);
         return ::symlink("../shared/real.dat", (base + "/work/TELVEX.DAT").c_str()) == 0;
       },
       &customSettings, 0, {{"shared/real.dat", customText}, {"work/TELVEX.DAT", customText}},
       {{"work/TELVEX.DAT", "../shared/real.dat"}}},
      {"dangling symbolic link", nullptr,
       [](const std::string& base, Holders&) {
         ::mkdir((base + "/shared").c_str(), 0755);
         return ::symlink((base + "/shared/new.dat").c_str(), (base + "/work/telvex.dat").c_str()) == 0;
       },
       &customSettings, 0, {{"shared/new.dat", customText}, {"work/telvex.dat", customText}}, {}},
      {"hard link", nullptr,
       [](const std::string& base, Holders&) {
         ::mkdir((base + "/shared").c_str(), 0755);
         writeFile(base + "/work/TELVEX.DAT", kDefaultFile);
         return ::link((base + "/work/TELVEX.DAT").c_str(), (base + "/shared/alias.dat").c_str()) == 0;
       },
       &customSettings, 0, {{"work/TELVEX.DAT", customText}, {"shared/alias.dat", customText}}, {}},
      {"writable file in a read-only directory", nullptr,
       [](const std::string& base, Holders&) {
         writeFile(base + "/work/TELVEX.DAT", kDefaultFile, 0664);
         return ::chmod((base + "/work").c_str(), 0555) == 0;
       },
       &customSettings, 0, {{"work/TELVEX.DAT", customText}}, {}},
      {"no free inode, the file exists", "size=64k,nr_inodes=3,mode=0755",
       [](const std::string& base, Holders&) {
         writeFile(base + "/work/TELVEX.DAT", kDefaultFile);
         return bytesOf(base + "/work/TELVEX.DAT") == kDefaultFile;
       },
       &customSettings, 0, {{"work/TELVEX.DAT", customText}}, {}},
      {"full disk, in place", "size=64k,nr_inodes=4,mode=0755",
       [](const std::string& base, Holders&) {
         writeFile(base + "/work/TELVEX.DAT", kDefaultFile);
         const int filler = ::open((base + "/work/filler").c_str(), O_WRONLY | O_CREAT, 0644);
         const std::string block(4096, 'f');
         while (::write(filler, block.data(), block.size()) > 0) {
         }
         while (::write(filler, block.data(), 1) > 0) {
         }
         const bool full = errno == ENOSPC;
         ::close(filler);
         return filler >= 0 && full && bytesOf(base + "/work/TELVEX.DAT") == kDefaultFile;
       },
       &big, kDiskFull, {{"work/TELVEX.DAT", kDefaultFile}}, {}},
      {"read-only file", nullptr,
       [](const std::string& base, Holders&) {
         writeFile(base + "/work/TELVEX.DAT", kDefaultFile, 0444);
         return true;
       },
       &customSettings, kPathFileAccessError, {{"work/TELVEX.DAT", kDefaultFile}}, {}},
      {"directory", nullptr,
       [](const std::string& base, Holders&) { return ::mkdir((base + "/work/TELVEX.DAT").c_str(), 0755) == 0; },
       &customSettings, kPathFileAccessError, {{"work/TELVEX.DAT", "<directory>"}}, {}},
      {"fcntl lock held by another process", nullptr,
       [](const std::string& base, Holders& holders) {
         writeFile(base + "/work/TELVEX.DAT", kDefaultFile);
         holders.push_back(std::make_unique<LockHolder>(base + "/work/TELVEX.DAT", false));
         return holders.back()->locked();
       },
       &customSettings, kPermissionDenied, {{"work/TELVEX.DAT", kDefaultFile}}, {}},
      {"flock lock held by another process", nullptr,
       [](const std::string& base, Holders& holders) {
         writeFile(base + "/work/TELVEX.DAT", kDefaultFile);
         holders.push_back(std::make_unique<LockHolder>(base + "/work/TELVEX.DAT", true));
         return holders.back()->locked();
       },
       &customSettings, kPermissionDenied, {{"work/TELVEX.DAT", kDefaultFile}}, {}},
  };
  // clang-format on
  std::vector<bool> asUnprivileged{false};
  if (::geteuid() == 0) asUnprivileged.push_back(true);
  int skipped = 0;
  std::string skips;
  for (const Row& row : rows) {
    for (const bool unprivileged : asUnprivileged) {
      const std::string label = std::string(row.name) + (unprivileged ? ", unprivileged" : ", as started");
      SCOPED_TRACE(label);
      TempDir dir;
      const ChildOutcome result = inChild([&](std::string& message) {
        const std::string base = dir.path().string();
        if (row.tmpfs != nullptr && !mountTmpfs(base, row.tmpfs, message)) return kSkip;
        CHILD_CHECK(::mkdir((base + "/work").c_str(), 0755) == 0, 20);
        if (unprivileged) {
          CHILD_CHECK(::chown(base.c_str(), kUnprivileged, kUnprivileged) == 0, 21);
          CHILD_CHECK(::chown((base + "/work").c_str(), kUnprivileged, kUnprivileged) == 0, 22);
          if (!dropPrivileges(message)) return 23;
        }
        Holders holders;
        CHILD_CHECK(row.setUp(base, holders), 24);
        PosixFileSystem files(base + "/work");
        const int error = errorOf([&] { saveSettings(*row.saved, files); });
        holders.clear();
        std::ostringstream report;
        if (error != row.error)
          report << "error " << error << " (" << errorMessage(error) << "), expected " << row.error << "; ";
        for (const auto& [name, bytes] : row.bytesAfter) {
          const std::string seen = bytesOf(base + "/" + name);
          if (seen != bytes) report << name << " holds " << seen.size() << " bytes \"" << seen.substr(0, 40) << "\"; ";
        }
        for (const auto& [name, target] : row.linksAfter) {
          if (linkOf(base + "/" + name) != target) report << name << " is no longer the link to " << target << "; ";
        }
        for (const std::string& left : temporariesBelow(base)) report << "left " << left << "; ";
        message = report.str();
        return message.empty() ? 0 : 1;
      });
      if (result.exitCode == kSkip) {
        ++skipped;
        skips += label + ": " + result.message + "\n";
        continue;
      }
      EXPECT_EQ(result.exitCode, 0) << result.report();
    }
  }
  if (skipped > 0) std::cout << "[  SKIPPED ] " << skipped << " rows without a tmpfs to fill:\n" << skips;
  if (!asUnprivileged.back()) std::cout << "[  SKIPPED ] the unprivileged pass: not started as root\n";
}

}  // namespace
}  // namespace telvex
