// The command line of the real program: --help and --version answer on standard output and end
// before the terminal is touched; any other argument is ignored.
#include <gtest/gtest.h>
#include <termios.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

TEST(CommandLineE2E, HelpAndVersionAnswerAndEndBeforeTheTerminalIsTouched) {
  const std::string version = "telvex " TELVEX_VERSION "\n";
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    bool help;  // else the version
  };
  const Case cases[] = {
      {"--help", {"--help"}, true},
      {"--version", {"--version"}, false},
      {"other arguments around it are ignored", {"TELVEX.DAT", "--version", "-x"}, false},
      {"the first of the two answers", {"--help", "--version"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TemporaryDirectory dir;
    PtyOptions options = telvexIn(dir);
    options.argv.insert(options.argv.end(), c.arguments.begin(), c.arguments.end());
    options.captureStdout = true;
    // The modes of a pty on which nothing has run.
    const termios before = [] {
      PtyOptions idle;
      idle.argv = {"true"};
      PtySession probe(std::move(idle));
      probe.waitForExit(kWait);
      return probe.terminalModes().value();
    }();
    PtySession s(std::move(options));
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 0);
    const std::string out = s.capturedStdout();
    if (c.help) {
      EXPECT_EQ(out.rfind("Usage: telvex [--help | --version]\n", 0), 0u) << out;
      EXPECT_NE(out.find("telvex(1)"), std::string::npos) << out;
      EXPECT_NE(out.find("at least 80x24"), std::string::npos) << out;
      // A build's telvex stands in no bin directory: it has no system's settings.
      EXPECT_NE(out.find("\nSettings: TELVEX.DAT here, else in ${XDG_CONFIG_HOME:-~/.config}/telvex.\n"),
                std::string::npos)
          << out;
      EXPECT_EQ(out.back(), '\n');
      EXPECT_LE(std::count(out.begin(), out.end(), '\n'), 24) << "longer than a screen";
    } else {
      EXPECT_EQ(out, version);
    }
    // Nothing reached the terminal, its modes are untouched, and no settings file was written.
    EXPECT_EQ(s.rawOutput(), "");
    const auto after = s.terminalModes();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->c_lflag, before.c_lflag);
    EXPECT_EQ(after->c_iflag, before.c_iflag);
    EXPECT_TRUE(dir.names().empty());
  }
}

TEST(CommandLineE2E, AnyOtherArgumentStartsTheMenuAsBefore) {
  TemporaryDirectory dir;
  PtyOptions options = telvexIn(dir);
  options.argv.insert(options.argv.end(), {"-h", "--helpme", "version"});
  PtySession s(std::move(options));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.sendKey(VTERM_KEY_ESCAPE);
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  EXPECT_EQ(status.code, 0);
}

}  // namespace
}  // namespace telvex::e2e
