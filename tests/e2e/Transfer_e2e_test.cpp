// The transfer and configure items of the real program, with a fake transfer program and a
// fake command interpreter in a temporary directory: the command lines they receive, what
// stays on the screen, the completion signal and the end.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFilePrompt = "Please enter files to upload seperated by spaces";

constexpr const char* kNullSound = "pcm.!default { type null }\n";
constexpr const char* kNoSoundCard = "pcm.!default { type hw card 7 device 0 }\n";

// A working directory with TELVEX.DAT naming <dir>/dl/ and <dir>/bin/, a fake telvaro and
// TELVTUNE in bin/, a fake command interpreter and an ALSA configuration.
class Installation {
 public:
  explicit Installation(const char* alsaConfig = kNullSound) {
    std::filesystem::create_directory(dir.path("bin"));
    std::filesystem::create_directory(dir.path("dl"));
    // Prints a line, writes on row 25 (which the end must blank) and records its arguments.
    script("bin/telvaro",
           "echo \"telvaro got: $*\"\n"
           "printf '\\0337\\033[25;1Hleft on row 25\\0338'\n"
           "printf '%s|' \"$@\" > '" +
               dir.path("telvaro.args").string() + "'\n");
    script("bin/TELVTUNE",
           "echo 'TELVTUNE configuring'\n"
           "echo ran >> '" +
               dir.path("telvtune.log").string() + "'\n");
    // The interpreter of COMSPEC: records each argument in brackets, then runs the line.
    script("fakeshell", "printf '[%s]\\n' \"$@\" >> '" + dir.path("shell.args").string() +
                            "'\n"
                            "[ \"$1\" = /C ] && shift && exec /bin/sh -c \"$1\"\n");
    dir.write("alsa.conf", alsaConfig);
    writeSettings(binPath(), downloadPath());
  }

  std::string binPath() const { return dir.path("bin").string() + "/"; }
  std::string downloadPath() const { return dir.path("dl").string() + "/"; }

  void writeSettings(const std::string& program, const std::string& download) const {
    dir.write("TELVEX.DAT", " 11 \r\n 0 \r\n" + download + "\r\n" + program + "\r\n");
  }

  PtyOptions options(std::optional<std::string> comspec = std::nullopt) const {
    PtyOptions o = telvexIn(dir);
    o.env["COMSPEC"] = std::move(comspec);
    o.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
    return o;
  }
  std::string fakeShell() const { return dir.path("fakeshell").string(); }

  std::string readOr(const std::string& name, const std::string& otherwise) const {
    return dir.exists(name) ? dir.read(name) : otherwise;
  }

  TemporaryDirectory dir;

 private:
  void script(const std::string& name, const std::string& body) const {
    dir.write(name, "#!/bin/sh\n" + body);
    ::chmod(dir.path(name).c_str(), 0755);
  }
};

// The keys that reach each item from a fresh main menu, and whether it asks for a line.
struct Route {
  const char* text;
  std::vector<VTermKey> keys;
  bool prompts;
};
const Route kUpload{"U", {}, true};
const Route kDownload{"D", {}, true};
const Route kListed{"", {VTERM_KEY_DOWN, VTERM_KEY_ENTER}, false};  // "D" is item 1

void choose(PtySession& s, const Route& route) {
  s.send(route.text);
  for (VTermKey key : route.keys) s.sendKey(key);
}

// Waits for the file prompt and types the line.
::testing::AssertionResult typeAtPrompt(PtySession& s, const std::string& typed) {
  const bool shown = s.waitFor(
      [&] {
        return s.rowText(5) == at(16, kFilePrompt) && s.rowText(7) == at(16, "?") && s.cursorVisible() &&
               s.cursorRow() == 7 && s.cursorCol() == 18;
      },
      kWait);
  if (!shown) return ::testing::AssertionFailure() << "no file prompt\n" << s.screenDump();
  s.send(typed + "\r");
  return ::testing::AssertionSuccess();
}

// From the first menu: chooses the item, types the line when it asks for one, and waits for
// the end with status 0.
void runToTheEnd(PtySession& s, const Route& route, const std::string& typed) {
  ASSERT_TRUE(s.waitFor([&] { return firstMenuShown(s, 1); }, kWait)) << s.screenDump();
  choose(s, route);
  if (route.prompts) {
    ASSERT_TRUE(typeAtPrompt(s, typed));
  }
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
  EXPECT_EQ(status.code, 0);
}

TEST(TransferE2E, TransfersRunTheProgramAndEndWithItsOutputOnTheScreen) {
  struct Case {
    const char* what;
    const Route& route;
    std::string typed;
    std::string args;  // as the fake telvaro recorded them; <dl> is the download path
    int outputRow;     // where the program's line appears
  };
  const Case cases[] = {
      {"Upload File", kUpload, "a.zip b.zip", "sz|a.zip|b.zip|", 8},
      {"Download File: the typed line is not passed", kDownload, "whatever.txt", "rz|<dl>|", 8},
      {"Download Files in TEMP.FIL", kListed, "", "rz|<dl>@temp.fil|", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    PtySession s(inst.options());
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(s, c.route, c.typed));

    const std::string args = replaceAll(c.args, "<dl>", inst.downloadPath());
    EXPECT_EQ(inst.readOr("telvaro.args", "(not run)"), args);
    // What the transfer program wrote stays; only row 25 is blanked.
    std::string line = "telvaro got: " + replaceAll(args, "|", " ");
    line.pop_back();
    EXPECT_EQ(s.rowText(c.outputRow), line) << s.screenDump();
    EXPECT_EQ(s.rowText(25), "") << s.screenDump();
    EXPECT_NE(s.rawOutput().find("left on row 25"), std::string::npos);
    if (c.route.prompts) {
      EXPECT_EQ(s.rowText(5), at(16, kFilePrompt));
      EXPECT_EQ(s.rowText(7), at(16, "? " + c.typed));
    }
    EXPECT_FALSE(s.screenContains(kTitle)) << s.screenDump();
    EXPECT_EQ(s.bellCount(), 0);  // the tones went to the (null) sound device
    EXPECT_TRUE(s.cursorVisible());
    EXPECT_FALSE(s.altScreenSeen());
    auto modes = s.terminalModes();
    ASSERT_TRUE(modes.has_value());
    EXPECT_TRUE(modes->c_lflag & ICANON);
    EXPECT_TRUE(modes->c_lflag & ECHO);
    // A transfer does not save the settings.
    EXPECT_EQ(inst.dir.read("TELVEX.DAT"), " 11 \r\n 0 \r\n" + inst.downloadPath() + "\r\n" + inst.binPath() + "\r\n");
  }
}

TEST(TransferE2E, WithoutASoundCardTheSignalRingsTheBellTenTimes) {
  Installation inst(kNoSoundCard);
  PtySession s(inst.options());
  ASSERT_TRUE(s.waitFor([&] { return firstMenuShown(s, 1); }, kWait)) << s.screenDump();
  choose(s, kListed);
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(s.bellCount(), 10);
  EXPECT_EQ(inst.readOr("telvaro.args", "(not run)"), "rz|" + inst.downloadPath() + "@temp.fil|");
  // No message about the missing card reaches the screen.
  EXPECT_FALSE(s.screenContains("ALSA")) << s.screenDump();
}

// Keys waiting unread hold back a key's bell until they are applied; the signal's bells are no
// key's and ring all the same.
TEST(TransferE2E, KeysTypedDuringTheTransferAndTheTonesSilenceNoBellOfTheSignal) {
  Installation inst(kNoSoundCard);
  const std::string started = inst.dir.path("started").string();
  inst.dir.write("bin/telvaro", "#!/bin/sh\n: > '" + started + "'\nsleep 1\n");
  PtySession s(inst.options());
  ASSERT_TRUE(s.waitFor([&] { return firstMenuShown(s, 1); }, kWait)) << s.screenDump();
  choose(s, kListed);
  ASSERT_TRUE(s.waitFor([&] { return inst.dir.exists("started"); }, kWait));
  s.send("x");  // during the transfer
  s.waitFor([&] { return s.bellCount() > 0; }, 1500ms);
  s.send("y");  // during the tones
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(s.bellCount(), 10);
}

TEST(TransferE2E, ConfigureRunsTelvtuneAndReturnsToTheFirstItem) {
  Installation inst(kNoSoundCard);
  PtySession s(inst.options());
  ASSERT_TRUE(s.waitFor([&] { return firstMenuShown(s, 1); }, kWait)) << s.screenDump();

  // By Enter on item 4, then by its letter: each time the menu comes back on item 1.
  struct Step {
    const char* what;
    std::vector<VTermKey> keys;
    const char* text;
  };
  const Step steps[] = {
      {"Down x3 and Enter", {VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_DOWN, VTERM_KEY_ENTER}, ""},
      {"C", {}, "C"},
  };
  std::string log;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    s.send(step.text);
    for (VTermKey key : step.keys) s.sendKey(key);
    log += "ran\n";
    ASSERT_TRUE(s.waitFor([&] { return inst.readOr("telvtune.log", "") == log; }, kWait)) << s.screenDump();
    ASSERT_TRUE(s.waitFor([&] { return firstMenuShown(s, 1); }, kWait)) << s.screenDump();
    ASSERT_TRUE(s.settle(200ms, kWait));
    EXPECT_TRUE(firstMenuShown(s, 1)) << s.screenDump();
    // The configuration program ran on the terminal; its output is wiped by the menu.
    EXPECT_NE(s.rawOutput().find("TELVTUNE configuring"), std::string::npos);
    EXPECT_FALSE(s.screenContains("TELVTUNE")) << s.screenDump();
    EXPECT_FALSE(s.cursorVisible());
    EXPECT_TRUE(s.running());
  }
  // Configure sounds no signal.
  EXPECT_EQ(s.bellCount(), 0);
  EXPECT_FALSE(inst.dir.exists("telvaro.args"));

  s.sendKey(VTERM_KEY_ESCAPE);
  const ExitStatus status = s.waitForExit(kWait);
  EXPECT_EQ(status.code, 0) << status;
  for (int r = 1; r <= 25; ++r) EXPECT_EQ(s.rowText(r), "") << "row " << r;
}

TEST(TransferE2E, ComspecReceivesSlashCAndTheExactCommandLine) {
  struct Case {
    const char* what;
    const Route& route;
    std::string typed;
    std::string line;                        // <bin> and <dir> stand for the directories
    std::string downloadLine = "<dir>/dl/";  // the download path as written in TELVEX.DAT
  };
  const Case cases[] = {
      {"Upload File", kUpload, "a.zip b.zip", "<bin>telvaro sz a.zip b.zip"},
      {"Upload: outer blanks dropped, inner kept", kUpload, "   a.zip  b.zip   ", "<bin>telvaro sz a.zip  b.zip"},
      {"Upload of an empty line ends in the blank", kUpload, "", "<bin>telvaro sz "},
      {"Upload of a quoted line keeps its comma", kUpload, "\"x, y\"", "<bin>telvaro sz x, y"},
      {"Download File", kDownload, "ignored", "<bin>telvaro  rz <dir>/dl/"},
      {"Download Files in TEMP.FIL", kListed, "", "<bin>telvaro  rz <dir>/dl/@temp.fil"},
      {"download path without a closing slash, blanks around it lost", kListed, "",
       "<bin>telvaro  rz <dir>/dl@temp.fil", "  <dir>/dl  "},
      {"quoted download path with a comma", kListed, "", "<bin>telvaro  rz <dir>/d,l/@temp.fil", "\"<dir>/d,l/\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    const std::string dirText = inst.dir.path().string();
    auto expand = [&](const std::string& text) {
      return replaceAll(replaceAll(text, "<bin>", inst.binPath()), "<dir>", dirText);
    };
    inst.writeSettings(inst.binPath(), expand(c.downloadLine));
    PtySession s(inst.options(inst.fakeShell()));
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(s, c.route, c.typed));
    EXPECT_EQ(inst.readOr("shell.args", "(not run)"), "[/C]\n[" + expand(c.line) + "]\n");
  }

  // Configure through COMSPEC, and the menu comes back.
  Installation inst;
  PtySession s(inst.options(inst.fakeShell()));
  ASSERT_TRUE(s.waitFor([&] { return firstMenuShown(s, 1); }, kWait)) << s.screenDump();
  s.send("C");
  ASSERT_TRUE(s.waitFor([&] { return inst.readOr("telvtune.log", "") == "ran\n"; }, kWait));
  ASSERT_TRUE(s.waitFor([&] { return firstMenuShown(s, 1); }, kWait)) << s.screenDump();
  EXPECT_EQ(inst.readOr("shell.args", ""), "[/C]\n[" + inst.binPath() + "TELVTUNE]\n");
  s.send("E");
  EXPECT_EQ(s.waitForExit(kWait).code, 0);
}

TEST(TransferE2E, NonAsciiProgramPathFromTheFileIsRunInTheLocaleEncoding) {
  const std::string utf8Name = "jos\xc3\xa9";  // the directory, as a Linux user names it
  struct Case {
    const char* what;
    const char* lang;
    std::string nameInFile;
    std::string nameRun;  // in the command line the interpreter receives
    bool found;
  };
  const Case cases[] = {
      {"UTF-8 in the file, UTF-8 locale", "C.UTF-8", utf8Name, utf8Name, true},
      {"a CP437 byte (an older file), UTF-8 locale", "C.UTF-8", "jos\x82", utf8Name, true},
      {"UTF-8 in the file, C locale: bytes as they are", "C", utf8Name, utf8Name, true},
      {"a CP437 byte, C locale: bytes as they are", "C", "jos\x82", "jos\x82", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst;
    const std::string dirText = inst.dir.path().string();
    std::filesystem::create_directory(inst.dir.path(utf8Name));
    const std::string telvaro = utf8Name + "/telvaro";
    inst.dir.write(telvaro, "#!/bin/sh\nprintf '%s|' \"$@\" > '" + inst.dir.path("telvaro.args").string() + "'\n");
    ::chmod(inst.dir.path(telvaro).c_str(), 0755);
    inst.writeSettings(dirText + "/" + c.nameInFile + "/", inst.downloadPath());
    PtyOptions options = inst.options(inst.fakeShell());
    options.env["LANG"] = c.lang;
    PtySession s(std::move(options));
    ASSERT_NO_FATAL_FAILURE(runToTheEnd(s, kListed, ""));
    const std::string line = dirText + "/" + c.nameRun + "/telvaro  rz " + inst.downloadPath() + "@temp.fil";
    EXPECT_EQ(inst.readOr("shell.args", "(not run)"), "[/C]\n[" + line + "]\n");
    EXPECT_EQ(inst.readOr("telvaro.args", "(not run)"),
              c.found ? "rz|" + inst.downloadPath() + "@temp.fil|" : "(not run)");
  }
}

TEST(TransferE2E, CommandLineLimitAndAMissingInterpreter) {
  Installation probe;
  // Upload: programPath + "telvaro sz " + the typed line.
  const int longest = 124 - static_cast<int>(probe.binPath().size()) - 11;
  ASSERT_GT(longest, 10);
  struct Case {
    const char* what;
    int typedLength;
    bool missingInterpreter;
    bool runs;
  };
  const Case cases[] = {
      {"a command line of 124 characters runs", longest, false, true},
      {"one of 125 is refused", longest + 1, false, false},
      {"an interpreter that cannot be started", 5, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Installation inst(kNoSoundCard);
    ASSERT_EQ(inst.binPath().size(), probe.binPath().size());
    PtyOptions options =
        inst.options(c.missingInterpreter ? inst.dir.path("no-such-shell").string() : inst.fakeShell());
    options.captureStdout = true;
    PtySession s(std::move(options));
    ASSERT_TRUE(s.waitFor([&] { return firstMenuShown(s, 1); }, kWait)) << s.screenDump();
    choose(s, kUpload);
    const std::string typed(static_cast<std::size_t>(c.typedLength), 'x');
    ASSERT_TRUE(typeAtPrompt(s, typed));
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
    EXPECT_EQ(status.code, 0);
    if (c.runs) {
      const std::string line = inst.binPath() + "telvaro sz " + typed;
      EXPECT_EQ(line.size(), 124u);
      EXPECT_EQ(inst.readOr("shell.args", "(not run)"), "[/C]\n[" + line + "]\n");
      EXPECT_EQ(inst.readOr("telvaro.args", "(not run)"), "sz|" + typed + "|");
      EXPECT_EQ(s.bellCount(), 10);
    } else {
      // The error stops the program before anything runs and before any tone.
      EXPECT_FALSE(inst.dir.exists("shell.args"));
      EXPECT_FALSE(inst.dir.exists("telvaro.args"));
      EXPECT_TRUE(isReport(s.capturedStdout(), "Illegal function call", "\r\n"))
          << ::testing::PrintToString(s.capturedStdout());
      EXPECT_EQ(s.bellCount(), 0);
      EXPECT_EQ(s.rowText(25), "");
    }
  }
}

}  // namespace
}  // namespace telvex::e2e
