/*
 * Drives the upload, download, configure and completion signal actions against in-memory devices
 * and checks the command line, the screen and the timing they produce. Rig wires the fakes to one
 * Program, and its launcher hook takes a snapshot at the moment the command would run, so a test
 * can tell what came before the command from what came after. Transfers are expected to leave
 * through a ProgramEnd exception, which runToEnd turns into true, while configureTransfer is
 * called directly because it must return. Time is the fake clock's, so the signal's rhythm is
 * compared with exact sums and no real waiting.
 */
#include "actions/Transfer.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/Console.h"
#include "platform/posix/PosixFileSystem.h"
#include "rules/Errors.h"
#include "services/Command.h"
#include "services/Tone.h"
#include "settings/FileSystem.h"
#include "support/ErrorOf.h"
#include "support/FakeClock.h"
#include "support/FakeEnvironment.h"
#include "support/FakeProcessLauncher.h"
#include "support/FakeSoundSink.h"
#include "support/MemoryDevice.h"
#include "support/ScreenText.h"

namespace telvex {
namespace {

using testing::errorOf;
using testing::FakeClock;
using testing::FakeEnvironment;
using testing::FakeProcessLauncher;
using testing::FakeSoundSink;
using testing::rowText;
using testing::trimmedRow;

// Length of one signal tone in seconds, about 0.0549. It is slightly longer than the 0.05 s pause
// that follows the first tone of a pass, which leaves a wait of about 0.0049 s.
constexpr double kTick = 1 / 18.2;
// Compared character for character with the screen, spelling included. Its 48 characters fill
// columns 16 to 63.
const std::string kPrompt = "Please enter files to upload seperated by spaces";

// The whole program on memory: scripted keys, a recording launcher, a fake clock and sink.
struct Rig {
  // The hooks are set in the body, when all members exist, and they capture this, so a Rig must
  // stay where it was built.
  Rig() {
    console.silenceTone = [this] { tones.silence(); };
    launcher.duringRun = [this] {
      tonesBeforeCommand = sink.starts.size();
      screenAtCommand = device.atSuspend;
      // The key arrives while the command runs and has to be still waiting after the signal, which
      // shows that the signal reads no keys.
      device.queueKey("x");  // typed during the command
    };
  }

  // Members are built in declaration order and several take references to earlier ones: the
  // console needs the device, the tones need the sink and the clock, and the program needs them
  // all. Reordering them would bind references to objects not yet built.
  MemoryDevice device;
  Console console{device};
  FakeClock clock;
  FakeSoundSink sink{clock};
  ToneGenerator tones{sink, clock};
  FakeProcessLauncher launcher;
  // COMSPEC names the interpreter the tests expect to be launched, with "/C" and the whole command
  // line as its two arguments.
  FakeEnvironment environment{{"PATH=/bin", "COMSPEC=C:\\COMMAND.COM"}};
  CommandRunner commands{console, launcher, false, environment.source()};
  PosixFileSystem files{"/nonexistent-directory"};  // the transfers touch no file
  Program program{Services{console, tones, commands, clock, files}};

  // Starts at a value no passing run gives, so a command that never ran cannot look like one with
  // 0 tones before it.
  std::size_t tonesBeforeCommand = 99;
  Screen screenAtCommand;

  // Runs an action that must end the program; false if it returned or ended otherwise.
  bool runToEnd(const std::function<void(Program&)>& action) {
    // Just ProgramEnd is caught here. An exception of another type passes through and fails the
    // test.
    try {
      action(program);
    } catch (const ProgramEnd&) {
      return true;
    }
    return false;
  }
};

// One transfer with its settings, its typed input and the expected results. With prompts false no
// keys are scripted and the screen must still be blank when the command starts.
struct TransferCase {
  const char* name;
  void (*action)(Program&);
  // Joined to the command name as it stands, with no separator added: "/opt/tv" gives
  // "/opt/tvtelvaro sz f.txt".
  std::string programPath;
  std::string downloadPath;
  bool prompts;
  std::string typed;
  std::string commandLine;
  std::string typedFiles;  // what the prompt leaves in typedFiles
};

TEST(TransferTest, TransfersRunTheirCommandLineThenSignalAndEndTheProgram) {
  const std::string defaultProgram = "c:\\pcplus\\";
  const std::string defaultDownload = "c:\\";
  // An upload drops outer blanks and keeps inner ones, so "  x.1  y.2  " becomes "x.1  y.2", and
  // empty input leaves the blank after "sz". A download stores the typed name in typedFiles but
  // leaves it out of the command, which ends in the download path. The listed download appends
  // "@temp.fil" to that path and asks nothing.
  const TransferCase cases[] = {
      {"upload, defaults", uploadFiles, defaultProgram, defaultDownload, true, "a.zip b.zip",
       "c:\\pcplus\\telvaro sz a.zip b.zip", "a.zip b.zip"},
      {"upload, nothing typed", uploadFiles, defaultProgram, defaultDownload, true, "", "c:\\pcplus\\telvaro sz ", ""},
      {"upload, outer blanks dropped", uploadFiles, defaultProgram, defaultDownload, true, "  x.1  y.2  ",
       "c:\\pcplus\\telvaro sz x.1  y.2", "x.1  y.2"},
      {"upload, custom paths", uploadFiles, "/opt/tv", "/srv/in", true, "f.txt", "/opt/tvtelvaro sz f.txt", "f.txt"},
      {"upload, Ctrl+Z typed", uploadFiles, defaultProgram, defaultDownload, true, "a\x1a b",
       "c:\\pcplus\\telvaro sz a\x1a b", "a\x1a b"},
      {"download, defaults", downloadFile, defaultProgram, defaultDownload, true, "a.zip",
       "c:\\pcplus\\telvaro  rz c:\\", "a.zip"},
      {"download, nothing typed", downloadFile, defaultProgram, defaultDownload, true, "",
       "c:\\pcplus\\telvaro  rz c:\\", ""},
      {"download, custom paths", downloadFile, "/opt/tv", "/srv/in", true, "ignored", "/opt/tvtelvaro  rz /srv/in",
       "ignored"},
      {"listed, defaults", downloadListedFiles, defaultProgram, defaultDownload, false, "",
       "c:\\pcplus\\telvaro  rz c:\\@temp.fil", "before"},
      {"listed, custom paths", downloadListedFiles, "/opt/tv", "/srv/in", false, "",
       "/opt/tvtelvaro  rz /srv/in@temp.fil", "before"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig;
    rig.program.settings.programPath = c.programPath;
    rig.program.settings.downloadPath = c.downloadPath;
    // A marker that shows whether the prompt replaced the value: the listed download must leave
    // it, and empty input must overwrite it with "".
    rig.program.typedFiles = "before";
    rig.console.clearScreen();  // as the menu leaves it
    if (c.prompts) {
      rig.device.pushText(c.typed);
      rig.device.pushKey("\r");
    }
    // Neither the prompt nor the command moves the fake clock, so the time measured from here is
    // the signal's alone.
    const double t0 = rig.clock.now();

    ASSERT_TRUE(rig.runToEnd(c.action));

    // Asserted, not just expected, because the next lines index runs[0].
    ASSERT_EQ(rig.launcher.runs.size(), 1u);
    EXPECT_EQ(rig.launcher.runs[0].program, "C:\\COMMAND.COM");
    EXPECT_EQ(rig.launcher.runs[0].arguments, (std::vector<std::string>{"/C", c.commandLine}));
    EXPECT_EQ(rig.program.typedFiles, c.typedFiles);
    EXPECT_EQ(rig.device.bells, 0);

    // The screen as it was when the command started, not as it is at the end.
    const Screen& screen = rig.screenAtCommand;
    if (c.prompts) {
      EXPECT_EQ(rowText(screen, 5, 16, 63), kPrompt);
      EXPECT_EQ(trimmedRow(screen, 5), std::string(15, ' ') + kPrompt);
      // Fifteen blanks and "? " take 17 columns, so the typed text begins in column 18.
      EXPECT_EQ(rowText(screen, 7, 1, 17), std::string(15, ' ') + "? ");
      EXPECT_EQ(screen.row(), 8) << "the command starts below the input";
      EXPECT_EQ(screen.column(), 1);
    } else {
      for (int row = 1; row <= kRows; ++row) EXPECT_EQ(trimmedRow(screen, row), "") << "row " << row;
      EXPECT_EQ(screen.row(), 1);
      EXPECT_EQ(screen.column(), 1);
    }

    // The signal comes after the command, whatever was typed during it, and takes no key; then
    // the end, which keeps the screen and blanks row 25.
    EXPECT_EQ(rig.tonesBeforeCommand, 0u);
    ASSERT_EQ(rig.sink.starts.size(), 10u);
    EXPECT_EQ(rig.device.pollKey().text, "x");
    // Five passes of 0.0549 + 0.1 s, about 0.775 s in all.
    EXPECT_NEAR(rig.clock.now() - t0, 5 * (kTick + 0.1), 1e-9);
    EXPECT_EQ(rig.device.restores, 1);
    ASSERT_EQ(rig.sink.stops.size(), 1u) << "the end silences the tone";
    // The tone is silenced at the final clock time, after the signal's last pause, so the end does
    // not cut the signal short.
    EXPECT_NEAR(rig.sink.stops[0], rig.clock.now(), 1e-9);
    if (c.prompts) {
      EXPECT_EQ(rowText(rig.console.screen(), 5, 16, 63), kPrompt);
    }
    EXPECT_EQ(trimmedRow(rig.console.screen(), 25), "");
  }
}

// Configure shares the command path with the transfers but sounds no signal and leaves the device
// unrestored. A ProgramEnd thrown here would go uncaught and fail the test.
TEST(TransferTest, ConfigureRunsTheConfigurationCommandAndReturns) {
  const struct {
    std::string programPath;
    std::string commandLine;
  } cases[] = {{"c:\\pcplus\\", "c:\\pcplus\\TELVTUNE"}, {"/opt/tv", "/opt/tvTELVTUNE"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.programPath);
    Rig rig;
    rig.program.settings.programPath = c.programPath;
    rig.program.currentChoice = 4;
    rig.console.clearScreen();
    configureTransfer(rig.program);
    ASSERT_EQ(rig.launcher.runs.size(), 1u);
    EXPECT_EQ(rig.launcher.runs[0].arguments, (std::vector<std::string>{"/C", c.commandLine}));
    EXPECT_EQ(rig.screenAtCommand.row(), 1);
    EXPECT_EQ(rig.screenAtCommand.column(), 1);
    EXPECT_TRUE(rig.sink.starts.empty());
    EXPECT_EQ(rig.device.restores, 0) << "the program goes on";
    EXPECT_EQ(rig.program.currentChoice, 4);
  }
}

// The limit applies to the command line alone, without "/C": 110 + 11 + 3 = 124 is launched, and
// one more character raises the error before anything is launched or sounded.
TEST(TransferTest, UploadLineOf124CharactersRunsAndOf125StopsBeforeAnyTone) {
  // 110 + "telvaro sz " (11) + the typed line.
  const std::string programPath(110, 'p');
  for (const std::string typed : {"abc", "abcd"}) {
    SCOPED_TRACE(typed);
    Rig rig;
    rig.program.settings.programPath = programPath;
    rig.device.pushText(typed);
    rig.device.pushKey("\r");
    bool ended = false;
    const int raised = errorOf([&] {
      // ProgramEnd is caught inside the lambda, so errorOf sees just the runtime error and the two
      // outcomes stay apart.
      try {
        uploadFiles(rig.program);
      } catch (const ProgramEnd&) {
        ended = true;
      }
    });
    if (typed.size() == 3) {
      EXPECT_TRUE(ended);
      ASSERT_EQ(rig.launcher.runs.size(), 1u);
      EXPECT_EQ(rig.launcher.runs[0].arguments.at(1).size(), 124u);
      EXPECT_EQ(rig.sink.starts.size(), 10u);
    } else {
      EXPECT_EQ(raised, kIllegalFunctionCall);
      EXPECT_TRUE(rig.launcher.runs.empty());
      EXPECT_TRUE(rig.sink.starts.empty());
      EXPECT_EQ(rig.device.restores, 0);
    }
  }
}

// Two tones make a pass and five passes make the signal. The second tone starts when the first
// ends, and the 0.1 s pause begins with the second tone, so about 0.045 s of silence follows it.
TEST(TransferTest, SignalIsTenTonesInAFixedRhythmWithoutOverlap) {
  Rig rig;
  const double t0 = rig.clock.now();
  signalCompletion(rig.program);

  ASSERT_EQ(rig.sink.starts.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) {
    SCOPED_TRACE(::testing::Message() << "tone " << i + 1);
    const auto& tone = rig.sink.starts[i];
    EXPECT_EQ(tone.frequency, 900);
    EXPECT_NEAR(tone.seconds, kTick, 1e-12);
    // A pass lasts one tick (the 50 ms pause ends inside the first tone) plus 100 ms.
    const double expected = t0 + static_cast<double>(i / 2) * (kTick + 0.1) + (i % 2 ? kTick : 0.0);
    EXPECT_NEAR(tone.at, expected, 1e-9);
    if (i > 0) {
      // The small allowance absorbs floating-point rounding where one tone starts exactly at the
      // end of the one before.
      EXPECT_GE(tone.at, rig.sink.starts[i - 1].at + rig.sink.starts[i - 1].seconds - 1e-12);
    }
  }
  EXPECT_NEAR(rig.clock.now(), t0 + 5 * (kTick + 0.1), 1e-9) << "returns after the last pause";

  // The pauses have fixed lengths; between them, the waits for the sounding tone.
  std::vector<double> expectedSleeps;
  // The middle sleep is what remains of the first tone after the 0.05 s pause. The three add up to
  // kTick + 0.1, the length of a pass.
  for (int pass = 0; pass < 5; ++pass) expectedSleeps.insert(expectedSleeps.end(), {0.05, kTick - 0.05, 0.1});
  ASSERT_EQ(rig.clock.sleeps.size(), expectedSleeps.size());
  for (std::size_t i = 0; i < expectedSleeps.size(); ++i) EXPECT_NEAR(rig.clock.sleeps[i], expectedSleeps[i], 1e-9);
}

}  // namespace
}  // namespace telvex
