#include "platform/terminal/Terminfo.h"

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace telvex {
namespace {

// On a line fast enough for tputs to send NUL bytes for padding, none reaches the bytes, neither
// the plain kind nor the mandatory ($<n/>); the sequences around it stay whole.
TEST(Terminfo, PaddingNeverReachesTheBytes) {
  struct Case {
    const char* term;
    const char* capname;
    std::string expected;
  };
  const Case cases[] = {
      {"vt100", "clear", "\x1b[H\x1b[J"},               // \E[H\E[J$<50>
      {"vt100", "bold", "\x1b[1m"},                     // \E[1m$<2>
      {"xterm-256color", "flash", "\x1b[?5h\x1b[?5l"},  // \E[?5h$<100/>\E[?5l
      {"xterm-256color", "bold", "\x1b[1m"},            // no padding at all
  };
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios modes{};
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  cfsetospeed(&modes, B38400);  // fast enough for tputs to pad wherever padding is asked for
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.capname);
    const auto ti = Terminfo::load(c.term, slave);
    ASSERT_NE(ti, nullptr);
    ASSERT_TRUE(ti->has(c.capname));
    EXPECT_EQ(ti->get(c.capname), c.expected);
  }
  ::close(master);
  ::close(slave);
}

}  // namespace
}  // namespace telvex
