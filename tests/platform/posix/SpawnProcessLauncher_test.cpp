#include "platform/posix/SpawnProcessLauncher.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/Console.h"
#include "rules/Errors.h"
#include "services/Command.h"
#include "support/ErrorOf.h"
#include "support/FakeEnvironment.h"
#include "support/ForkedChild.h"
#include "support/MemoryDevice.h"
#include "support/TemporaryDirectory.h"

namespace telvex {
namespace {

namespace fs = std::filesystem;
using testing::errorOf;
using testing::runInChild;

using Environment = testing::FakeEnvironment;

// The real posix_spawn path, each case in a child process under a deadline.
struct SpawnTest : ::testing::Test {
  testing::TemporaryDirectory temporary{"telvex-spawn"};
  // Initialised from temporary, so it has to be declared after it.
  const fs::path dir = temporary.path();

  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Runs the line through a real CommandRunner in a child: exit 0 when it returned, else the
  // number of the error it raised.
  int runInChildProcess(const std::vector<std::string>& entries, const std::string& line, bool utf8 = false) {
    const auto outcome = runInChild(
        [&] {
          MemoryDevice dev;
          Console con{dev};
          SpawnProcessLauncher spawner;
          Environment env(entries);
          CommandRunner commands(con, spawner, utf8, env.source());
          const int raised = errorOf([&] { commands.runCommand(line); });
          // 98 stands for a console device that was not suspended and resumed exactly once around
          // the command.
          return dev.suspends == 1 && dev.resumes == 1 ? raised : 98;
        },
        20.0);
    EXPECT_TRUE(outcome.exited) << "the command did not end in time";
    return outcome.code;
  }
};

// Each forked child counts in its own copy, so one case's count cannot reach the next.
volatile sig_atomic_t interruptsSeen = 0;
void countInterrupt(int) { interruptsSeen = interruptsSeen + 1; }

TEST_F(SpawnTest, CommandStartsWithDefaultSignalsAndAnInterruptForItDoesNotReachUs) {
  const fs::path script = dir / "interp.sh";
  const fs::path survived = dir / "survived.txt";
  // $2 is the line: the signal the command sends to itself, or to us.
  std::ofstream(script) << "#!/bin/sh\n"
                           "eval \"kill -$2\"\n"
                           "echo survived > \"$(dirname \"$0\")/survived.txt\"\n";
  fs::permissions(script, fs::perms::owner_all);
  const struct {
    const char* name;
    // The line becomes the operand of kill: "INT $$" makes the script run kill -INT on itself, and
    // $PPID names the child that launched it.
    std::string line;
    bool commandSurvives;
  } cases[] = {
      {"an ignored SIGINT is reset to its default", "INT $$", false},
      {"a blocked SIGTERM is unblocked", "TERM $$", false},
      {"SIGINT sent to us while the command runs", "INT $PPID", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(survived);
    const auto outcome = runInChild(
        [&] {
          // What the command must not inherit, and a handler of ours that must come back.
          struct sigaction handler {};
          handler.sa_handler = countInterrupt;
          sigemptyset(&handler.sa_mask);
          sigaction(SIGINT, &handler, nullptr);
          // An ignored signal stays ignored across exec, so without a reset the script would
          // survive its own SIGINT; the other rows keep the handler.
          if (c.line.rfind("INT $$", 0) == 0) signal(SIGINT, SIG_IGN);
          sigset_t blocked;
          sigemptyset(&blocked);
          sigaddset(&blocked, SIGTERM);
          // A blocked signal mask is inherited too, and would leave the script's SIGTERM pending
          // while it went on to write survived.txt.
          sigprocmask(SIG_BLOCK, &blocked, nullptr);

          MemoryDevice dev;
          Console con{dev};
          SpawnProcessLauncher spawner;
          Environment env({"COMSPEC=" + script.string()});
          CommandRunner commands(con, spawner, false, env.source());
          commands.runCommand(c.line);

          struct sigaction after {};
          sigaction(SIGINT, nullptr, &after);
          const bool restored =
              c.line.rfind("INT $$", 0) == 0 ? after.sa_handler == SIG_IGN : after.sa_handler == countInterrupt;
          // The handler must not have run even where the command sent SIGINT to this process.
          return interruptsSeen == 0 && restored ? 0 : 1;
        },
        20.0);
    ASSERT_TRUE(outcome.exited) << "we did not survive the command";
    EXPECT_EQ(outcome.code, 0) << "the interrupt reached us, or our disposition was not restored";
    EXPECT_EQ(fs::exists(survived), c.commandSurvives);
  }
}

TEST_F(SpawnTest, FakeInterpreterFromComspecGetsExactlySlashCAndTheLine) {
  const fs::path script = dir / "interp.sh";
  std::ofstream(script) << "#!/bin/sh\n"
                           "out=\"$(dirname \"$0\")/args.txt\"\n"
                           ": > \"$out\"\n"
                           "for a in \"$@\"; do printf '<%s>\\n' \"$a\" >> \"$out\"; done\n"
                           "printf '%s' \"$TELVEX_PROBE\" > \"$(dirname \"$0\")/env.txt\"\n"
                           "pwd > \"$(dirname \"$0\")/cwd.txt\"\n"
                           "exit 3\n";
  fs::permissions(script, fs::perms::owner_all);
  // Set in the real environment and not in the fake entries, so env.txt shows which of the two the
  // command inherits.
  setenv("TELVEX_PROBE", "inherited", 1);
  // The two spaces and the backslashes have to arrive unchanged in one argument; with utf8 on,
  // byte 0x82 arrives as the two bytes C3 A9.
  const std::string line = "c:\\pcplus\\telvaro sz a.zip  b.zip caf\x82";
  EXPECT_EQ(runInChildProcess({"COMSPEC=" + script.string()}, line, true), 0) << "an exit status of 3 is ignored";
  unsetenv("TELVEX_PROBE");
  EXPECT_EQ(readFile(dir / "args.txt"), "</C>\n<c:\\pcplus\\telvaro sz a.zip  b.zip caf\xC3\xA9>\n");
  EXPECT_EQ(readFile(dir / "env.txt"), "inherited");
  EXPECT_EQ(readFile(dir / "cwd.txt"), fs::current_path().string() + "\n");
}

TEST_F(SpawnTest, WithoutComspecTheLineRunsThroughBinShDashC) {
  const fs::path out = dir / "out.txt";
  // With -c and no further operand the shell sets $0 to the name it was started by, which puts the
  // interpreter's path into the file.
  EXPECT_EQ(runInChildProcess({"HOME=/root"}, "echo \"$0 ran\" > " + out.string()), 0);
  EXPECT_EQ(readFile(out), "/bin/sh ran\n");
}

TEST_F(SpawnTest, InterpreterThatCannotStartIsAnIllegalFunctionCall) {
  const fs::path notExecutable = dir / "plain.txt";
  std::ofstream(notExecutable) << "not a program\n";
  fs::permissions(notExecutable, fs::perms::owner_read | fs::perms::owner_write);
  const std::vector<std::string> interpreters = {(dir / "missing").string(), notExecutable.string(), dir.string(), ""};
  for (const auto& interpreter : interpreters) {
    SCOPED_TRACE(interpreter);
    EXPECT_EQ(runInChildProcess({"COMSPEC=" + interpreter}, "dir"), kIllegalFunctionCall);
  }
}

// COMSPEC as an absolute path runs; a bare name is found in the absolute directories of PATH; a
// relative value with a slash is never run, wherever PATH or the current directory would lead it.
TEST_F(SpawnTest, ComspecIsAnAbsolutePathOrABareNameOnly) {
  fs::create_directories(dir / "bin/sub");
  const fs::path ran = dir / "ran";
  for (const char* name : {"bin/cs", "bin/sub/cs", "cs"}) {
    std::ofstream(dir / name) << "#!/bin/sh\n: > '" << ran.string() << "'\n";
    fs::permissions(dir / name, fs::perms::owner_all);
  }
  const std::string bin = (dir / "bin").string();
  const std::string up = "../../" + dir.filename().string() + "/bin/cs";  // from bin/, back to it
  struct Case {
    std::string comspec;
    std::string path;  // PATH
    bool runs;
  };
  const Case cases[] = {
      {bin + "/cs", "/usr/bin:/bin", true},
      {"cs", bin, true},
      {"cs", ".:bin", false},
      {"./cs", bin, false},
      {"sub/cs", bin, false},
      {up, bin, false},
      {"../cs", bin, false},
      {"../cs", bin + "/sub", false},
      {"./bin/cs", bin, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("COMSPEC=" + c.comspec + " PATH=" + c.path);
    fs::remove(ran);
    const auto outcome = runInChild(
        [&] {
          // From the directory itself, where ./cs and ./bin/cs would be found.
          if (::setenv("PATH", c.path.c_str(), 1) != 0 || ::chdir(dir.c_str()) != 0) return 97;
          MemoryDevice dev;
          Console con{dev};
          SpawnProcessLauncher spawner;
          Environment env({"COMSPEC=" + c.comspec});
          CommandRunner commands(con, spawner, false, env.source());
          return errorOf([&] { commands.runCommand("dir"); });
        },
        20.0);
    ASSERT_TRUE(outcome.exited);
    EXPECT_EQ(outcome.code, c.runs ? 0 : kIllegalFunctionCall);
    EXPECT_EQ(fs::exists(ran), c.runs);
  }
}

// A signal that ends us from the command's first moment on ends the command first: the command
// kills us at once, before we may have looked up from starting it, and must not outlive us.
TEST_F(SpawnTest, ASignalAtTheCommandsFirstMomentEndsTheCommandToo) {
  const fs::path pidFile = dir / "command.pid";
  // The outcome depends on timing, so one passing round would prove little.
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    fs::remove(pidFile);
    const auto outcome = runInChild(
        [&] {
          SpawnProcessLauncher spawner;
          // The pid is written before the kill, so the file is there to read. exec keeps that pid
          // for sleep, whose 30 s outlast the 20 s deadline.
          spawner.run("/bin/sh", {"-c", "echo $$ > " + pidFile.string() + "; kill -TERM $PPID; exec sleep 30"});
          return 1;  // not reached: the signal ends us
        },
        20.0);
    EXPECT_EQ(outcome.signal, SIGTERM) << outcome;
    const pid_t command = std::stoi(readFile(pidFile));
    // Signal 0 is not delivered; it only asks whether the process exists.
    const bool outlived = ::kill(command, 0) == 0;
    if (outlived) ::kill(command, SIGKILL);
    ASSERT_FALSE(outlived) << "the command outlived the signal that ended us";
  }
}

}  // namespace
}  // namespace telvex
