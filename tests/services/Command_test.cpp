/*
 * Checks how CommandRunner turns a line, or a list of parts, into one launch of an interpreter,
 * and how the console gives up the terminal for it and takes it back. The launcher records the
 * program and arguments, the memory device counts suspends, resumes and cursor queries, and the
 * environment supplies the COMSPEC entries. A line first passes a length limit, then the tone is
 * silenced and the terminal suspended, then the launch runs, and the terminal is resumed before an
 * error is raised. Cases that count events from zero build their own console and device, the
 * others share the fixture's.
 */
#include "services/Command.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "console/Console.h"
#include "rules/Errors.h"
#include "support/ErrorOf.h"
#include "support/FakeEnvironment.h"
#include "support/FakeProcessLauncher.h"
#include "support/MemoryDevice.h"
#include "support/ScreenText.h"

namespace telvex {
namespace {

using testing::errorOf;
using testing::FakeProcessLauncher;

using Environment = testing::FakeEnvironment;

// Members are built in this order and destroyed in reverse: the console takes the device, and the
// runner takes the console, the launcher and the environment's source, so each must stand above
// what uses it.
struct CommandTest : ::testing::Test {
  MemoryDevice device;
  Console console{device};
  FakeProcessLauncher launcher;
  // Two COMSPEC entries make the first-match rule visible: a lookup that took the last one would
  // start /second.
  Environment environment{
      std::vector<std::string>{"PATH=/usr/bin:/bin", "COMSPEC=C:\\DOS\\COMMAND.COM", "COMSPEC=/second"}};
  // The third argument tells whether the locale is UTF-8; with false the bytes of a line pass
  // through unchanged.
  CommandRunner runner{console, launcher, false, environment.source()};
  int silenced = 0;

  void SetUp() override {
    console.silenceTone = [this] { ++silenced; };
  }
};

TEST_F(CommandTest, InterpreterIsTheFirstComspecEntryGivenSlashCAndTheLine) {
  runner.runCommand("c:\\pcplus\\telvaro  rz c:\\");
  ASSERT_EQ(launcher.runs.size(), 1u);
  EXPECT_EQ(launcher.runs[0].program, "C:\\DOS\\COMMAND.COM");
  // The line stays one argument with its double blank; splitting it into words would lose that.
  EXPECT_EQ(launcher.runs[0].arguments, (std::vector<std::string>{"/C", "c:\\pcplus\\telvaro  rz c:\\"}));
}

TEST_F(CommandTest, ComspecLookupTakesOnlyAnEntryBeginningWithTheCapitalName) {
  const struct {
    std::vector<std::string> entries;
    // The optional keeps "no entry" apart from an entry of whatever value, since only the former
    // leads to /bin/sh.
    std::optional<std::string> interpreter;
  } cases[] = {
      {{}, std::nullopt},
      {{"HOME=/root"}, std::nullopt},
      {{"comspec=/lower"}, std::nullopt},
      {{"XCOMSPEC=/x", "COMSPECS=/s", "COMSPEC"}, std::nullopt},
      {{"A=1", "COMSPEC=/first", "COMSPEC=/second"}, "/first"},
      {{"COMSPEC= /keeps blanks "}, " /keeps blanks "},
      {{"COMSPEC="}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "entries " << c.entries.size() << " expecting "
                                      << c.interpreter.value_or("(none)"));
    Environment env(c.entries);
    // A launcher for each case, so that runs[0] is this case's launch.
    FakeProcessLauncher fake;
    CommandRunner commands(console, fake, false, env.source());
    EXPECT_EQ(commands.comspec(), c.interpreter);
    commands.runCommand("dir");
    ASSERT_EQ(fake.runs.size(), 1u);
    // This asks whether an entry was found, not what it holds, and the switch follows it: /C for
    // COMSPEC, -c for the shell.
    if (c.interpreter) {
      EXPECT_EQ(fake.runs[0].program, *c.interpreter);
      EXPECT_EQ(fake.runs[0].arguments, (std::vector<std::string>{"/C", "dir"}));
    } else {
      EXPECT_EQ(fake.runs[0].program, "/bin/sh");
      EXPECT_EQ(fake.runs[0].arguments, (std::vector<std::string>{"-c", "dir"}));
    }
  }
}

TEST_F(CommandTest, LineOf124CharactersRunsAndOf125IsRefusedBeforeAnything) {
  // Lengths on both sides of the limit: 123 and 124 run, 125 is the first refused, and 1 and 300
  // lie well away from it.
  for (std::size_t length : {1u, 123u, 124u, 125u, 300u}) {
    SCOPED_TRACE(::testing::Message() << "length " << length);
    FakeProcessLauncher fake;
    // The counts of suspends and silenced tones must start at zero for each length, so nothing of
    // the fixture's console is used.
    MemoryDevice dev;
    Console con{dev};
    int silencedHere = 0;
    con.silenceTone = [&] { ++silencedHere; };
    CommandRunner commands(con, fake, false, environment.source());
    const std::string line(length, 'x');
    // errorOf gives 0 when the call raises nothing.
    const int raised = errorOf([&] { commands.runCommand(line); });
    if (length <= 124) {
      EXPECT_EQ(raised, 0);
      ASSERT_EQ(fake.runs.size(), 1u);
      EXPECT_EQ(fake.runs[0].arguments.at(1), line);
    } else {
      EXPECT_EQ(raised, kIllegalFunctionCall);
      EXPECT_TRUE(fake.runs.empty());
      // The length is checked before the terminal is touched, so a refused line leaves no suspend
      // that would need a resume.
      EXPECT_EQ(dev.suspends, 0);
      EXPECT_EQ(silencedHere, 0);
    }
  }
}

TEST_F(CommandTest, TerminalIsHandedOverWithTheToneSilencedAndTakenBackAtTheCommandsCursor) {
  console.moveCursor(8, 1);
  // Differs from 8, 1 in both row and column, so a console that kept its old position would be
  // caught.
  device.resumePosition = CursorPosition{14, 3};
  // These expectations run inside the launch, the one moment between suspend and resume;
  // afterwards the counts could not show the order.
  launcher.duringRun = [this] {
    EXPECT_EQ(silenced, 1) << "tone not silenced before the command";
    EXPECT_EQ(device.suspends, 1);
    EXPECT_EQ(device.resumes, 0);
    EXPECT_EQ(device.atSuspend.row(), 8);
    EXPECT_EQ(device.atSuspend.column(), 1);
  };
  runner.runCommand("c:\\pcplus\\TELVTUNE");
  // Without this, a launch that never happened would skip the expectations of the hook unnoticed.
  EXPECT_EQ(launcher.runs.size(), 1u);
  EXPECT_EQ(device.resumes, 1);
  // Reading the screen is enough to fetch the position; runCommand itself does not ask for it, as
  // the next test shows.
  EXPECT_EQ(console.screen().row(), 14);
  EXPECT_EQ(console.screen().column(), 3);
}

TEST_F(CommandTest, WhereTheCommandLeftTheCursorIsAskedOnlyWhenSomethingNeedsIt) {
  struct Case {
    const char* name;
    std::function<void(Console&)> after;  // what follows the command
    // Stays 0 when the action sets the cursor itself or does not need it, and is 1 when the action
    // continues from where the command stopped.
    int queries;
    int row, column;  // the cursor afterwards (0: not known to the model)
  };
  // clang-format off
  const Case cases[] = {
      {"a clear", [](Console& c) { c.clearScreen(); }, 0, 1, 1},
      {"a move, then text", [](Console& c) { c.moveCursor(5, 16); c.writeText("x"); }, 0, 5, 17},
      {"colours, keys, then text", [](Console& c) { c.setColours(7, 0); (void)c.pollKey(); c.writeText("ab"); }, 1, 14, 5},
      {"two lines", [](Console& c) { c.writeLine("a"); c.writeLine("b"); }, 1, 16, 1},
      {"the error report", [](Console& c) { c.writeStandardOutput("\r\nx"); }, 1, 15, 2},
      {"the end", [](Console& c) { EXPECT_THROW(c.endProgram(), ProgramEnd); }, 0, 0, 0},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryDevice memory;
    memory.resumePosition = CursorPosition{14, 3};
    Console con(memory);
    FakeProcessLauncher runs;
    CommandRunner commands(con, runs, false, environment.source());
    con.moveCursor(25, 1);
    // Puts text in the last row, so that the end case can see it blanked.
    con.writeText("row 25");
    con.moveCursor(8, 1);
    commands.runCommand("telvaro");
    EXPECT_EQ(memory.cursorQueries, 0) << "not at the command's end";
    memory.pushKey("k");
    c.after(con);
    EXPECT_EQ(memory.cursorQueries, c.queries);
    if (c.row > 0) {
      // From 14, 3 the text "ab" ends at 14, 5, two lines end at 16, 1, and "\r\nx" ends at 15, 2.
      EXPECT_EQ(con.screen().row(), c.row);
      EXPECT_EQ(con.screen().column(), c.column);
    } else {
      // The position is deliberately not read here: that would itself ask the device and spoil the
      // count below.
      EXPECT_EQ(memory.presentsAtCommandCursor, 1);
      EXPECT_EQ(testing::trimmedRow(memory.lastPresented, kRows), "") << "row 25 blanked all the same";
    }
    // Counted again after the reads of the screen above, which must use the known position.
    EXPECT_EQ(memory.cursorQueries, c.queries) << "asked once at most";
  }
}

TEST_F(CommandTest, StartFailuresRaiseAfterTheTerminalIsTakenBack) {
  // Shortage (ENOMEM, EAGAIN) becomes kOutOfMemory, a program that cannot be found or executed
  // kIllegalFunctionCall, and 0 is a start that worked.
  const struct {
    int startError;
    int raised;
  } cases[] = {
      {ENOMEM, kOutOfMemory},         {EAGAIN, kOutOfMemory},          {ENOENT, kIllegalFunctionCall},
      {EACCES, kIllegalFunctionCall}, {ENOEXEC, kIllegalFunctionCall}, {0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "errno " << c.startError);
    launcher.result = c.startError;
    // The device serves all cases, so the count grows by one each time and is compared with its
    // value before.
    const int resumesBefore = device.resumes;
    EXPECT_EQ(errorOf([&] { runner.runCommand("telvaro"); }), c.raised);
    EXPECT_EQ(device.resumes, resumesBefore + 1);
    EXPECT_EQ(device.suspends, device.resumes);
  }
}

TEST_F(CommandTest, LineIsPassedInTheLocalesEncoding) {
  const std::string line = "send caf\x82.txt";  // 130 is e acute in CP437
  // Both runners share the launcher, so the order of the two calls decides which run is runs[0].
  CommandRunner utf8Runner(console, launcher, true, environment.source());
  utf8Runner.runCommand(line);
  runner.runCommand(line);
  ASSERT_EQ(launcher.runs.size(), 2u);
  // The single byte 82 becomes the two bytes C3 A9.
  EXPECT_EQ(launcher.runs[0].arguments.at(1), "send caf\xC3\xA9.txt");
  EXPECT_EQ(launcher.runs[1].arguments.at(1), line);
}

// A stored directory is one word of the default interpreter's line, whatever it holds; COMSPEC gets
// the line exactly as its parts make it.
TEST_F(CommandTest, StoredPartsAreShellWordsOnlyForTheDefaultInterpreter) {
  using Kind = CommandPart::Kind;
  const std::string japanese = "/srv/\xE6\x97\xA5\xE6\x9C\xAC/";  // valid UTF-8, not in the PC set
  struct Case {
    const char* what;
    CommandParts parts;
    std::string shell;    // the line of /bin/sh -c, UTF-8 locale
    std::string comspec;  // the line after /C
  };
  // A single quote inside a stored part closes the quoting, adds an escaped quote and opens it
  // again: /it's/ gives '/it'\''s/'. Between the quotes the shell leaves $(touch x) and ; as plain
  // text.
  const Case cases[] = {
      {"blanks, brackets, an ampersand",
       {{"/srv/Downloads (old)/", Kind::Stored}, {"telvaro  rz "}, {"/srv/a&b  c/", Kind::Stored}},
       "'/srv/Downloads (old)/'telvaro  rz '/srv/a&b  c/'", "/srv/Downloads (old)/telvaro  rz /srv/a&b  c/"},
      {"a quote and a command substitution",
       {{"/it's/$(touch x);", Kind::Stored}, {"TELVTUNE"}},
       "'/it'\\''s/$(touch x);'TELVTUNE", "/it's/$(touch x);TELVTUNE"},
      {"the typed line stays shell syntax",
       {{"/p/", Kind::Stored}, {"telvaro sz "}, {"a\\ b.bin *.zip"}},
       "'/p/'telvaro sz a\\ b.bin *.zip", "/p/telvaro sz a\\ b.bin *.zip"},
      {"an empty stored part adds nothing",
       {{"", Kind::Stored}, {"telvaro  rz "}, {"", Kind::Stored}, {"@temp.fil"}},
       "telvaro  rz @temp.fil", "telvaro  rz @temp.fil"},
      {"PC bytes in the locale's encoding, a verbatim part as it is",
       {{"/caf\x82/", Kind::Stored}, {"x "}, {japanese, Kind::Stored, true}},
       "'/caf\xC3\xA9/'x '" + japanese + "'", "/caf\xC3\xA9/x " + japanese},
  };
  Environment withComspec{std::vector<std::string>{"COMSPEC=/bin/cmd"}};
  Environment without{std::vector<std::string>{"PATH=/bin"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeProcessLauncher fake;
    // The shell's run comes first, so runs[0] is compared with the quoted line and runs[1] with
    // the plain one.
    CommandRunner(console, fake, true, without.source()).runCommand(c.parts);
    CommandRunner(console, fake, true, withComspec.source()).runCommand(c.parts);
    ASSERT_EQ(fake.runs.size(), 2u);
    EXPECT_EQ(fake.runs[0].arguments, (std::vector<std::string>{"-c", c.shell}));
    EXPECT_EQ(fake.runs[1].arguments, (std::vector<std::string>{"/C", c.comspec}));
  }
}

// The limit counts the characters of the parts, not the quotes added for the shell; a UTF-8
// character of a verbatim part is one.
TEST_F(CommandTest, TheLimitCountsThePartsBeforeAnyQuote) {
  using Kind = CommandPart::Kind;
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC";  // two characters
  Environment without{std::vector<std::string>{}};
  for (const std::size_t rest : {120u, 121u}) {
    SCOPED_TRACE(rest);
    FakeProcessLauncher fake;
    CommandRunner commands(console, fake, true, without.source());
    // The characters are 3 + (rest - 1) + 2, so 120 gives 124 and runs while 121 gives 125 and is
    // refused. Counting bytes would give 3 + 119 + 6 = 128 and refuse the first too.
    const CommandParts parts{{"a'b", Kind::Stored}, {std::string(rest - 1, 'x')}, {japanese, Kind::Stored, true}};
    EXPECT_EQ(errorOf([&] { commands.runCommand(parts); }), rest == 120u ? 0 : kIllegalFunctionCall);
    EXPECT_EQ(fake.runs.size(), rest == 120u ? 1u : 0u);
  }
}

}  // namespace
}  // namespace telvex
