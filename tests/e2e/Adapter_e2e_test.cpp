// The transfer program of the build's adapter directory (telvaro and TELVTUNE) on a terminal,
// with stand-ins for sz, rz and the editor that record how they were called: its messages and
// statuses, and how it reads its settings.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <cstring>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"
#include "e2e/support/TerminalModes.h"

namespace telvex::e2e {
namespace {

// The directory comes from a macro that the build defines; options() puts it in front of the
// program name to form argv[0], so the adapter programs are not looked up on the PATH under test.
const std::string kAdapterDir = TELVEX_ADAPTER_DIR;
const std::string kUsage = "telvaro: usage: telvaro sz NAME... | telvaro rz DIR[@LIST]";

// The count is part of the text, so this fits only the cases that send exactly one file; the case
// with two files spells its line out.
const std::string kSending = "telvaro: sending 1 file(s); to cancel, press Ctrl+X ten times";
// Besides being expected on finished screens, this line tells the signal test that telvaro has got
// as far as the transfer.
const std::string kWaiting = "telvaro: waiting for files from the terminal; to cancel, press Ctrl+X ten times";
const std::string kNothing = "telvaro: nothing received";

// A scratch directory with stand-ins in tools/ (sz, rz, and the editors vi, ed1 and ed2), each
// appending "name|PWD|arg|...|" to calls.log, an empty directory empty/ for a PATH without them,
// and bin/ with the few system utilities the adapter uses. telvaro runs with bin/ and one of the
// others on PATH, so it can run nothing else.
class Workshop {
 public:
  Workshop() {
    // These come first because the links and scripts below are made inside them. Only config/
    // itself is made, not config/telvex, so a program that needs the settings folder has to cope
    // with its absence.
    for (const char* sub : {"tools", "empty", "bin", "dl", "config"}) std::filesystem::create_directory(dir.path(sub));
    // Making a link does not check its target: on a system that keeps one of these elsewhere than
    // /usr/bin, the link dangles and shows up only later, as a command telvaro cannot find.
    for (const char* utility : {"awk", "cat", "date", "dd", "ln", "mktemp", "readlink", "rm", "sleep", "stty", "tr", "wc"}) {
      std::filesystem::create_symlink(std::filesystem::path("/usr/bin") / utility,
                                      dir.path(std::string("bin/") + utility));
    }
    for (const char* tool : {"sz", "rz", "vi", "ed1", "ed2"}) {
      // printf repeats its format for each argument, so an argument with a blank in it stays one
      // field: "b c.txt" is recorded as "b c.txt|". The braces send the whole record to the log
      // through one append. The script ends with the status of echo, 0, which is why telvaro's own
      // status shows in the cases that start a tool.
      script(std::string("tools/") + tool, "{ printf '%s|%s|' '" + std::string(tool) +
                                               "' \"$PWD\"; printf '%s|' \"$@\"; echo; } >> '" + log() + "'\n");
    }
  }

  std::string log() const { return dir.path("calls.log").string(); }
  std::string calls() const { return dir.exists("calls.log") ? dir.read("calls.log") : ""; }
  // This path must agree with the XDG_CONFIG_HOME that options() sets, or the programs would read
  // their settings elsewhere.
  std::string settingsFile() const { return dir.path("config/telvex/telvaro.conf").string(); }
  // It works whether or not the folder exists, so a test can also replace a file that TELVTUNE
  // made before.
  void writeSettings(const std::string& text) const {
    std::filesystem::create_directories(dir.path("config/telvex"));
    dir.write("config/telvex/telvaro.conf", text);
  }

  // Runs a program of the adapter directory in the scratch directory; <dir> in the arguments
  // stands for the scratch directory.
  struct Outcome {
    ExitStatus status;
    // What the terminal shows rather than the bytes sent, with the line ends at its end removed by
    // run().
    std::string screen;
    bool freshModes = false;  // the terminal's modes at the end are a fresh pty's
  };
  enum class Path { Tools, Empty, ToolsAndSystem };
  // Builds the options without starting anything, for tests that must act while the program runs;
  // run() covers those that only look at the end.
  PtyOptions options(const std::string& program, std::vector<std::string> arguments, Path path = Path::Tools,
                     std::map<std::string, std::optional<std::string>> env = {}) const {
    PtyOptions options;
    options.argv = {kAdapterDir + "/" + program};
    // Only the arguments are expanded here. A caller whose env values contain <dir> has to expand
    // them first.
    for (auto& a : arguments) options.argv.push_back(expand(a));
    options.workingDirectory = dir.path();
    options.cols = 200;  // a message on one row
    const std::string tools = dir.path(path == Path::Empty ? "empty" : "tools").string();
    const std::string bin = dir.path("bin").string();
    // Variables inherited from whoever runs the tests would change the outcome: TMUX makes telvaro
    // refuse, STY adds a note, and VISUAL or EDITOR picks another editor. They are therefore
    // cleared here.
    options.env = {{"PATH", path == Path::ToolsAndSystem ? tools + ":/usr/bin:/bin" : tools + ":" + bin},
                   {"XDG_CONFIG_HOME", dir.path("config").string()},
                   {"TMUX", std::nullopt},
                   {"STY", std::nullopt},
                   {"VISUAL", std::nullopt},
                   {"EDITOR", std::nullopt}};
    // Applied last, so that a case can replace the defaults above, for example set TMUX or take
    // XDG_CONFIG_HOME away.
    for (auto& [name, value] : env) options.env[name] = value;
    return options;
  }

  Outcome run(const std::string& program, std::vector<std::string> arguments, Path path = Path::Tools,
              std::map<std::string, std::optional<std::string>> env = {}) const {
    PtySession s(options(program, std::move(arguments), path, std::move(env)));
    Outcome outcome;
    // The exit is awaited before the screen and the modes are read, so both are the final ones. A
    // program that waits for a key cannot be tested this way.
    outcome.status = s.waitForExit(kWait);
    outcome.screen = s.screenText();
    // Read while the session still exists; it ends when this function returns.
    outcome.freshModes = hasFreshModes(s);
    while (!outcome.screen.empty() && outcome.screen.back() == '\n') outcome.screen.pop_back();
    return outcome;
  }

  // Used on expected texts as well as arguments, so that the tables can be written before the
  // scratch directory has a name.
  std::string expand(const std::string& text) const { return replaceAll(text, "<dir>", dir.path().string()); }

  TemporaryDirectory dir;

 private:
  // Adds the interpreter line and the execute permission, without which the file would not count
  // as a command on PATH.
  void script(const std::string& name, const std::string& body) const {
    dir.write(name, "#!/bin/sh\n" + body);
    ::chmod(dir.path(name).c_str(), 0755);
  }
};

TEST(AdapterE2E, MessagesAndStatuses) {
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    Workshop::Path path;
    // Compared as a whole, so an additional line of output fails the case as much as a missing
    // one.
    std::string screen;  // <dir> is the scratch directory
    // 127 stands for a missing tool, 2 for a wrong call, 1 for a transfer refused or with nothing
    // to send, and 0 for one whose tool ran.
    int status;
    // The second field is the tool's working directory: sz runs where telvaro was started, rz
    // inside the directory to receive into. That directory is recorded without the slash that
    // ended the argument.
    std::string calls;  // what the stand-ins recorded
    std::map<std::string, std::optional<std::string>> env = {};
  };
  const std::string tmux = "telvaro: ZMODEM cannot pass through tmux: start the transfer outside tmux";
  // Within 80 columns, so that it does not wrap.
  const std::string screen = "telvaro: in GNU screen, ZMODEM passes only with 'zmodem pass' in ~/.screenrc";
  // clang-format off
  const Case cases[] = {
      {"sz without lrzsz on PATH", {"sz", "here.txt"}, Workshop::Path::Empty,
       "telvaro: sz not found: install the Debian package lrzsz", 127, ""},
      {"rz without lrzsz on PATH", {"rz", "<dir>/dl/"}, Workshop::Path::Empty,
       "telvaro: rz not found: install the Debian package lrzsz", 127, ""},
      {"no call at all", {}, Workshop::Path::Tools, kUsage, 2, ""},
      {"an unknown call", {"xz", "here.txt"}, Workshop::Path::Tools, kUsage, 2, ""},
      {"rz without a directory", {"rz"}, Workshop::Path::Tools, kUsage, 2, ""},
      {"a missing directory", {"rz", "<dir>/missing/"}, Workshop::Path::Tools,
       "telvaro: cannot receive into <dir>/missing/: no such directory", 1, ""},
      {"a missing directory with a list", {"rz", "<dir>/missing/@temp.fil"}, Workshop::Path::Tools,
       "telvaro: cannot receive into <dir>/missing/: no such directory", 1, ""},
      {"a missing directory holding an @, named whole", {"rz", "<dir>/mail@host/"}, Workshop::Path::Tools,
       "telvaro: cannot receive into <dir>/mail@host/: no such directory", 1, ""},
      {"a missing list file", {"rz", "<dir>/dl/@temp.fil"}, Workshop::Path::Tools,
       kWaiting + "\n" + kNothing + "\ntelvaro: list file temp.fil not found: nothing to check", 0,
       "rz|<dir>/dl|-vv|-t|20|--protect|\n"},
      {"names that are not readable regular files are named, the rest sent in order",
       {"sz", "gone.txt", "here.txt", "dl", "b c.txt"}, Workshop::Path::Tools,
       "telvaro: not sent, no readable file: gone.txt\n"
       "telvaro: not sent, no readable file: dl\n"
       "telvaro: sending 2 file(s); to cancel, press Ctrl+X ten times",
       0, "sz|<dir>|-v|--|here.txt|b c.txt|\n"},
      {"nothing left to send", {"sz", "gone.txt"}, Workshop::Path::Tools,
       "telvaro: not sent, no readable file: gone.txt\ntelvaro: nothing to send", 1, ""},
      {"no names at all (an empty upload line)", {"sz"}, Workshop::Path::Tools, "telvaro: nothing to send", 1, ""},
      {"a send inside tmux starts no lrzsz", {"sz", "here.txt"}, Workshop::Path::Tools, tmux, 1, "",
       {{"TMUX", "/tmp/tmux-0/default,1,0"}}},
      {"a receive inside tmux starts no lrzsz", {"rz", "<dir>/dl/"}, Workshop::Path::Tools, tmux, 1, "",
       {{"TMUX", "/tmp/tmux-0/default,1,0"}}},
      {"a send inside screen starts after a note", {"sz", "here.txt"}, Workshop::Path::Tools,
       screen + "\n" + kSending, 0, "sz|<dir>|-v|--|here.txt|\n", {{"STY", "1234.pts-0.host"}}},
      {"a receive inside screen starts after a note", {"rz", "<dir>/dl/"}, Workshop::Path::Tools,
       screen + "\n" + kWaiting + "\n" + kNothing, 0, "rz|<dir>/dl|-vv|-t|20|--protect|\n", {{"STY", "1234.pts-0.host"}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new scratch directory for each case keeps calls.log to the one run being compared.
    Workshop w;
    // With these two files, a send meets the kinds of name it must tell apart: readable files, one
    // of them with a blank, the directory dl, and gone.txt, which does not exist.
    w.dir.write("here.txt", "here");
    w.dir.write("b c.txt", "b c");
    const auto outcome = w.run("telvaro", c.arguments, c.path, c.env);
    ASSERT_TRUE(outcome.status.exited) << outcome.status;
    EXPECT_EQ(outcome.status.code, c.status);
    EXPECT_EQ(outcome.screen, w.expand(c.screen));
    EXPECT_EQ(w.calls(), w.expand(c.calls));
  }
}

TEST(AdapterE2E, ReceiveJoinsTheDirectoryAndChecksTheListWithoutRegardToCase) {
  // One workshop serves all three runs, so calls.log grows: the first run can be compared whole,
  // the last has to be searched for.
  Workshop w;
  std::filesystem::create_directory(w.dir.path("my dl"));
  w.dir.write("my dl/Sent.BIN", "sent");
  w.dir.write("my dl/other.bin", "other");
  // The list file as a DOS program wrote it: capitals, CR LF, blanks around names, an empty line;
  // and a name that would drive the terminal.
  w.dir.write("TEMP.FIL", "  sent.bin \r\n\r\nMISSING.BIN\r\nother.bin\r\n\x1b[31mred.bin");
  // The shell that ran the command line split "my dl/@temp.fil" at its blank.
  const auto outcome = w.run("telvaro", {"rz", "<dir>/my", "dl/@temp.fil"});
  ASSERT_TRUE(outcome.status.exited) << outcome.status;
  // rz itself ended with 0; the 1 comes from the list check, which found names missing.
  EXPECT_EQ(outcome.status.code, 1);
  // "sent.bin" is satisfied by Sent.BIN and "other.bin" by other.bin, once blanks and CR are
  // stripped; the empty line counts for nothing. The two names left over are reported as the list
  // spells them, with the escape byte shown as ^[. The list itself is found as TEMP.FIL in the
  // working directory although the call says temp.fil.
  EXPECT_EQ(outcome.screen,
            kWaiting + "\n" + kNothing + "\ntelvaro: not received: MISSING.BIN\ntelvaro: not received: ^[[31mred.bin");
  EXPECT_EQ(w.calls(), w.expand("rz|<dir>/my dl|-vv|-t|20|--protect|\n"));

  // Every listed file there: rz's status, no message.
  w.dir.write("TEMP.FIL", "sent.bin\n");
  const auto complete = w.run("telvaro", {"rz", "<dir>/my", "dl/@temp.fil"});
  EXPECT_EQ(complete.status.code, 0) << complete.status;
  // The "nothing received" line stays although the list is complete: it speaks of this transfer,
  // while the check looks at what is in the directory.
  EXPECT_EQ(complete.screen, kWaiting + "\n" + kNothing);

  // A directory whose own name holds an "@" is a plain receive.
  std::filesystem::create_directory(w.dir.path("a@b"));
  const auto plain = w.run("telvaro", {"rz", "<dir>/a@b"});
  EXPECT_EQ(plain.status.code, 0) << plain.status;
  EXPECT_EQ(plain.screen, kWaiting + "\n" + kNothing);
  EXPECT_NE(w.calls().find(w.expand("rz|<dir>/a@b|-vv|-t|20|--protect|\n")), std::string::npos) << w.calls();
}

// What lrzsz wrote to its log (its standard error) as the summary shows it: one line per file
// with its own size, lrzsz's own lines on rows of their own, its cancel as one line of telvaro.
TEST(AdapterE2E, TheSummaryComesFromLrzszsLog) {
  // A return, 69 blanks and another return wipe a row on a terminal. In a log they are plain bytes
  // between "rz waiting to receive." and "Receiving: x.bin", and the summary must find the file
  // name behind them.
  const std::string erase = "\r" + std::string(69, ' ') + "\r";
  struct Case {
    const char* what;
    const char* tool;
    std::string log;
    std::string screen;
  };
  // Progress records for one file are parted by returns, and the last one counts: after 2830336
  // and then 2894848 of 30000000, the cancelled file is reported with 2894848. A completed file
  // gives its final count, so x.bin appears once with 1 and once with 2 bytes. The line break
  // inside a skipped name is shown as ^J, so the name cannot pass for two lines.
  const Case cases[] = {
      {"a name sent twice and overwritten, each with its size", "rz",
       "rz waiting to receive." + erase + "Receiving: x.bin\n\rBytes received:       1/      1   BPS:6944      \r\n" +
           erase + "Receiving: x.bin\n\rBytes received:       2/      2   BPS:12192     \r\n\r\nTransfer complete\n",
       kWaiting + "\ntelvaro: received x.bin (1 bytes)\ntelvaro: received x.bin (2 bytes)"},
      {"a skipped name with a line break in it", "rz",
       "rz waiting to receive.file exists, skipped: a\nb.txt\nSkipped\r\nTransfer complete\n",
       kWaiting + "\ntelvaro: skipped a^Jb.txt: a file of that name exists\n" + kNothing},
      {"cancelled in the middle of a file", "rz",
       "rz waiting to receive." + erase + "Receiving: big.bin\n\rBytes received: 2830336/30000000   BPS:136698290 ETA 00:00  " +
           "\rBytes received: 2894848/30000000   BPS:136930175 ETA 00:00  Retry 0: Sender Canceled\n\r\n" +
           "rz: big.bin removed.\r\n\r\nTransfer incomplete\n",
       kWaiting + "\ntelvaro: not received, 2894848 of 30000000 bytes came: big.bin\n" + kNothing +
           "\ntelvaro: transfer cancelled"},
      {"lrzsz's line after its start line, on a row of its own", "rz",
       "rz waiting to receive.Retry 0: Got TIMEOUT\n", kWaiting + "\nRetry 0: Got TIMEOUT\n" + kNothing},
      {"an upload the terminal skipped", "sz", "Sending: here.txt\nsz: skipped: here.txt\n\r\nTransfer complete\n",
       kSending + "\ntelvaro: not sent, the terminal skipped it: here.txt"},
      {"an upload cancelled at the start", "sz", "\r\nTransfer incomplete\n", kSending + "\ntelvaro: transfer cancelled"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workshop w;
    w.dir.write("here.txt", "here");
    w.dir.write("lrzsz.log", c.log);
    w.dir.write(std::string("tools/") + c.tool, "#!/bin/sh\ncat '" + w.dir.path("lrzsz.log").string() + "' >&2\n");
    // The tool's name is also telvaro's subcommand. sz needs a readable file and rz an existing
    // directory, or telvaro would stop before starting the tool.
    const auto outcome = w.run("telvaro", {c.tool, std::string(c.tool) == "sz" ? "here.txt" : "<dir>/dl/"});
    ASSERT_TRUE(outcome.status.exited) << outcome.status;
    EXPECT_EQ(outcome.screen, c.screen);
    // The terminal is quiet during a transfer, so its modes have to be put back after a normal end
    // too, not only after a signal.
    EXPECT_TRUE(outcome.freshModes);
  }
}

// A signal that ends the transfer (to the whole job, as a hangup or telvex's own end sends it)
// leaves neither the temporary files nor the quiet terminal behind.
TEST(AdapterE2E, ASignalDuringTheTransferCleansUp) {
  for (int sig : {SIGINT, SIGQUIT, SIGHUP, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    Workshop w;
    // A temporary directory of the test's own makes "nothing left behind" a simple check for
    // emptiness, undisturbed by other programs.
    std::filesystem::create_directory(w.dir.path("tmp"));
    // The sleep holds the transfer open, so that the signal arrives in the middle of it.
    w.dir.write("tools/rz", "#!/bin/sh\necho 'rz waiting to receive.' >&2\nsleep 5\n");
    PtySession s(w.options("telvaro", {"rz", "<dir>/dl/"}, Workshop::Path::Tools, {{"TMPDIR", w.dir.path("tmp").string()}}));
    ASSERT_TRUE(s.waitForText(kWaiting, kWait)) << s.screenDump();
    // Both waits are needed before the signal: without a temporary file in place, an empty
    // directory afterwards would prove nothing. The negative number given to kill below addresses
    // the whole process group, telvaro and rz together.
    ASSERT_TRUE(s.waitFor([&] { return !std::filesystem::is_empty(w.dir.path("tmp")); }, kWait));
    ::kill(-s.pid(), sig);
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status;
    // The shell convention for an end by signal, here as an ordinary exit status: SIGHUP (1) gives
    // 129, SIGINT (2) 130, SIGQUIT (3) 131 and SIGTERM (15) 143.
    EXPECT_EQ(status.code, 128 + sig);
    EXPECT_TRUE(std::filesystem::is_empty(w.dir.path("tmp")));
    EXPECT_TRUE(hasFreshModes(s));
  }
}

TEST(AdapterE2E, SettingsAreSplitIntoWordsAndNothingInThemRuns) {
  struct Case {
    const char* what;
    std::string settings;
    std::vector<std::string> arguments;
    std::string calls;
    std::string screen;  // <conf> is the settings file
  };
  // Words are split at blanks and judged one by one: "$(touch made)" becomes "$(touch" and
  // "made)", both left out, while "made3" after ";touch" is an ordinary word and passes. "*"
  // passes as itself. Accepted words follow telvaro's own options, so "-t 50" comes after "-t 20",
  // and for sz they stand before "--". Line numbers in messages count comments and empty lines.
  // ON_CLASH becomes --protect for skip, --rename or --overwrite.
  const Case cases[] = {
      {"sz options: words of shell syntax are named and left out, the others pass, globs unexpanded",
       "SZ_OPTIONS=-e $(touch made) `touch made2` * ;touch made3 a|b c&d (e) <f >g\n",
       {"sz", "here.txt"},
       "sz|<dir>|-v|-e|*|made3|--|here.txt|\n",
       "telvaro: <conf>:1: SZ_OPTIONS: left out, shell syntax rather than options: "
       "$(touch made) `touch made2` ;touch a|b c&d (e) <f >g\n" + kSending},
      {"rz options in quotes, blanks around the key, CR LF lines, comments",
       "# a comment\r\n\r\n  RZ_OPTIONS = \"-q $(touch made)\"\r\nON_CLASH=rename\r\n",
       {"rz", "<dir>/dl/"},
       "rz|<dir>/dl|-vv|-t|20|--rename|-q|\n",
       "telvaro: <conf>:3: RZ_OPTIONS: left out, shell syntax rather than options: $(touch made)\n" + kWaiting +
           "\n" + kNothing},
      {"an option with its argument, and an escape option", "RZ_OPTIONS=-t 50 -e\nSZ_OPTIONS=-e", {"rz", "<dir>/dl/"},
       "rz|<dir>/dl|-vv|-t|20|--protect|-t|50|-e|\n", kWaiting + "\n" + kNothing},
      {"overwrite on a name clash", "ON_CLASH=overwrite", {"rz", "<dir>/dl/"}, "rz|<dir>/dl|-vv|-t|20|--overwrite|\n",
       kWaiting + "\n" + kNothing},
      {"unknown keys, lines without =, and a bad ON_CLASH are named and ignored",
       "PATH=/tmp\nrm -rf x\nON_CLASH=$(touch made)\n",
       {"rz", "<dir>/dl/"},
       "rz|<dir>/dl|-vv|-t|20|--protect|\n",
       "telvaro: <conf>:1: unknown setting PATH, ignored\n"
       "telvaro: <conf>:2: not a KEY=value line, ignored\n"
       "telvaro: <conf>:3: ON_CLASH is skip, rename or overwrite; keeping skip\n" +
           kWaiting + "\n" + kNothing},
      {"an unknown key's control characters are shown, not sent to the terminal",
       "\x1b[2J\x1b[31mRED\x7f=1\n",
       {"sz", "here.txt"},
       "sz|<dir>|-v|--|here.txt|\n",
       "telvaro: <conf>:1: unknown setting ^[[2J^[[31mRED^?, ignored\n" + kSending},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workshop w;
    w.dir.write("here.txt", "here");
    w.writeSettings(c.settings);
    const auto outcome = w.run("telvaro", c.arguments);
    // A bad setting costs a message, not the transfer: even the cases with ignored lines end with
    // 0.
    EXPECT_EQ(outcome.status.code, 0) << outcome.status;
    EXPECT_EQ(w.calls(), w.expand(c.calls));
    EXPECT_EQ(outcome.screen, replaceAll(c.screen, "<conf>", w.settingsFile()));
    for (const char* made : {"made", "made2", "made3", "dl/made", "tools/made"}) {
      EXPECT_FALSE(w.dir.exists(made)) << made;
    }
  }

  // A settings link that points nowhere is named, and no file is made through it.
  Workshop w;
  w.dir.write("here.txt", "here");
  // Made by hand, since writeSettings() would put a real file where the link has to go.
  std::filesystem::create_directories(w.dir.path("config/telvex"));
  std::filesystem::create_symlink(w.dir.path("gone.conf"), w.settingsFile());
  const auto outcome = w.run("telvaro", {"sz", "here.txt"});
  EXPECT_EQ(outcome.status.code, 0) << outcome.status;
  EXPECT_EQ(outcome.screen, "telvaro: " + w.settingsFile() + " is a link to a missing file: no settings read\n" + kSending);
  // With no settings read, sz gets just telvaro's own options.
  EXPECT_EQ(w.calls(), w.expand("sz|<dir>|-v|--|here.txt|\n"));
}

TEST(AdapterE2E, TelvtuneCreatesCommentedDefaultsAndOpensThemInTheEditor) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    std::string call;  // <conf> is the settings file
  };
  // "ed1 -x" is split into a command and its argument, and the settings file comes last. EDITOR
  // counts only when VISUAL is not set, and vi only when neither is.
  const Case cases[] = {
      {"VISUAL first", {{"VISUAL", "ed1 -x"}, {"EDITOR", "ed2"}}, "ed1|<dir>|-x|<conf>|\n"},
      {"then EDITOR", {{"EDITOR", "ed2"}}, "ed2|<dir>|<conf>|\n"},
      {"then vi", {}, "vi|<dir>|<conf>|\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workshop w;
    const auto outcome = w.run("TELVTUNE", {}, Workshop::Path::ToolsAndSystem, c.env);
    EXPECT_EQ(outcome.status.code, 0) << outcome.status << "\n" << outcome.screen;
    // Comparing the whole log also shows that the editor was started exactly once.
    EXPECT_EQ(w.calls(), replaceAll(w.expand(c.call), "<conf>", w.settingsFile()));
  }

  // The defaults: every setting named in a comment, read by telvaro without a warning.
  Workshop w;
  ASSERT_EQ(w.run("TELVTUNE", {}, Workshop::Path::ToolsAndSystem).status.code, 0);
  const std::string defaults = w.dir.read("config/telvex/telvaro.conf");
  // The line break in front rules out a setting that is commented out, and the one behind fixes
  // the value: both option lists empty, the clash rule skip.
  for (const char* line : {"\nSZ_OPTIONS=\n", "\nRZ_OPTIONS=\n", "\nON_CLASH=skip\n"}) {
    EXPECT_NE(defaults.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(defaults.front(), '#');
  const auto receive = w.run("telvaro", {"rz", "<dir>/dl/"});
  // A warning about the defaults would stand above the waiting line and break this comparison.
  EXPECT_EQ(receive.screen, kWaiting + "\n" + kNothing);
  // Searched for rather than compared, as the log already holds the call of vi.
  EXPECT_NE(w.calls().find(w.expand("rz|<dir>/dl|-vv|-t|20|--protect|\n")), std::string::npos) << w.calls();

  // An existing file is opened as it is.
  w.writeSettings("ON_CLASH=rename\n");
  ASSERT_EQ(w.run("TELVTUNE", {}, Workshop::Path::ToolsAndSystem).status.code, 0);
  EXPECT_EQ(w.dir.read("config/telvex/telvaro.conf"), "ON_CLASH=rename\n");
}

TEST(AdapterE2E, TelvtuneFailuresStayOnScreenUntilEnter) {
  struct Case {
    const char* what;
    std::map<std::string, std::optional<std::string>> env;
    // Runs before the program starts and puts the scratch directory into the state that makes
    // TELVTUNE fail.
    std::function<void(const Workshop&)> prepare;
    std::string message;  // <dir> is the scratch directory; lines apart by \n
  };
  const auto none = [](const Workshop&) {};
  const Case cases[] = {
      {"no editor", {{"EDITOR", "nosuch"}}, none, "TELVTUNE: editor nosuch not found: set VISUAL or EDITOR"},
      {"the settings folder cannot be made",
       {{"XDG_CONFIG_HOME", "<dir>/here.txt/config"}},
       [](const Workshop& w) { w.dir.write("here.txt", "a file"); },
       "TELVTUNE: cannot create <dir>/here.txt/config/telvex"},
      {"a settings link that points nowhere",
       {},
       [](const Workshop& w) {
         std::filesystem::create_directories(w.dir.path("config/telvex"));
         std::filesystem::create_symlink(w.dir.path("gone.conf"), w.settingsFile());
       },
       "TELVTUNE: <dir>/config/telvex/telvaro.conf is a link to a missing file: make that file or remove the link"},
      {"no place for the settings, said as telvaro says it",
       {{"XDG_CONFIG_HOME", std::nullopt}, {"HOME", std::nullopt}},
       none,
       "telvaro: neither XDG_CONFIG_HOME nor HOME is set: no place for the settings\n"
       "TELVTUNE: no settings file to edit"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Workshop w;
    c.prepare(w);
    // A copy, because the table is const and the values still contain <dir>; entries without a
    // value unset their variable and are left as they are.
    auto env = c.env;
    for (auto& [name, value] : env) {
      if (value) value = w.expand(*value);
    }
    // run() would wait for an exit that comes only after Enter, so the session is driven by hand.
    PtySession s(w.options("TELVTUNE", {}, Workshop::Path::ToolsAndSystem, env));
    const std::string message = w.expand(c.message);
    ASSERT_TRUE(s.waitFor([&] { return s.screenContains("Press Enter to go on."); }, kWait)) << s.screenDump();
    // Checks the message line by line. For "a\nbc" the rounds look for "a" (0 to 1) and "bc" (2 to
    // 4), then from is 5 and the loop ends. In the last round find returns npos, which min turns
    // into the length of the message.
    for (std::size_t from = 0, to; from < message.size(); from = to + 1) {
      to = std::min(message.find('\n', from), message.size());
      EXPECT_TRUE(s.screenContains(message.substr(from, to - from))) << s.screenDump();
    }
    // Still there a while later: nothing has ended and drawn over it.
    EXPECT_FALSE(s.waitFor([&] { return !s.running(); }, Millis{300}));
    s.send("\r");
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 1);
    // Matters for the link case: the target of the dangling link must not come into being through
    // it.
    EXPECT_FALSE(w.dir.exists("gone.conf"));
    EXPECT_EQ(w.calls(), "");
  }
}

}  // namespace
}  // namespace telvex::e2e
