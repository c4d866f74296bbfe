#include "app/SettingsPlaces.h"

#include <gtest/gtest.h>

#include "support/FakeEnvironment.h"

namespace telvex {
namespace {

using testing::FakeEnvironment;

TEST(SettingsPlacesTest, UserFileFromXdgConfigHomeElseHome) {
  struct Case {
    const char* what;
    std::vector<std::string> environment;
    std::string file;
  };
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
  EXPECT_EQ(systemSettingsFile("/usr/bin/telvex"), "/etc/telvex/TELVEX.DAT");
  EXPECT_EQ(systemSettingsFile("/x/build/telvex"), "");
}

TEST(SettingsPlacesTest, FallbacksAreTheUsersThenTheSystemsLeavingOutWhatCannotBeNamed) {
  FakeEnvironment home({"HOME=/home/u"});
  EXPECT_EQ(fallbackSettingsFiles(home.source(), "/usr/bin/telvex"),
            (std::vector<std::string>{"/home/u/.config/telvex/TELVEX.DAT", "/etc/telvex/TELVEX.DAT"}));
  EXPECT_EQ(fallbackSettingsFiles(home.source(), "/x/build/telvex"),
            (std::vector<std::string>{"/home/u/.config/telvex/TELVEX.DAT"}));
  FakeEnvironment none({});
  EXPECT_EQ(fallbackSettingsFiles(none.source(), "/usr/local/bin/telvex"),
            (std::vector<std::string>{"/usr/local/etc/telvex/TELVEX.DAT"}));
  EXPECT_TRUE(fallbackSettingsFiles(none.source(), "").empty());
}

}  // namespace
}  // namespace telvex
