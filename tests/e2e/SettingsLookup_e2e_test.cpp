// Where the settings come from when the current directory has none, end to end: telvex installed
// in a prefix of its own (PREFIX/bin/telvex beside PREFIX/etc/telvex/TELVEX.DAT), a fresh HOME and
// XDG_CONFIG_HOME, run as a user of the test's own where the test may give files away. Each file
// names its own text colour, so the first menu shows which one was read.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"
#include "e2e/support/TerminalModes.h"

namespace telvex::e2e {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kUser = 4242;   // the user telvex runs as, where the test runs as root
constexpr unsigned kOther = 4343;  // someone else

// The text colour of each place's file; the defaults' is 11.
constexpr int kCurrentColour = 14, kUserColour = 10, kSystemColour = 12, kDefaultColour = 11;

std::string settingsWith(int foreground, const std::string& download) {
  return " " + std::to_string(foreground) + " \r\n 0 \r\n" + download + "\r\nbin/\r\n";
}

bool asRoot() { return ::geteuid() == 0; }

class Installed {
 public:
  Installed() {
    for (const char* sub : {"prefix/bin", "prefix/etc/telvex", "home", "xdg", "work"}) {
      fs::create_directories(dir.path(sub));
    }
    fs::copy_file(TELVEX_BINARY, dir.path("prefix/bin/telvex"));
    ::chmod(dir.path("prefix/bin/telvex").c_str(), 0755);
    dir.write("alsa.conf", "pcm.!default { type null }\n");
    ::chmod(dir.path().c_str(), 0755);
    if (asRoot()) {
      for (const char* sub : {"home", "xdg", "work"}) own(sub);
    }
  }

  // The settings file at path (below the test's directory), owned by owner with mode.
  std::string place(const std::string& path, int foreground, unsigned owner = kUser, unsigned mode = 0644) const {
    fs::create_directories(dir.path(path).parent_path());
    dir.write(path, settingsWith(foreground, path));
    if (asRoot()) {
      // The directories on the way are the user's, but for the system's.
      for (fs::path p = dir.path(path).parent_path(); owner != 0 && p != dir.path(); p = p.parent_path()) {
        EXPECT_EQ(::chown(p.c_str(), kUser, kUser), 0);
      }
      EXPECT_EQ(::chown(dir.path(path).c_str(), owner, owner), 0);
    }
    ::chmod(dir.path(path).c_str(), mode);
    return dir.path(path).string();
  }
  std::string system(int foreground, unsigned mode = 0644) const {
    return place("prefix/etc/telvex/TELVEX.DAT", foreground, 0, mode);
  }

  PtyOptions options(bool withXdg) const {
    PtyOptions o;
    o.argv = {dir.path("prefix/bin/telvex").string()};
    if (asRoot()) {
      o.argv.insert(o.argv.begin(), {"setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUser),
                                     "--clear-groups"});
    }
    o.workingDirectory = dir.path("work");
    o.env["HOME"] = dir.path("home").string();
    o.env["XDG_CONFIG_HOME"] = withXdg ? std::optional<std::string>(dir.path("xdg").string()) : std::nullopt;
    o.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
    return o;
  }

  TemporaryDirectory dir;

 private:
  void own(const char* sub) const { EXPECT_EQ(::chown(dir.path(sub).c_str(), kUser, kUser), 0); }
};

// What a start shows: the first menu in a file's colour, an error report, or a refusal.
struct Outcome {
  int colour = 0;               // the menu's text colour
  const char* error = nullptr;  // the error report's message
  std::string refusal;          // the one line, as its start
};
Outcome menuIn(int colour) { return {colour, nullptr, {}}; }
Outcome errorReport(const char* message) { return {0, message, {}}; }
Outcome refused(std::string line) { return {0, nullptr, std::move(line)}; }

struct Case {
  const char* name;
  bool withXdg;
  bool needsRoot;  // files of another user's, or one that the user running telvex cannot read
  std::function<Outcome(const Installed&)> setUp;
};

const Case kCases[] = {
    {"current_directory_wins", true, false,
     [](const Installed& i) {
       i.place("work/TELVEX.DAT", kCurrentColour);
       i.place("xdg/telvex/TELVEX.DAT", kUserColour);
       i.system(kSystemColour);
       return menuIn(kCurrentColour);
     }},
    {"current_directory_in_any_capitalisation_wins", false, false,
     [](const Installed& i) {
       i.place("work/telvex.dat", kCurrentColour);
       i.place("home/.config/telvex/TELVEX.DAT", kUserColour);
       i.system(kSystemColour);
       return menuIn(kCurrentColour);
     }},
    {"users_file_from_xdg_config_home", true, false,
     [](const Installed& i) {
       i.place("xdg/telvex/TELVEX.DAT", kUserColour);
       i.system(kSystemColour);
       return menuIn(kUserColour);
     }},
    {"users_file_from_home_without_xdg_config_home", false, false,
     [](const Installed& i) {
       i.place("home/.config/telvex/TELVEX.DAT", kUserColour);
       i.system(kSystemColour);
       return menuIn(kUserColour);
     }},
    {"home_config_is_not_read_where_xdg_config_home_is_set", true, false,
     [](const Installed& i) {
       i.place("home/.config/telvex/TELVEX.DAT", kUserColour);
       i.system(kSystemColour);
       return menuIn(kSystemColour);
     }},
    {"systems_file_of_root_when_neither", true, false,
     [](const Installed& i) {
       i.system(kSystemColour);
       return menuIn(kSystemColour);
     }},
    {"defaults_when_none_exists", true, false, [](const Installed&) { return menuIn(kDefaultColour); }},
    {"unreadable_users_file_gives_the_defaults", true, true,
     [](const Installed& i) {
       i.place("xdg/telvex/TELVEX.DAT", kUserColour, kUser, 0);
       i.system(kSystemColour);
       return menuIn(kDefaultColour);
     }},
    {"malformed_users_file_stops_the_program", true, false,
     [](const Installed& i) {
       i.place("xdg/telvex/TELVEX.DAT", kUserColour);
       i.dir.write("xdg/telvex/TELVEX.DAT", " 10 \r\n 0 \r\n");
       i.system(kSystemColour);
       return errorReport("Input past end of file");
     }},
    {"another_users_file_is_refused", true, true,
     [](const Installed& i) {
       const std::string file = i.place("xdg/telvex/TELVEX.DAT", kUserColour, kOther);
       i.system(kSystemColour);
       return refused("telvex: " + file + " belongs to user 4343 and is not read");
     }},
    {"world_writable_systems_file_is_refused", true, false,
     [](const Installed& i) {
       const std::string file = i.system(kSystemColour, 0666);
       return refused("telvex: " + file + " can be written by every user and is not read");
     }},
};

class SettingsLookup : public ::testing::TestWithParam<Case> {};

TEST_P(SettingsLookup, ReadsTheFirstFileThatExists) {
  const Case& c = GetParam();
  if (c.needsRoot && !asRoot()) GTEST_SKIP() << "another user's files need root";
  Installed installed;
  const Outcome expected = c.setUp(installed);
  PtySession s(installed.options(c.withXdg));
  if (expected.colour != 0) {
    const int fg = textIndex(expected.colour);
    ASSERT_TRUE(s.waitFor([&] { return s.rowText(1) == at(26, kTitle) && s.cell(1, 26).fg == fg; }, kWait))
        << s.screenDump();
    s.send("E");
    EXPECT_EQ(s.waitForExit(kWait).code, 0);
    return;
  }
  if (expected.error != nullptr) {
    ASSERT_TRUE(s.waitForText("Hit any key to return to system", kWait)) << s.screenDump();
    EXPECT_TRUE(s.screenContains(std::string(expected.error) + " in line")) << s.screenDump();
    EXPECT_FALSE(s.screenContains(kTitle)) << s.screenDump();
    ASSERT_TRUE(s.settle(std::chrono::milliseconds(600), kWait));  // keys during the pause are dropped
    s.send(" ");
    EXPECT_EQ(s.waitForExit(kWait).code, 0);
    return;
  }
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  EXPECT_EQ(status.code, 1);
  std::string out = s.rawOutput();
  EXPECT_EQ(out.rfind(expected.refusal, 0), 0u) << out;
  EXPECT_EQ(out.find('\x1b'), std::string::npos) << "no drawing at all";
  ASSERT_GE(out.size(), 2u);
  EXPECT_EQ(out.find("\r\n"), out.size() - 2) << "one line";
  EXPECT_TRUE(hasFreshModes(s));
}

INSTANTIATE_TEST_SUITE_P(Places, SettingsLookup, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Save Setup writes TELVEX.DAT in the current directory, whichever file was read, and leaves the
// user's and the system's files as they were; from then on the current directory's file wins there.
TEST(SettingsLookupSave, WritesTheCurrentDirectoryAndLeavesTheOtherFiles) {
  Installed installed;
  const std::string user = installed.place("xdg/telvex/TELVEX.DAT", kUserColour);
  const std::string system = installed.system(kSystemColour);
  const std::string userBytes = installed.dir.read("xdg/telvex/TELVEX.DAT");
  const std::string systemBytes = installed.dir.read("prefix/etc/telvex/TELVEX.DAT");
  const auto userTime = fs::last_write_time(user), systemTime = fs::last_write_time(system);
  {
    PtySession s(installed.options(true));
    ASSERT_TRUE(s.waitFor([&] { return s.cell(1, 26).fg == textIndex(kUserColour); }, kWait)) << s.screenDump();
    s.send("S");
    ASSERT_TRUE(s.waitForText("Save Setup", kWait)) << s.screenDump();
    s.send("S");
    ASSERT_TRUE(s.waitFor([&] { return installed.dir.exists("work/TELVEX.DAT"); }, kWait)) << s.screenDump();
    s.send("EE");
    EXPECT_EQ(s.waitForExit(kWait).code, 0);
  }
  EXPECT_EQ(installed.dir.read("work/TELVEX.DAT"), userBytes);
  EXPECT_EQ(installed.dir.read("xdg/telvex/TELVEX.DAT"), userBytes);
  EXPECT_EQ(installed.dir.read("prefix/etc/telvex/TELVEX.DAT"), systemBytes);
  EXPECT_EQ(fs::last_write_time(user), userTime);
  EXPECT_EQ(fs::last_write_time(system), systemTime);
  EXPECT_EQ(installed.dir.names().size(), 5u);  // nothing new beside the tree

  // The saved file wins over a user's file changed since.
  installed.place("xdg/telvex/TELVEX.DAT", kDefaultColour + 2);
  PtySession s(installed.options(true));
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(1) == at(26, kTitle) && s.cell(1, 26).fg == textIndex(kUserColour); },
                        kWait))
      << s.screenDump();
  s.send("E");
  EXPECT_EQ(s.waitForExit(kWait).code, 0);
}

}  // namespace
}  // namespace telvex::e2e
