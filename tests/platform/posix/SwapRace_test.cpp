// The save race on a real directory: in a sticky directory that every user may write, another user
// keeps making TELVEX.DAT a link to a private file of the program's user and removing it again
// while saves run one after another. The private file never changes.
#include "platform/posix/PosixSettingsTestSupport.h"

namespace telvex {
namespace {

using namespace posixtest;
using testing::errorOf;
namespace fs = std::filesystem;

constexpr const char* kOther = "65534";  // nobody
// A few hundred saves, more where the two ways a save can go have not both come up a few times yet.
constexpr int kSaves = 400;
constexpr int kMostSaves = 4000;
constexpr int kEachWay = 5;

// Another user, through setpriv, flipping TELVEX.DAT in dir between a link to target and nothing.
pid_t startFlipping(const fs::path& dir, const std::string& target) {
  const pid_t pid = ::fork();
  if (pid != 0) return pid;
  ::setpgid(0, 0);
  ::alarm(60);  // whatever becomes of the test
  if (::chdir(dir.c_str()) != 0) ::_exit(90);
  // Nothing there for a while after each link, so that saves begin on either.
  const char* script =
      "my $t = shift; while (1) { symlink($t, 'TELVEX.DAT'); unlink('TELVEX.DAT'); select(undef, undef, undef, 0.0002); }";
  ::execl("/usr/bin/setpriv", "setpriv", "--reuid", kOther, "--regid", kOther, "--clear-groups", "/usr/bin/perl",
          "-e", script, target.c_str(), static_cast<char*>(nullptr));
  ::_exit(91);
}

TEST(SwapRace, AnotherUsersLinkFlippedInWhileSavesRunNeverReachesThePrivateFile) {
  if (::geteuid() != 0) GTEST_SKIP() << "another user's process needs root to start";
  TemporaryDirectory base("telvex-race");
  ASSERT_EQ(::chmod(base.path().c_str(), 0755), 0);
  const fs::path shared = base.path() / "shared";
  const fs::path privateDir = base.path() / "private";
  const fs::path secret = privateDir / "secret.dat";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::mkdir(privateDir.c_str(), 0700), 0);
  writeFile(secret, "secret\n", 0600);

  testing::ChildReaper flipper(startFlipping(shared, secret.string()));
  ASSERT_TRUE(flipper.started());
  // The flipping has begun once the link has been seen.
  bool seen = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
       !seen && std::chrono::steady_clock::now() < until && !flipper.ended();) {
    struct stat st {};
    seen = ::lstat((shared / "TELVEX.DAT").c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  ASSERT_TRUE(seen) << "the other user's process did not start: " << flipper.status().report();

  PosixFileSystem files(shared.string());
  const Settings saved = custom();
  int refused = 0;
  int written = 0;
  int saves = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (; saves < kMostSaves && std::chrono::steady_clock::now() < deadline &&
         (saves < kSaves || refused < kEachWay || written < kEachWay);
       ++saves) {
    const int error = errorOf([&] { saveSettings(saved, files); });
    ASSERT_TRUE(error == 0 || error == kPathFileAccessError) << "save " << saves << ": error " << error;
    ++(error == 0 ? written : refused);
    // The file a save made stops the flipping in the sticky directory: it goes before the next save.
    struct stat st {};
    if (::lstat((shared / "TELVEX.DAT").c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      EXPECT_EQ(readFile(shared / "TELVEX.DAT"), kCustomFile);
      ::unlink((shared / "TELVEX.DAT").c_str());
    }
  }
  flipper.kill();

  EXPECT_EQ(readFile(secret), "secret\n");
  EXPECT_EQ(modeOf(secret), 0600u);
  // Both ways a save can go came up, so the saves did meet the link.
  EXPECT_GE(refused, kEachWay);
  EXPECT_GE(written, kEachWay);
  for (const auto& entry : fs::directory_iterator(shared)) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".TELVEX-")) << entry.path();
  }
  std::cout << "[          ] " << saves << " saves: " << written << " wrote TELVEX.DAT, " << refused
            << " met the link and were refused\n";
}

}  // namespace
}  // namespace telvex
