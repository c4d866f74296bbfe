// The real program on a terminal whose answers come late, as over a slow ssh link, and the row
// the shell goes on at after it: nothing of a cursor report is left for the shell, and its prompt
// starts on a row of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;

// A directory with settings that name a transfer program printing `output`, silent tones.
void prepare(const TemporaryDirectory& dir, const std::string& output) {
  standInTelvaro(dir, "printf '" + output + "'\n");
}

// telvex, then what the shell would read next: every byte that reaches the terminal's input
// within 1.5 s after the end goes to left.bin. modes.txt says whether telvex left the terminal's
// modes as it found them. The exit status is telvex's.
PtyOptions telvexThenShell(const TemporaryDirectory& dir, Millis reportDelay) {
  PtyOptions options = telvexIn(dir);
  options.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
  options.cursorReportDelay = reportDelay;
  options.argv = {"/bin/sh", "-c",
                  "modes=$(stty -g); \"$0\"; status=$?; "
                  "if [ \"$(stty -g)\" = \"$modes\" ]; then echo same; else echo changed; fi > modes.txt; "
                  "stty raw -echo min 0 time 15; cat > left.bin; exit $status",
                  TELVEX_BINARY};
  return options;
}

constexpr Millis kDelays[] = {0ms, 100ms, 350ms, 600ms, 1000ms};

TEST(SlowTerminalE2E, TheEndAfterATransferAsksNothingAndLeavesNothingForTheShell) {
  for (const Millis delay : kDelays) {
    SCOPED_TRACE(std::to_string(delay.count()) + " ms to answer");
    TemporaryDirectory dir;
    prepare(dir, "rz waiting to receive.");  // no line end: the cursor stays in the row
    PtySession s(telvexThenShell(dir, delay));
    ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
    s.send("Ua.zip\r");
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(s.rawOutput().find("\x1b[6n"), std::string::npos) << "a cursor query at the end";
    EXPECT_EQ(dir.read("left.bin"), "");
    // The output stays; the shell goes on at the start of the next row.
    EXPECT_EQ(s.rowText(8), "rz waiting to receive.") << s.screenDump();
    EXPECT_EQ(s.cursorRow(), 9) << s.screenDump();
    EXPECT_EQ(s.cursorCol(), 1);
    EXPECT_TRUE(s.cursorVisible());
    EXPECT_EQ(dir.read("modes.txt"), "same\n");
  }
}

TEST(SlowTerminalE2E, AnOutputThatEndsItsLineIsFollowedByNoEmptyRow) {
  TemporaryDirectory dir;
  prepare(dir, "line one\\nline two\\n");
  PtySession s(telvexThenShell(dir, 0ms));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("Ua.zip\r");
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status;
  EXPECT_EQ(s.rowText(8), "line one") << s.screenDump();
  EXPECT_EQ(s.rowText(9), "line two");
  EXPECT_EQ(s.cursorRow(), 10) << s.screenDump();
  EXPECT_EQ(s.cursorCol(), 1);
}

// Where the program needs the answer (the error report after a command that could not start is
// written where the command left the cursor), a late answer is dropped: it is not the key that
// "Hit any key" waits for, and an end before it came waits for it rather than leave it to the shell.
TEST(SlowTerminalE2E, ALateAnswerIsNoKeyAndTheEndWaitsForIt) {
  struct Case {
    Millis delay;
    bool keyBeforeTheAnswer;  // the key comes while the answer is still owed
  };
  const Case cases[] = {{0ms, false}, {350ms, false}, {1000ms, false}, {1500ms, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.delay.count()) + " ms to answer" + (c.keyBeforeTheAnswer ? ", key first" : ""));
    TemporaryDirectory dir;
    prepare(dir, "");
    PtyOptions options = telvexThenShell(dir, c.delay);
    options.env["COMSPEC"] = dir.path("no-such-interpreter").string();
    PtySession s(std::move(options));
    ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
    const auto asked = std::chrono::steady_clock::now();
    s.send("Ua.zip\r");
    ASSERT_TRUE(s.waitForText("Hit any key to return to system", kWait)) << s.screenDump();
    EXPECT_TRUE(s.screenContains("Illegal function call")) << s.screenDump();
    s.waitFor([] { return false; }, 400ms);  // past the pause before the key wait
    if (!c.keyBeforeTheAnswer) {
      const auto answered = asked + c.delay + 300ms;
      s.waitFor([&] { return std::chrono::steady_clock::now() >= answered; }, c.delay + 400ms);
      EXPECT_TRUE(s.running()) << "the late answer was taken for the key";
    } else {
      ASSERT_LT(std::chrono::steady_clock::now() - asked, c.delay) << "too slow to test this";
    }
    s.send("x");
    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(dir.read("left.bin"), "") << "reached the shell";
    EXPECT_EQ(dir.read("modes.txt"), "same\n");
  }
}

}  // namespace
}  // namespace telvex::e2e
