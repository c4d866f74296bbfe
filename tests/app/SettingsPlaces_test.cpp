/*
 * Checks where settings are looked for: the current directory first, then the user's file, then
 * the system's. The user's path comes from environment entries and the system's from the path of
 * the executable, and an empty string means that a place cannot be named. fallbackSettingsFiles
 * joins the two into a list without the empty ones, and settingsFileToRead picks from the current
 * directory and such a list. The file tests run on a MemoryFileSystem, so no real directory
 * matters.
 */
#include "app/SettingsPlaces.h"

#include <gtest/gtest.h>

#include <functional>

#include "support/FakeEnvironment.h"
#include "support/MemoryFileSystem.h"

namespace telvex {
namespace {

using testing::FakeEnvironment;

TEST(SettingsPlacesTest, UserFileFromXdgConfigHomeElseHome) {
  // An empty file means that neither variable gives a usable path.
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::string file;
  };
  // A value counts when it is an absolute path. XDG_CONFIG_HOME stands for the configuration
  // directory itself, while HOME gets "/.config" added, so "/home/u/" leads to
  // "/home/u/.config/telvex/TELVEX.DAT". Names are compared whole, which is why HOMEDIR does not
  // serve as HOME.
  const Case cases[] = {
      {"XDG_CONFIG_HOME wins", {"HOME=/home/u", "XDG_CONFIG_HOME=/cfg"}, "/cfg/telvex/TELVEX.DAT"},
      {"its trailing slashes go", {"XDG_CONFIG_HOME=/cfg//"}, "/cfg/telvex/TELVEX.DAT"},
      {"HOME without it", {"HOME=/home/u/"}, "/home/u/.config/telvex/TELVEX.DAT"},
      {"a relative XDG_CONFIG_HOME is ignored", {"XDG_CONFIG_HOME=cfg", "HOME=/home/u"},
       "/home/u/.config/telvex/TELVEX.DAT"},
      {"an empty XDG_CONFIG_HOME is ignored", {"XDG_CONFIG_HOME=", "HOME=/home/u"}, "/home/u/.config/telvex/TELVEX.DAT"},
      {"the first entry of a name counts", {"HOME=/a", "HOME=/b"}, "/a/.config/telvex/TELVEX.DAT"},
      {"a longer name is another", {"HOMEDIR=/a", "XDG_CONFIG_HOMES=/b"}, ""},
      {"a relative HOME gives none", {"HOME=home"}, ""},
      {"nothing set gives none", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeEnvironment environment(c.environment);
    EXPECT_EQ(userSettingsFile(environment.source()), c.file);
  }
}

TEST(SettingsPlacesTest, SystemDirectoryBesideTheBinDirectory) {
  struct Case {
    const char* executable;
    const char* directory;
  };
  // The program must lie directly in an absolute "bin" directory, whose place "etc" takes. A "usr"
  // just above "bin" is dropped too: "/tmp/root/usr/bin" gives "/tmp/root/etc", but
  // "/usr/local/bin" keeps its "/usr" because "local" stands between.
  const Case cases[] = {
      {"/usr/bin/telvex", "/etc"},
      {"/usr/local/bin/telvex", "/usr/local/etc"},
      {"/opt/telvex/bin/telvex", "/opt/telvex/etc"},
      {"/tmp/root/usr/bin/telvex", "/tmp/root/etc"},  // a package unpacked below a scratch root
      {"/bin/telvex", "/etc"},
      {"/home/u/src/telvex/build/telvex", ""},  // a build tree
      {"/home/u/usr/telvex", ""},
      {"telvex", ""},
      {"bin/telvex", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    EXPECT_EQ(systemSettingsDirectory(c.executable), c.directory);
  }
  // The file name is added to a directory that was found; without one the result stays empty
  // instead of becoming a path below the root.
  EXPECT_EQ(systemSettingsFile("/usr/bin/telvex"), "/etc/telvex/TELVEX.DAT");
  EXPECT_EQ(systemSettingsFile("/x/build/telvex"), "");
}

TEST(SettingsPlacesTest, FallbacksAreTheUsersThenTheSystemsLeavingOutWhatCannotBeNamed) {
  FakeEnvironment home({"HOME=/home/u"});
  EXPECT_EQ(fallbackSettingsFiles(home.source(), "/usr/bin/telvex"),
            (std::vector<std::string>{"/home/u/.config/telvex/TELVEX.DAT", "/etc/telvex/TELVEX.DAT"}));
  // A place that cannot be named is left out, not kept as an empty entry, so the list may hold
  // two, one or no paths.
  EXPECT_EQ(fallbackSettingsFiles(home.source(), "/x/build/telvex"),
            (std::vector<std::string>{"/home/u/.config/telvex/TELVEX.DAT"}));
  FakeEnvironment none({});
  EXPECT_EQ(fallbackSettingsFiles(none.source(), "/usr/local/bin/telvex"),
            (std::vector<std::string>{"/usr/local/etc/telvex/TELVEX.DAT"}));
  EXPECT_TRUE(fallbackSettingsFiles(none.source(), "").empty());
}

// The current directory is /work; the user's file and the system's, in this order, are the fallbacks.
TEST(SettingsPlacesTest, TheFileToReadIsTheFirstThatIsThere) {
  const std::string user = "/home/u/.config/telvex/TELVEX.DAT", system = "/etc/telvex/TELVEX.DAT";
  struct Case {
    const char* what;
    // Fills the file system for the case. No value in chosen means that no file was found and the
    // defaults apply.
    std::function<void(MemoryFileSystem&)> setUp;
    std::optional<std::string> chosen;
  };
  // An entry counts by being there, not by being readable: a file without permissions or a
  // directory of that name still hides the later places. A link that leads to no file does not
  // count. A match in another capitalisation is returned in the spelling that was asked for, so
  // "Telvex.dat" yields "TELVEX.DAT".
  const Case cases[] = {
      {"the current directory's", [&](MemoryFileSystem& m) { m.put("TELVEX.DAT", ""), m.put(user, ""), m.put(system, ""); },
       "TELVEX.DAT"},
      {"the current directory's in another capitalisation", [&](MemoryFileSystem& m) { m.put("Telvex.dat", ""), m.put(user, ""); },
       "TELVEX.DAT"},
      {"the current directory's that cannot be read", [&](MemoryFileSystem& m) { m.put("TELVEX.DAT", "", 0), m.put(user, ""); },
       "TELVEX.DAT"},
      {"the user's", [&](MemoryFileSystem& m) { m.put(user, ""), m.put(system, ""); }, user},
      {"the user's in another capitalisation", [&](MemoryFileSystem& m) { m.put("/home/u/.config/telvex/telvex.dat", ""); },
       user},
      {"the user's directory, a TELVEX.DAT", [&](MemoryFileSystem& m) { m.makeDirectory(user), m.put(system, ""); }, user},
      {"the system's", [&](MemoryFileSystem& m) { m.makeDirectory("/home/u/.config"), m.put(system, ""); }, system},
      {"the system's past a user's link to no file", [&](MemoryFileSystem& m) { m.symlink(user, "/nowhere", 1000), m.put(system, ""); },
       system},
      {"none, for the defaults", [](MemoryFileSystem&) {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem files;
    // An ordinary user's number, set before the files are created, so that permissions apply to
    // the reader.
    files.userId = 1000;
    c.setUp(files);
    EXPECT_EQ(settingsFileToRead(files, [&] { return std::vector<std::string>{user, system}; }), c.chosen);
  }
}

// When access is denied on the way to the user's file, its existence stays unknown. The search
// must then stop at that file and not go on to the system's, although that one exists.
TEST(SettingsPlacesTest, AWayThatCannotBeWalkedCountsAsThere) {
  MemoryFileSystem files;
  files.userId = 1000;
  files.put("/home/u/.config/telvex/TELVEX.DAT", "");
  files.put("/etc/telvex/TELVEX.DAT", "");
  // The count picks the third directory opened, so the walk gets through "home" and "u" and fails
  // at ".config".
  files.failAt(MemoryFileSystem::Step::OpenDirectory, FileResult::AccessDenied, 3);  // home, u, then .config
  EXPECT_EQ(settingsFileToRead(files, [] { return std::vector<std::string>{"/home/u/.config/telvex/TELVEX.DAT",
                                                                          "/etc/telvex/TELVEX.DAT"}; }),
            "/home/u/.config/telvex/TELVEX.DAT");
}

// The fallbacks are passed as a function, so the list is built on demand. The flag proves that a
// file in the current directory makes that call unnecessary.
TEST(SettingsPlacesTest, TheFallbacksAreNotAskedForWhereTheCurrentDirectoryHasTheFile) {
  MemoryFileSystem files;
  files.put("TELVEX.DAT", "");
  bool asked = false;
  EXPECT_EQ(settingsFileToRead(files, [&] {
              asked = true;
              return std::vector<std::string>{};
            }),
            "TELVEX.DAT");
  EXPECT_FALSE(asked);
}

}  // namespace
}  // namespace telvex
