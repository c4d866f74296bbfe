// The install and the Debian package: what they put where, and their telvex on a pseudo-terminal
// finding the adapter through the system's settings, in a directory without any, as a user's first
// run would.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFilePrompt = "Please enter files to upload seperated by spaces";
constexpr const char* kPathPrompt = "Enter new Path (<RET> for no change)";
constexpr const char* kNullSound = "pcm.!default { type null }\n";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

bool executable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

// The settings file as Save Setup writes it for the default colours and these paths.
std::string settingsFor(const std::string& download, const std::string& program) {
  return " 11 \r\n 0 \r\n" + download + "\r\n" + program + "\r\n";
}

// Runs a command to its end under the harness's deadline; its standard output is returned.
std::string runToEnd(std::vector<std::string> argv) {
  PtyOptions options;
  options.argv = std::move(argv);
  options.captureStdout = true;
  PtySession s(std::move(options));
  const ExitStatus status = s.waitForExit(kWait);
  EXPECT_TRUE(status.exited && status.code == 0) << status << "\n" << s.screenText();
  return s.capturedStdout();
}

// A working directory for a first run: an editor that only records what it was asked to open, a
// configuration home and a silent sound device.
class FirstRun {
 public:
  FirstRun() {
    dir.write("editor", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + dir.path("editor.args").string() + "'\n");
    ::chmod(dir.path("editor").c_str(), 0755);
    dir.write("alsa.conf", kNullSound);
  }

  PtyOptions options(const fs::path& telvex) const {
    PtyOptions o = telvexIn(dir);
    o.argv = {telvex.string()};
    o.env["COMSPEC"] = std::nullopt;
    o.env["VISUAL"] = dir.path("editor").string();
    o.env["XDG_CONFIG_HOME"] = dir.path("config").string();
    o.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
    return o;
  }

  std::string adapterSettings() const { return dir.path("config").string() + "/telvex/telvaro.conf"; }

  TemporaryDirectory dir;
};

// From the main menu: Configure runs the adapter's TELVTUNE, which opens its settings in the editor
// and returns to the menu; Upload File of a missing file runs telvaro, which names the file on the
// screen; then the program ends with status 0.
void configureThenUploadAMissingFile(PtySession& s, const FirstRun& run) {
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("C");
  const std::string opened = run.adapterSettings() + "\n";
  ASSERT_TRUE(s.waitFor([&] { return run.dir.exists("editor.args") && run.dir.read("editor.args") == opened; }, kWait))
      << s.screenDump();
  EXPECT_TRUE(fs::is_regular_file(run.adapterSettings()));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();

  s.send("U");
  ASSERT_TRUE(s.waitForRowText(5, kFilePrompt, kWait)) << s.screenDump();
  s.send("no-such-file\r");
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
  EXPECT_EQ(status.code, 0);
  bool named = false;
  for (int row = 8; row <= 24; ++row) {
    const std::string text = s.rowText(row);
    named = named || (text.rfind("telvaro: ", 0) == 0 && text.find("no-such-file") != std::string::npos);
  }
  EXPECT_TRUE(named) << s.screenDump();
}

const fs::path kPrefix = TELVEX_TEST_PREFIX;

TEST(InstalledTree, HoldsTheProgramTheAdapterTheManualAndTheSystemsSettings) {
  struct Entry {
    const char* path;
    bool executable;
  };
  const Entry entries[] = {
      {"bin/telvex", true},
      {"libexec/telvex/telvaro", true},
      {"libexec/telvex/telvaro-report", true},
      {"libexec/telvex/TELVTUNE", true},
      {"libexec/telvex/ttykeep.so", false},
      {"share/man/man1/telvex.1", false},
      {"share/doc/telvex/copyright", false},
      {"etc/telvex/TELVEX.DAT", false},
  };
  for (const auto& e : entries) {
    SCOPED_TRACE(e.path);
    ASSERT_TRUE(fs::is_regular_file(kPrefix / e.path));
    EXPECT_EQ(executable(kPrefix / e.path), e.executable);
  }
  EXPECT_EQ(readFile(kPrefix / "etc/telvex/TELVEX.DAT"), settingsFor("./", kPrefix.string() + "/libexec/telvex/"));
  EXPECT_EQ(fs::status(kPrefix / "etc/telvex/TELVEX.DAT").permissions(), fs::perms(0644));
  EXPECT_FALSE(fs::exists(kPrefix / "share/doc/telvex/examples"));
}

TEST(InstalledTelvex, HelpNamesTheSystemsSettingsOfThePrefix) {
  const std::string out = runToEnd({(kPrefix / "bin/telvex").string(), "--help"});
  EXPECT_NE(out.find("\nSettings: TELVEX.DAT here, else in ${XDG_CONFIG_HOME:-~/.config}/telvex, else in " +
                     kPrefix.string() + "/etc/telvex.\n"),
            std::string::npos)
      << out;
}

// Nothing copied anywhere: the system's settings name the installed adapter.
TEST(InstalledTelvex, InADirectoryWithoutSettingsRunsTheInstalledAdapter) {
  FirstRun run;
  const std::vector<std::string> before = run.dir.names();
  PtySession s(run.options(kPrefix / "bin/telvex"));
  configureThenUploadAMissingFile(s, run);
  EXPECT_FALSE(run.dir.exists("TELVEX.DAT"));
  std::vector<std::string> after = run.dir.names();
  std::erase_if(after, [](const std::string& name) { return name == "config" || name == "editor.args"; });
  EXPECT_EQ(after, before);
}

const fs::path kDeb = TELVEX_TEST_DEB;

// The package unpacked below a scratch root, as dpkg would install it below /.
class Unpacked : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_regular_file(kDeb)) << kDeb;
    runToEnd({"dpkg-deb", "-x", kDeb.string(), root.path().string()});
  }
  fs::path usr() const { return root.path() / "usr"; }

  TemporaryDirectory root;
};

// gzip -9n: no file name, no time stamp, best compression.
bool gzipNoNameBest(const std::string& bytes) {
  return bytes.size() > 10 && bytes.compare(0, 3, "\x1f\x8b\x08") == 0 && (bytes[3] & 0x08) == 0 &&
         bytes.compare(4, 4, std::string(4, '\0')) == 0 && bytes[8] == 2;
}

TEST_F(Unpacked, PackageFieldsDependenciesAndCompressedDocumentation) {
  const std::string fields =
      runToEnd({"dpkg-deb", "-f", kDeb.string(), "Package", "Version", "Depends", "Recommends", "Section"});
  EXPECT_NE(fields.find("Package: telvex\n"), std::string::npos) << fields;
  EXPECT_NE(fields.find(std::string("Version: ") + TELVEX_VERSION + "\n"), std::string::npos) << fields;
  EXPECT_NE(fields.find("Recommends: lrzsz, libasound2\n"), std::string::npos) << fields;
  // Depends comes from the binary's libraries; alsa-lib is loaded at run time, so it is no hard need.
  const auto depends = fields.find("Depends: ");
  ASSERT_NE(depends, std::string::npos) << fields;
  const std::string dependsLine = fields.substr(depends, fields.find('\n', depends) - depends);
  EXPECT_NE(dependsLine.find("libc6 (>= "), std::string::npos) << dependsLine;
  EXPECT_EQ(dependsLine.find("libasound"), std::string::npos) << dependsLine;

  for (const char* doc : {"share/man/man1/telvex.1.gz", "share/doc/telvex/changelog.gz"}) {
    SCOPED_TRACE(doc);
    EXPECT_TRUE(gzipNoNameBest(readFile(usr() / doc)));
  }
  EXPECT_FALSE(fs::exists(usr() / "share/man/man1/telvex.1"));
  EXPECT_EQ(root.names(), (std::vector<std::string>{"etc", "usr"}));
  EXPECT_TRUE(fs::is_regular_file(usr() / "share/doc/telvex/copyright"));
}

// The system's settings are a conffile: root's, 0644, naming the installed adapter and ./.
TEST_F(Unpacked, HoldsTheSystemsSettingsAsAConffile) {
  EXPECT_EQ(readFile(root.path() / "etc/telvex/TELVEX.DAT"), settingsFor("./", "/usr/libexec/telvex/"));
  const std::string listing = runToEnd({"dpkg-deb", "-c", kDeb.string()});
  EXPECT_NE(listing.find("-rw-r--r-- root/root"), std::string::npos) << listing;
  bool listed = false;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (line.ends_with(" ./etc/telvex/TELVEX.DAT")) {
      listed = true;
      EXPECT_EQ(line.rfind("-rw-r--r-- root/root ", 0), 0u) << line;
    }
  }
  EXPECT_TRUE(listed) << listing;
  const std::string control = runToEnd({"sh", "-c", "dpkg-deb --ctrl-tarfile \"$1\" | tar -xO ./conffiles", "sh",
                                        kDeb.string()});
  EXPECT_EQ(control, "/etc/telvex/TELVEX.DAT\n");
}

// The unpacked telvex, started in a directory without settings, reads the unpacked system's
// settings (it finds them beside its usr) and runs the command line for the installed adapter.
TEST_F(Unpacked, TelvexInADirectoryWithoutSettingsRunsTheInstalledAdapter) {
  FirstRun run;
  run.dir.write("record", "#!/bin/sh\nprintf '%s' \"$2\" > '" + run.dir.path("line").string() + "'\n");
  ::chmod(run.dir.path("record").c_str(), 0755);
  PtyOptions o = run.options(usr() / "bin/telvex");
  o.env["COMSPEC"] = run.dir.path("record").string();
  PtySession s(std::move(o));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("U");
  ASSERT_TRUE(s.waitForRowText(5, kFilePrompt, kWait)) << s.screenDump();
  s.send("a.bin\r");
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(run.dir.read("line"), "/usr/libexec/telvex/telvaro sz a.bin");
  EXPECT_FALSE(run.dir.exists("TELVEX.DAT"));
}

// The paths set in Setup and saved, then the adapter of the unpacked tree runs.
TEST_F(Unpacked, TelvexReachesTheMenuAndRunsTheAdapterSetInSetup) {
  FirstRun run;
  const std::string adapter = (usr() / "libexec/telvex").string() + "/";
  PtySession s(run.options(usr() / "bin/telvex"));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();

  struct PathForm {
    const char* key;
    const char* label;
    std::string value;
  };
  const PathForm forms[] = {{"T", "Current Telvaro path : ", adapter}, {"D", "Current Download path : ", "./"}};
  s.send("S");
  for (const auto& form : forms) {
    SCOPED_TRACE(form.label);
    ASSERT_TRUE(s.waitForText("Save Setup", kWait)) << s.screenDump();
    s.send(form.key);
    ASSERT_TRUE(s.waitFor([&] { return s.rowText(7) == at(14, kPathPrompt) && s.cursorCol() == 32; }, kWait))
        << s.screenDump();
    EXPECT_EQ(s.rowText(5).rfind(at(22, form.label), 0), 0u) << s.screenDump();
    s.send(form.value + "\r");
  }
  ASSERT_TRUE(s.waitForText("Save Setup", kWait)) << s.screenDump();
  s.send("S");
  ASSERT_TRUE(s.waitFor([&] { return run.dir.exists("TELVEX.DAT"); }, kWait)) << s.screenDump();
  s.send("E");
  configureThenUploadAMissingFile(s, run);
  EXPECT_EQ(run.dir.read("TELVEX.DAT"), settingsFor("./", adapter));
  // Save Setup wrote the current directory only.
  EXPECT_EQ(readFile(root.path() / "etc/telvex/TELVEX.DAT"), settingsFor("./", "/usr/libexec/telvex/"));
}

}  // namespace
}  // namespace telvex::e2e
