// TELVEX.DAT of another user's, run end to end by a user of the test's own: refused files end the
// program before it draws anything, and no command runs; files the user may trust work as always.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"
#include "e2e/support/TerminalModes.h"

namespace telvex::e2e {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kUser = 4242;   // the user telvex runs as
constexpr unsigned kOther = 4343;  // someone else

// A directory of kUser's with a copy of telvex, a stand-in telvaro that records that it ran, and
// settings naming both.
class Home {
 public:
  Home() {
    fs::copy_file(TELVEX_BINARY, dir.path("telvex"));
    fs::create_directory(dir.path("bin"));
    dir.write("bin/telvaro", "#!/bin/sh\necho ran > '" + dir.path("ran").string() + "'\n");
    dir.write("alsa.conf", "pcm.!default { type null }\n");
    for (const char* name : {"telvex", "bin/telvaro"}) ::chmod(dir.path(name).c_str(), 0755);
    ::chmod(dir.path().c_str(), 0755);
    EXPECT_EQ(::chown(dir.path().c_str(), kUser, kUser), 0);
  }

  // The settings in name, owned by owner with mode.
  std::string settings(const std::string& name, unsigned owner, unsigned mode) const {
    const std::string path = dir.path(name).string();
    dir.write(name, " 11 \r\n 0 \r\n" + dir.path().string() + "/\r\n" + dir.path("bin").string() + "/\r\n");
    EXPECT_EQ(::chown(path.c_str(), owner, owner), 0);
    ::chmod(path.c_str(), mode);
    return path;
  }
  void link(const std::string& name, const std::string& target, unsigned owner) const {
    fs::create_symlink(target, dir.path(name));
    EXPECT_EQ(::lchown(dir.path(name).c_str(), owner, owner), 0);
  }

  // nb/, a directory of kOther's, with their link nb/dl back to this directory.
  void otherUsersDirectoryLink() const {
    fs::create_directory(dir.path("nb"));
    EXPECT_EQ(::chown(dir.path("nb").c_str(), kOther, kOther), 0);
    link("nb/dl", "..", kOther);
  }

  PtyOptions options() const {
    PtyOptions o = telvexIn(dir);
    o.argv = {"setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUser), "--clear-groups",
              dir.path("telvex").string()};
    o.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
    return o;
  }

  TemporaryDirectory dir;
};

struct Case {
  const char* name;
  std::function<void(const Home&)> setUp;
  const char* refusal;  // what the line says, nullptr: the file is used
};

const Case kCases[] = {
    {"own", [](const Home& h) { h.settings("TELVEX.DAT", kUser, 0644); }, nullptr},
    {"roots", [](const Home& h) { h.settings("TELVEX.DAT", 0, 0644); }, nullptr},
    {"own_group_writable", [](const Home& h) { h.settings("telvex.dat", kUser, 0664); }, nullptr},
    {"own_link_to_own_file",
     [](const Home& h) {
       h.settings("mine.dat", kUser, 0600);
       h.link("TELVEX.DAT", "mine.dat", kUser);
     },
     nullptr},
    {"another_users", [](const Home& h) { h.settings("TELVEX.DAT", kOther, 0644); },
     "TELVEX.DAT belongs to user 4343 and is not read; to use it, take it over (chown 4242 TELVEX.DAT)"},
    {"world_writable", [](const Home& h) { h.settings("Telvex.Dat", kUser, 0666); },
     "Telvex.Dat can be written by every user and is not read; to use it, chmod o-w Telvex.Dat"},
    {"own_link_to_another_users_file",
     [](const Home& h) { h.link("TELVEX.DAT", h.settings("theirs.dat", kOther, 0644), kUser); },
     "theirs.dat (named by TELVEX.DAT) belongs to user 4343"},
    {"own_directory_link_on_the_way",
     [](const Home& h) {
       fs::create_directory(h.dir.path("sub"));
       h.settings("sub/TELVEX.DAT", kUser, 0644);
       h.link("d", "sub", kUser);
       h.link("TELVEX.DAT", "d/TELVEX.DAT", kUser);
     },
     nullptr},
    {"another_users_directory_link_on_the_way",
     [](const Home& h) {
       h.settings("mine.dat", kUser, 0644);
       h.otherUsersDirectoryLink();
       h.link("TELVEX.DAT", "nb/dl/mine.dat", kUser);
     },
     "nb/dl is a symbolic link of user 4343 and is not followed"},
    {"another_users_link_to_own_file",
     [](const Home& h) {
       h.settings("mine.dat", kUser, 0644);
       h.link("TELVEX.DAT", "mine.dat", kOther);
     },
     "TELVEX.DAT is a symbolic link of user 4343 and is not followed"},
};

class ForeignSettings : public ::testing::TestWithParam<Case> {};

TEST_P(ForeignSettings, AreRefusedBeforeAnythingRuns) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  const Case& c = GetParam();
  Home home;
  c.setUp(home);
  PtySession s(home.options());
  if (c.refusal == nullptr) {
    ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
    s.sendKey(VTERM_KEY_DOWN);  // Download Files in TEMP.FIL
    s.sendKey(VTERM_KEY_ENTER);
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(home.dir.exists("ran")) << s.screenDump();
    return;
  }
  // Keys typed at once would choose a transfer if a menu came.
  s.sendKey(VTERM_KEY_DOWN);
  s.sendKey(VTERM_KEY_ENTER);
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  EXPECT_EQ(status.code, 1);
  // One line on standard error (the terminal here), and nothing drawn before it. The terminal, left
  // in its own modes, echoes the keys (Down as ^[[B, Enter as a line end) before or after the line.
  std::string out = replaceAll(s.rawOutput(), "^[[B", "");
  if (out.starts_with("\r\n")) out.erase(0, 2);
  if (out.ends_with("\r\n\r\n")) out.erase(out.size() - 2);
  EXPECT_EQ(out.rfind("telvex: ", 0), 0u) << out;
  EXPECT_NE(out.find(c.refusal), std::string::npos) << out;
  EXPECT_NE(out.find("copy it into a directory of your own"), std::string::npos) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no drawing at all";
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out.find("\r\n"), out.size() - 2) << "one line";
  EXPECT_TRUE(hasFreshModes(s));
  EXPECT_FALSE(home.dir.exists("ran"));
}

// TELVEX.DAT is the user's own at the start; meanwhile it becomes the user's link through another
// user's directory link to a private file of the user's. Save Setup stops with the error and writes
// nothing through it.
TEST(ForeignSettingsE2E, SaveSetupNeverWritesThroughAnotherUsersLinkPutOnTheWayMeanwhile) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving files to other users needs root";
  Home home;
  home.settings("TELVEX.DAT", kUser, 0644);
  const std::string secret = "private\n";
  home.dir.write("secret.dat", secret);
  ASSERT_EQ(::chown(home.dir.path("secret.dat").c_str(), kUser, kUser), 0);
  ::chmod(home.dir.path("secret.dat").c_str(), 0600);
  PtySession s(home.options());
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  fs::remove(home.dir.path("TELVEX.DAT"));
  home.otherUsersDirectoryLink();
  home.link("TELVEX.DAT", "nb/dl/secret.dat", kUser);

  s.send("S");
  ASSERT_TRUE(s.waitForText("Save Setup", kWait)) << s.screenDump();
  s.send("S");
  ASSERT_TRUE(s.waitForText("Path/File access error", kWait)) << s.screenDump();
  ASSERT_TRUE(s.waitForText("Hit any key to return to system", kWait)) << s.screenDump();
  ASSERT_TRUE(s.settle(std::chrono::milliseconds(600), kWait));  // keys during the pause are dropped
  s.send(" ");
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(home.dir.read("secret.dat"), secret);
  EXPECT_TRUE(fs::is_symlink(home.dir.path("TELVEX.DAT")));
  for (const auto& entry : fs::directory_iterator(home.dir.path())) {
    EXPECT_FALSE(entry.path().filename().string().starts_with(".TELVEX-")) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(OwnersAndModes, ForeignSettings, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telvex::e2e
