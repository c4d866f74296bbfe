// The directories of TELVEX.DAT as the real program uses and keeps them: each reaches the transfer
// program through /bin/sh as one argument, whatever it holds, and every path typed in Setup reads
// back the same in the next run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

namespace fs = std::filesystem;

const std::string kNumbers = " 11 \r\n 0 \r\n";

// A working directory with a stand-in telvaro in program/ that records its arguments.
struct Place {
  explicit Place(const std::string& program) : programDir(dir.path().string() + "/" + program + "/") {
    fs::create_directories(programDir);
    dir.write("alsa.conf", "pcm.!default { type null }\n");
    dir.write(program + "/telvaro", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + dir.path("args").string() + "'\n");
    ::chmod((programDir + "telvaro").c_str(), 0755);
  }
  PtyOptions options() const {
    PtyOptions o = telvexIn(dir);
    o.env["COMSPEC"] = std::nullopt;  // the default interpreter, /bin/sh -c
    o.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
    return o;
  }
  std::string args() const { return dir.exists("args") ? dir.read("args") : "(not run)"; }

  TemporaryDirectory dir;
  std::string programDir;
};

// Download Files in TEMP.FIL from the first menu, to the end.
void receiveListed(PtySession& s) {
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.sendKey(VTERM_KEY_DOWN);
  s.sendKey(VTERM_KEY_ENTER);
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
  EXPECT_EQ(status.code, 0);
}

// In Setup: Save Setup, back to the first menu, and Exit, to the end.
void saveSetupAndEnd(PtySession& s) {
  ASSERT_TRUE(s.waitForText("Save Setup", kWait)) << s.screenDump();
  s.send("S");
  ASSERT_TRUE(s.settle(Millis{200}, kWait));
  s.send("E");
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("E");
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
}

TEST(StoredPathsE2E, EachDirectoryIsOneArgumentAndRunsNothingElse) {
  for (const std::string name :
       {"Downloads (old)", "a&b", "two  blanks", ";touch x;", "$(touch x)", "it's", "\xe6\x97\xa5\xe6\x9c\xac"}) {
    SCOPED_TRACE(name);
    Place place(name);
    const std::string file = kNumbers + place.programDir + "\r\n" + place.programDir + "\r\n";
    place.dir.write("TELVEX.DAT", file);
    PtySession s(place.options());
    ASSERT_NO_FATAL_FAILURE(receiveListed(s));
    EXPECT_EQ(place.args(), "rz|" + place.programDir + "@temp.fil|");
    EXPECT_FALSE(place.dir.exists("x")) << "a command of the path ran";
    EXPECT_EQ(place.dir.read("TELVEX.DAT"), file);
  }
}

TEST(StoredPathsE2E, TheTypedUploadLineStaysShellSyntax) {
  struct Case {
    std::string typed;
    std::string args;
  };
  // Quotes that open the line belong to its value rule, which takes them off: a backslash protects a blank.
  const Case cases[] = {
      {"a\\ b.bin", "sz|a b.bin|"},
      {"\"a b.bin\"", "sz|a|b.bin|"},
      {"x.bin \"c d.bin\"", "sz|x.bin|c d.bin|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    Place place("bin");
    place.dir.write("TELVEX.DAT", kNumbers + "./\r\n" + place.programDir + "\r\n");
    PtySession s(place.options());
    ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
    s.send("U");
    ASSERT_TRUE(s.waitForText("Please enter files", kWait)) << s.screenDump();
    s.send(c.typed + "\r");
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status;
    EXPECT_EQ(place.args(), c.args);
  }
}

// Setup, Download Path, the typed line, Save Setup; then a new run uses what the file holds.
TEST(StoredPathsE2E, TypedPathsReadBackTheSameInTheNextRun) {
  struct Case {
    const char* what;
    std::string typed;
    std::string value;  // the download path afterwards
    std::string line;   // its line in the file
  };
  const Case cases[] = {
      {"a comma", "\"/srv/in/a,b/\"", "/srv/in/a,b/", "\"/srv/in/a,b/\""},
      {"leading and trailing blanks", "\"  /srv/x/  \"", "  /srv/x/  ", "\"  /srv/x/  \""},
      {"a quote", "/srv/a\"b/", "/srv/a\"b/", "/srv/a\"b/"},
      {"a quote and a comma: asked again, the old path kept", "/srv/a\"b,c/\r", "/old/", "/old/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Place place("bin");
    place.dir.write("TELVEX.DAT", kNumbers + "/old/\r\n" + place.programDir + "\r\n");
    {
      PtySession s(place.options());
      ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
      s.send("S");
      ASSERT_TRUE(s.waitForText("Telvaro Path", kWait)) << s.screenDump();
      s.send("D");
      ASSERT_TRUE(s.waitForText("Enter new Path", kWait)) << s.screenDump();
      s.send(c.typed + "\r");
      ASSERT_NO_FATAL_FAILURE(saveSetupAndEnd(s));
    }
    EXPECT_EQ(place.dir.read("TELVEX.DAT"), kNumbers + c.line + "\r\n" + place.programDir + "\r\n");
    PtySession again(place.options());
    ASSERT_NO_FATAL_FAILURE(receiveListed(again));
    EXPECT_EQ(place.args(), "rz|" + c.value + "@temp.fil|");
  }
}

// A path in UTF-8 beyond the PC set, as an editor writes it: read, run and saved unedited, the same bytes.
TEST(StoredPathsE2E, AJapanesePathIsRunAndSavedByteForByte) {
  Place place("\xe6\x97\xa5\xe6\x9c\xac");
  const std::string file = kNumbers + place.programDir + "\r\n" + place.programDir + "\r\n";
  place.dir.write("TELVEX.DAT", file);
  {
    PtySession s(place.options());
    ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
    s.send("S");
    ASSERT_NO_FATAL_FAILURE(saveSetupAndEnd(s));
  }
  EXPECT_EQ(place.dir.read("TELVEX.DAT"), file);
  PtySession s(place.options());
  ASSERT_NO_FATAL_FAILURE(receiveListed(s));
  EXPECT_EQ(place.args(), "rz|" + place.programDir + "@temp.fil|");
}

// COMSPEC without a slash is found in PATH as any command is, never in the current directory; it
// gets the line exactly as composed, without the quotes of /bin/sh.
TEST(StoredPathsE2E, ARelativeComspecIsLookedUpInPathOnly) {
  Place place("a b");
  place.dir.write("TELVEX.DAT", kNumbers + "/dl/\r\n" + place.programDir + "\r\n");
  fs::create_directory(place.dir.path("path"));
  for (const std::string where : {"cmd", "path/cmd"}) {
    place.dir.write(where, "#!/bin/sh\nprintf '%s\\n' \"$2\" > '" + place.dir.path(where).string() + ".ran'\n");
    ::chmod(place.dir.path(where).c_str(), 0755);
  }
  PtyOptions options = place.options();
  options.env["COMSPEC"] = "cmd";
  options.env["PATH"] = place.dir.path("path").string() + ":.:/usr/bin:/bin";
  PtySession s(std::move(options));
  ASSERT_NO_FATAL_FAILURE(receiveListed(s));
  EXPECT_FALSE(place.dir.exists("cmd.ran")) << "the current directory's cmd ran";
  ASSERT_TRUE(place.dir.exists("path/cmd.ran")) << s.screenDump();
  EXPECT_EQ(place.dir.read("path/cmd.ran"), place.programDir + "telvaro  rz /dl/@temp.fil\n");
}

}  // namespace
}  // namespace telvex::e2e
