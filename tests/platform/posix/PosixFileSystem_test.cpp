// The settings file on real directories: what only a real directory has (the umask, the current
// directory, FIFOs, kinds of lock, file handles, a full disk, temporaries left by a power cut).
#include "platform/posix/PosixSettingsTestSupport.h"

namespace telvex {
namespace {

using namespace posixtest;
using testing::ExitStatus;
using testing::errorOf;
namespace fs = std::filesystem;

TEST(PosixSettingsFile, ANewFileGetsTheModeOfTheUmask) {
  TemporaryDirectory dir;
  PosixFileSystem files(dir.path().string());
  saveSettings(Settings{}, files);
  EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kDefaultFile);
  EXPECT_EQ(modeOf(dir / "TELVEX.DAT"), 0666u & ~currentUmask());
}

TEST(PosixSettingsFile, TheCurrentDirectoryIsTheOneAtTheTimeOfTheCall) {
  TemporaryDirectory first, second;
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

// Another user's file is refused; its own owner's group is kept.
TEST(PosixSettingsFile, AReplacedFileKeepsItsOwnerAndGroup) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  TemporaryDirectory dir;
  PosixFileSystem files(dir.path().string());
  writeFile(dir / "TELVEX.DAT", kDefaultFile, 0640);
  ASSERT_EQ(::chown((dir / "TELVEX.DAT").c_str(), 0, 5678), 0);
  saveSettings(custom(), files);
  EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kCustomFile);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "TELVEX.DAT").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(PosixSettingsFile, AFifoOfThatNameIsNeverReadOrReplaced) {
  TemporaryDirectory fifoDir;
  PosixFileSystem fifoFiles(fifoDir.path().string());
  ASSERT_EQ(::mkfifo((fifoDir / "telvex.dat").c_str(), 0644), 0);
  Settings s = custom();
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
  TemporaryDirectory dir;
  PosixFileSystem files(dir.path().string());
  for (short type : {F_RDLCK}) {  // a write lock held elsewhere: the contract of every file system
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
  TemporaryDirectory dir;
  PosixFileSystem files(dir.path().string());
  writeFile(dir / "TELVEX.DAT", kDefaultFile);
  std::unique_ptr<Directory> current;
  ASSERT_EQ(files.openCurrent(current), FileResult::Ok);
  std::unique_ptr<OutputFile> lock;
  ASSERT_EQ(current->lockForWriting("TELVEX.DAT", lock), FileResult::Ok);
  EXPECT_EQ(lockFile(dir / "TELVEX.DAT", F_RDLCK), -1);
  EXPECT_EQ(flockFile(dir / "TELVEX.DAT", LOCK_SH), -1);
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
  // Replacing needs three handles at once (the directory, the lock and the new file), creating two.
  for (const Case c : {Case{true, 0, kTooManyFiles}, Case{true, 2, kTooManyFiles}, Case{true, 3, 0},
                       Case{false, 0, kTooManyFiles}, Case{false, 1, kTooManyFiles}, Case{false, 2, 0}}) {
    TemporaryDirectory dir;
    if (c.existing) writeFile(dir / "TELVEX.DAT", kDefaultFile);
    const ExitStatus result = inChild([&](std::string& message) {
      if (!leaveFreeDescriptors(c.free)) {
        message = "could not use up the file handles";
        return 90;
      }
      PosixFileSystem files(dir.path().string());
      return errorOf([&] { saveSettings(custom(), files); });
    });
    EXPECT_EQ(result.code, c.error) << result.report() << " free " << c.free;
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
  TemporaryDirectory dir;
  writeFile(dir / "TELVEX.DAT", kCustomFile);
  const ExitStatus result = inChild([&](std::string& message) {
    if (!leaveFreeDescriptors(0)) return 90;
    PosixFileSystem files(dir.path().string());
    Settings s = custom();
    loadSettings(s, files);
    message = s.downloadPath;
    return s.foreground == 11 && s.downloadPath == "c:\\" ? 0 : 1;
  });
  EXPECT_EQ(result.code, 0) << result.report();
}

TEST(PosixSettingsFile, AFullDiskIsDiskFullAndLeavesTheOldFile) {
  TemporaryDirectory dir;
  const ExitStatus result = inChild([&](std::string& message) {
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
    CHILD_CHECK((dir.names() == std::vector<std::string>{"TELVEX.DAT", "filler"}), 15);

    // With the space back the same save goes through.
    CHILD_CHECK(::unlink((mount + "/filler").c_str()) == 0, 16);
    saveSettings(big, files);
    Settings loaded;
    loadSettings(loaded, files);
    CHILD_CHECK(loaded.downloadPath == big.downloadPath, 17);
    CHILD_CHECK(dir.names() == std::vector<std::string>{"TELVEX.DAT"}, 18);
    return 0;
  });
  if (result.code == kSkip) GTEST_SKIP() << "no tmpfs to fill: " << result.message;
  EXPECT_EQ(result.code, 0) << result.report();
  EXPECT_TRUE(dir.names().empty());  // the tmpfs went with the child's namespace
}

// A TELVEX.DAT of 2 GiB (a sparse file: no block of it on the disk) is judged by its size, unread,
// even where it begins with four good fields.
TEST(PosixSettingsFile, AHugeFileIsInputPastEndOfFileUnread) {
  TemporaryDirectory dir;
  writeFile(dir / "TELVEX.DAT", kCustomFile);
  ASSERT_EQ(::truncate((dir / "TELVEX.DAT").c_str(), off_t{1} << 31), 0);
  PosixFileSystem files(dir.path().string());
  Settings s = Settings{};
  EXPECT_EQ(errorOf([&] { loadSettings(s, files); }), kInputPastEndOfFile);
  EXPECT_EQ(s.foreground, 11);
}

// Sets a file's modification time to seconds ago.
void age(const std::string& path, long seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

TEST(PosixSettingsFile, ASaveRemovesTheUsersOwnTemporaryFilesOfUnfinishedSavesOlderThanAnHour) {
  TemporaryDirectory dir;
  PosixFileSystem files(dir.path().string());
  const bool root = ::geteuid() == 0;
  struct Entry {
    const char* name;
    long age;
    bool stays;
    bool others = false;  // another user's (only where the test may give it away)
  };
  const Entry entries[] = {
      {".TELVEX-AB12CD.tmp", 2 * 3600, false},                                    // left by a power cut
      {".TELVEX-ZZ0000.tmp", 3601, false},     {".TELVEX-AB12CE.tmp", 60, true},  // a save going on elsewhere
      {".TELVEX-ab12cd.tmp", 2 * 3600, true},                                     // not the pattern
      {".TELVEX-AB12C.tmp", 2 * 3600, true},   {"TELVEX-AB12CD.tmp", 2 * 3600, true}, {"notes.tmp", 2 * 3600, true},
      {".TELVEX-OTHER1.tmp", 2 * 3600, true, true},  // another user's save: theirs to clean up, even for root
  };
  for (const Entry& e : entries) {
    if (e.others && !root) continue;
    writeFile(dir / e.name, "x");
    if (e.others) {
      ASSERT_EQ(::chown((dir / e.name).c_str(), 65534, 65534), 0);
    }
    age(dir / e.name, e.age);
  }
  ASSERT_EQ(::symlink("TELVEX.DAT", (dir / ".TELVEX-LINK00.tmp").c_str()), 0);  // only regular files go
  age(dir / ".TELVEX-LINK00.tmp", 2 * 3600);
  writeFile(dir / "TELVEX.DAT", kDefaultFile);
  saveSettings(custom(), files);
  EXPECT_EQ(readFile(dir / "TELVEX.DAT"), kCustomFile);
  std::vector<std::string> expected{"TELVEX.DAT", ".TELVEX-LINK00.tmp"};
  for (const Entry& e : entries) {
    if (e.stays && (root || !e.others)) expected.push_back(e.name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.names(), expected);
}

}  // namespace
}  // namespace telvex
