// The terminal's modes and phase: each verb changes the phase only from the phase it belongs to,
// sets the modes of the phase it leads to, and tells of every change.
#include "platform/terminal/TerminalModes.h"

#include <gtest/gtest.h>

#include "platform/terminal/DeviceTestSupport.h"

namespace telvex {
namespace {

using namespace terminal_test;
using Phase = TerminalModes::Phase;

// Walks Untouched, Keys, Command, Keys, Command, Restored, and tries the wrong verbs on the way;
// the callback's count shows that a refused verb reports nothing.
TEST(TerminalModes, EachVerbActsOnlyFromItsOwnPhase) {
  Pty pty(25, 80, false);
  int changes = 0;
  TerminalModes modes(pty.slave, [&] { ++changes; });
  ASSERT_TRUE(modes.inputIsTerminal());
  EXPECT_EQ(modes.phase(), Phase::Untouched);
  EXPECT_FALSE(modes.handOver()) << "nothing to hand over before the terminal is taken";
  // giveBack returns the phase it found, not the one it leads to.
  EXPECT_EQ(modes.giveBack(), Phase::Untouched);
  expectStartModes(pty.modes(), pty.initialModes);
  EXPECT_EQ(changes, 0);

  modes.take();
  EXPECT_TRUE(modes.hasTerminal());
  expectKeyModes(pty.modes());
  EXPECT_FALSE(modes.takeBack()) << "not handed over";

  EXPECT_TRUE(modes.handOver());
  EXPECT_EQ(modes.phase(), Phase::Command);
  expectStartModes(pty.modes(), pty.initialModes);
  EXPECT_FALSE(modes.handOver()) << "handed over once";

  EXPECT_TRUE(modes.takeBack());
  expectKeyModes(pty.modes());
  EXPECT_TRUE(modes.handOver());
  // Given back straight from Command, with no takeBack first: the result is Command while phase()
  // already says Restored.
  EXPECT_EQ(modes.giveBack(), Phase::Command);
  EXPECT_EQ(modes.phase(), Phase::Restored);
  expectStartModes(pty.modes(), pty.initialModes);
  // Two rounds, so that a refused call cannot open the way for the next one; these six calls leave
  // the count at 5.
  for (int i = 0; i < 2; ++i) {
    EXPECT_FALSE(modes.takeBack());
    EXPECT_FALSE(modes.handOver());
    EXPECT_EQ(modes.giveBack(), Phase::Restored);
  }
  expectStartModes(pty.modes(), pty.initialModes);
  EXPECT_EQ(changes, 5) << "take, hand over, take back, hand over, give back: one each, and no more";
}

// Two terminals, one for keys and one to be quietened, so that the modes of each are checked
// apart.
TEST(TerminalModes, AQuietTerminalGetsItsModesBackAtTheLatestWhenGivenBack) {
  Pty keys(25, 80, false);
  Pty drawn(25, 80, false);
  int changes = 0;
  TerminalModes modes(keys.slave, [&] { ++changes; });
  modes.take();
  ASSERT_TRUE(modes.quieten(drawn.slave));
  // Not zero if either bit is still set, so both line editing and echo must be off.
  EXPECT_FALSE(drawn.modes().c_lflag & (ICANON | ECHO));
  EXPECT_EQ(modes.quietFd(), drawn.slave);
  modes.unquieten();
  expectStartModes(drawn.modes(), drawn.initialModes);
  // Quiet again with no unquieten after it, so giveBack itself must end it; that adds no sixth
  // change.
  ASSERT_TRUE(modes.quieten(drawn.slave));
  EXPECT_EQ(modes.giveBack(), Phase::Keys);
  EXPECT_FALSE(modes.quiet());
  expectStartModes(drawn.modes(), drawn.initialModes);
  expectStartModes(keys.modes(), keys.initialModes);
  EXPECT_EQ(changes, 5) << "take, quiet, back, quiet, give back (the quiet's end in it): one each";
}

TEST(TerminalModes, TheSuspendKeyIsTheTerminalsOnlyWhileItsSignalsWereOn) {
  Pty pty(25, 80, false);
  EXPECT_EQ(TerminalModes(pty.slave, [] {}).suspendKey(), pty.initialModes.c_cc[VSUSP]);
  termios noSignals = pty.initialModes;
  // Only ISIG is cleared; c_cc[VSUSP] still holds the key, yet without ISIG the kernel makes no
  // signal of it, hence 0.
  noSignals.c_lflag &= ~static_cast<tcflag_t>(ISIG);
  tcsetattr(pty.slave, TCSANOW, &noSignals);
  EXPECT_EQ(TerminalModes(pty.slave, [] {}).suspendKey(), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  TerminalModes redirected(pipeFds[0], [] {});
  EXPECT_FALSE(redirected.inputIsTerminal());
  EXPECT_EQ(redirected.suspendKey(), 0);
  redirected.take();
  EXPECT_TRUE(redirected.hasTerminal()) << "the program has the terminal it draws on all the same";
  ::close(pipeFds[0]);
  ::close(pipeFds[1]);
}

}  // namespace
}  // namespace telvex
