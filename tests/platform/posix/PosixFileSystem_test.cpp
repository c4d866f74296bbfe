// The settings file on real directories: names, permissions, locks, file handles and a full disk.
#include <fcntl.h>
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
#include <sstream>
#include <vector>

#include "console/Errors.h"
#include "platform/posix/PosixFileSystem.h"
#include "settings/SettingsFile.h"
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
  if (::geteuid() == 0) {
    ASSERT_EQ(::chown((dir / "TELVEX.DAT").c_str(), 1234, 5678), 0);
    saveSettings(custom(), files);
    struct stat st {};
    ASSERT_EQ(::stat((dir / "TELVEX.DAT").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 1234u);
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
  ASSERT_EQ(files.lockForWriting("TELVEX.DAT", lock), FileResult::ok);
  EXPECT_EQ(lockFile(dir / "TELVEX.DAT", F_RDLCK), -1);
  EXPECT_EQ(flockFile(dir / "TELVEX.DAT", LOCK_SH), -1);
  std::unique_ptr<OutputFile> second;
  EXPECT_EQ(files.lockForWriting("TELVEX.DAT", second), FileResult::locked);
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

#define CHILD_CHECK(condition, code)            \
  do {                                          \
    if (!(condition)) {                         \
      message = "failed: " #condition;          \
      return code;                              \
    }                                           \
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

TEST(PosixSettingsFile, NoFreeInodeIsDiskFullAndLeavesTheOldFile) {
  TempDir dir;
  const ChildOutcome result = inChild([&](std::string& message) {
    const std::string mount = dir.path().string();
    // Room for the directory and one file: the settings file, but not a second one beside it.
    if (!mountTmpfs(mount, "size=64k,nr_inodes=2,mode=0755", message)) return kSkip;
    PosixFileSystem files(mount);
    saveSettings(custom(), files);
    CHILD_CHECK(readFile(mount + "/TELVEX.DAT") == kCustomFile, 10);
    Settings other = custom();
    other.foreground = 3;
    CHILD_CHECK(errorOf([&] { saveSettings(other, files); }) == kDiskFull, 11);
    CHILD_CHECK(readFile(mount + "/TELVEX.DAT") == kCustomFile, 12);
    CHILD_CHECK(namesIn(mount) == std::vector<std::string>{"TELVEX.DAT"}, 13);
    return 0;
  });
  if (result.exitCode == kSkip) GTEST_SKIP() << "no tmpfs to fill: " << result.message;
  EXPECT_EQ(result.exitCode, 0) << result.report();
}

}  // namespace
}  // namespace telvex
