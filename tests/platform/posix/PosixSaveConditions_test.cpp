// Every way a save meets a real file and its directory: links, locks, full disks and permissions,
// by each user the test can be.
#include <grp.h>

#include "platform/posix/PosixSettingsTestSupport.h"

namespace telvex {
namespace {

using namespace posixtest;
using testing::ExitStatus;
using testing::errorOf;
namespace fs = std::filesystem;

// A process that holds a lock of one kind on a file until it is destroyed.
class LockHolder {
 public:
  // The lock must live in another process, because a process never conflicts with its own fcntl
  // locks. The child opens the file, tries the lock and sends one byte over the ready pipe, 1 or
  // 0; the constructor waits for that byte, so locked() is final once it returns.
  LockHolder(const std::string& path, bool useFlock) {
    int ready[2], release[2];
    if (::pipe(ready) != 0 || ::pipe(release) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      ::close(release[1]);
      const int fd = ::open(path.c_str(), O_RDWR);
      // The zeroed start and length make the fcntl lock cover the whole file, however long it
      // grows.
      struct flock request {};
      request.l_type = F_WRLCK;
      request.l_whence = SEEK_SET;
      // LOCK_NB and F_SETLK fail at once instead of waiting, so a lock already taken is answered
      // with 0 and cannot hang the test.
      const bool locked = fd >= 0 && (useFlock ? ::flock(fd, LOCK_EX | LOCK_NB) : ::fcntl(fd, F_SETLK, &request)) == 0;
      const char answer = locked ? 1 : 0;
      char ignored;
      if (::write(ready[1], &answer, 1) == 1) {
        // Nothing is ever written to this pipe: the read ends when its last write end closes. That
        // is why the child closed its own copy of release[1] first; with it open, the end would
        // never come.
        const ssize_t n = ::read(release[0], &ignored, 1);  // until the holder is destroyed
        static_cast<void>(n);
      }
      ::_exit(0);
    }
    child_.watch(pid);
    ::close(ready[1]);
    ::close(release[0]);
    release_ = release[1];
    char answer = 0;
    locked_ = pid > 0 && ::read(ready[0], &answer, 1) == 1 && answer == 1;
    ::close(ready[0]);
  }
  // Closing the pipe ends the child's read, and its exit drops the lock. The close has to come
  // before the wait, which would otherwise wait for a child that is waiting for us.
  ~LockHolder() {
    if (release_ >= 0) ::close(release_);
    child_.waitForEnd();
  }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  bool locked() const { return locked_; }

 private:
  testing::ChildReaper child_;
  int release_ = -1;
  bool locked_ = false;
};

// The bytes under a name, or what stands there instead.
std::string bytesOf(const std::string& path) {
  struct stat st {};
  // lstat looks at the name itself, so a link counts as present here even if its target is gone;
  // the stat below follows it and tells a dangling link from a file.
  if (::lstat(path.c_str(), &st) != 0) return "<missing>";
  if (S_ISDIR(st.st_mode)) return "<directory>";
  if (::stat(path.c_str(), &st) != 0) return "<dangling>";
  return readFile(path);
}

std::string linkOf(const std::string& path) {
  char target[4096];
  const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
  // readlink adds no terminating zero, so the length it returns bounds the string.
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
  // Groups go first, the user last: without root's user ID the process may no longer change its
  // groups. Setting the real, effective and saved IDs together leaves none to switch back to.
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
    // Runs in the child after any change of user, so that the files belong to the user who saves;
    // false ends the child with code 24.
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
         // The target does not exist yet, so the save has to create it through the link. Replacing
         // the link by a new file would leave shared/new.dat missing.
         return ::symlink((base + "/shared/new.dat").c_str(), (base + "/work/telvex.dat").c_str()) == 0;
       },
       &customSettings, 0, {{"shared/new.dat", customText}, {"work/telvex.dat", customText}}, {}},
      {"hard link", nullptr,
       [](const std::string& base, Holders&) {
         ::mkdir((base + "/shared").c_str(), 0755);
         writeFile(base + "/work/TELVEX.DAT", kDefaultFile);
         // Both names share one inode. Renaming a new file over TELVEX.DAT would leave alias.dat
         // with the default bytes, so the row passes only if the existing inode is rewritten.
         return ::link((base + "/work/TELVEX.DAT").c_str(), (base + "/shared/alias.dat").c_str()) == 0;
       },
       &customSettings, 0, {{"work/TELVEX.DAT", customText}, {"shared/alias.dat", customText}}, {}},
      {"writable file in a read-only directory", nullptr,
       [](const std::string& base, Holders&) {
         writeFile(base + "/work/TELVEX.DAT", kDefaultFile, 0664);
         // Mode 0555 keeps an unprivileged user from creating a temporary file beside the old one,
         // which leaves writing in place; root is not held back by it.
         return ::chmod((base + "/work").c_str(), 0555) == 0;
       },
       &customSettings, 0, {{"work/TELVEX.DAT", customText}}, {}},
      {"no free inode, the file exists", "size=64k,nr_inodes=3,mode=0755",
       [](const std::string& base, Holders&) {
         writeFile(base + "/work/TELVEX.DAT", kDefaultFile);
         // The three inodes are taken by the mount's root, work and TELVEX.DAT, so no temporary
         // file can be made. writeFile reports no failure, hence the reading back.
         return bytesOf(base + "/work/TELVEX.DAT") == kDefaultFile;
       },
       &customSettings, 0, {{"work/TELVEX.DAT", customText}}, {}},
      {"full disk, in place", "size=64k,nr_inodes=4,mode=0755",
       [](const std::string& base, Holders&) {
         writeFile(base + "/work/TELVEX.DAT", kDefaultFile);
         const int filler = ::open((base + "/work/filler").c_str(), O_WRONLY | O_CREAT, 0644);
         const std::string block(4096, 'f');
         // The filler takes the fourth inode, so again no temporary file is possible. Whole blocks
         // fill most of the space and the single bytes after them the rest.
         while (::write(filler, block.data(), block.size()) > 0) {
         }
         while (::write(filler, block.data(), 1) > 0) {
         }
         // Taken before the close, which may change errno.
         const bool full = errno == ENOSPC;
         ::close(filler);
         return filler >= 0 && full && bytesOf(base + "/work/TELVEX.DAT") == kDefaultFile;
       },
       &big, kDiskFull, {{"work/TELVEX.DAT", kDefaultFile}}, {}},
      {"read-only file", nullptr,
       [](const std::string& base, Holders&) {
         // Root could write to this file despite its mode, yet the row expects the same error in
         // both passes.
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
         // Without the lock the save would have nothing in its way, so a failed lock must fail the
         // setup.
         return holders.back()->locked();
       },
       &customSettings, kPermissionDenied, {{"work/TELVEX.DAT", kDefaultFile}}, {}},
      {"flock lock held by another process", nullptr,
       [](const std::string& base, Holders& holders) {
         writeFile(base + "/work/TELVEX.DAT", kDefaultFile);
         // Linux keeps flock and fcntl locks apart on local files, so a save that tests only one
         // kind would miss the other.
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
      TemporaryDirectory dir;
      const ExitStatus result = inChild([&](std::string& message) {
        const std::string base = dir.path().string();
        // The mount comes before work is created, since it would hide whatever base already held,
        // and before the change of user, since it needs privileges.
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
        // Holds for the saves that fail as well as for those that succeed.
        for (const std::string& left : temporariesBelow(base)) report << "left " << left << "; ";
        message = report.str();
        return message.empty() ? 0 : 1;
      });
      if (result.code == kSkip) {
        ++skipped;
        skips += label + ": " + result.message + "\n";
        continue;
      }
      EXPECT_EQ(result.code, 0) << result.report();
    }
  }
  if (skipped > 0) std::cout << "[  SKIPPED ] " << skipped << " rows without a tmpfs to fill:\n" << skips;
  if (!asUnprivileged.back()) std::cout << "[  SKIPPED ] the unprivileged pass: not started as root\n";
}

}  // namespace
}  // namespace telvex
