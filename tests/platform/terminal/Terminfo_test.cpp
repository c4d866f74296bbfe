#include "platform/terminal/Terminfo.h"
// Before term.h, whose macros take names such as bell.
#include "platform/terminal/DeviceTestSupport.h"

#include <term.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace telvex {
namespace {

// On a line fast enough for tputs to send NUL bytes for padding (ncurses takes the speed from the
// last terminal it was set up on), none reaches the bytes, neither the plain kind nor the
// mandatory ($<n/>); the sequences around it stay whole.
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
  const terminal_test::Pty pty(25, 80, false);
  const int slave = pty.slave;
  termios modes{};
  ASSERT_EQ(tcgetattr(slave, &modes), 0);
  cfsetospeed(&modes, B38400);  // fast enough for tputs to pad wherever padding is asked for
  ASSERT_EQ(tcsetattr(slave, TCSANOW, &modes), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.term) + " " + c.capname);
    TERMINAL* previous = set_curterm(nullptr);
    int status = 0;
    ASSERT_EQ(setupterm(c.term, slave, &status), 0);
    del_curterm(set_curterm(previous));
    const auto ti = Terminfo::load(c.term);
    ASSERT_NE(ti, nullptr);
    ASSERT_TRUE(ti->has(c.capname));
    EXPECT_EQ(ti->get(c.capname), c.expected);
  }
}

// The entries compared with ncurses's own reading.
constexpr const char* kEntries[] = {"xterm-256color", "linux", "vt100", "screen-256color", "rxvt", "xterm-xfree86"};

// ncurses's own reading of an entry, made current whenever the test asks ncurses.
class OwnEntry {
 public:
  explicit OwnEntry(const char* term) {
    int status = 0;
    if (setupterm(term, -1, &status) == 0) terminal_ = cur_term;
  }
  ~OwnEntry() {
    if (terminal_ == nullptr) return;
    set_curterm(nullptr);
    del_curterm(terminal_);
  }
  bool loaded() const { return terminal_ != nullptr; }
  void select() const { set_curterm(terminal_); }

 private:
  TERMINAL* terminal_ = nullptr;
};

std::string* tputsSink = nullptr;
int appendToSink(int c) {
  tputsSink->push_back(static_cast<char>(c));
  return c;
}

// A capability without padding comes out byte for byte as tputs sends it, '$' and all.
TEST(Terminfo, AStringWithoutPaddingIsWhatTputsSends) {
  for (const char* term : kEntries) {
    SCOPED_TRACE(term);
    const auto ti = Terminfo::load(term);
    ASSERT_NE(ti, nullptr);
    const OwnEntry own(term);
    ASSERT_TRUE(own.loaded());
    int compared = 0;
    for (int i = 0; strnames[i] != nullptr; ++i) {
      const char* value = ti->raw(strnames[i]);
      if (value == nullptr || std::strstr(value, "$<") != nullptr) continue;
      const std::string got = ti->get(strnames[i]);
      own.select();
      std::string want;
      tputsSink = &want;
      tputs(value, 1, appendToSink);
      tputsSink = nullptr;
      EXPECT_EQ(got, want) << strnames[i];
      ++compared;
    }
    EXPECT_GT(compared, 20);
  }
}

// Every string capability reads as ncurses's own tigetstr gives it, every boolean one as
// tigetflag and every number as tigetnum: the standard names, the extended ones the device asks
// for, and names the entry lacks. The entries between them have each capability the device reads
// (xterm-xfree86: setf).
TEST(Terminfo, StringCapabilitiesAreThoseOfTigetstr) {
  std::vector<std::string> names;
  for (int i = 0; strnames[i] != nullptr; ++i) names.emplace_back(strnames[i]);
  for (const char* prefix : {"kUP", "kDN", "kLFT", "kRIT", "kHOM", "kEND", "kPRV", "kNXT", "kIC", "kDC"}) {
    names.emplace_back(prefix);
    for (int m = 2; m <= 9; ++m) names.push_back(prefix + std::to_string(m));
  }
  for (const char* extra : {"Ss", "Se", "Cs", "Cr", "XM", "kxIN", "nonesuch"}) names.emplace_back(extra);

  std::vector<std::string> flags;
  for (int i = 0; boolnames[i] != nullptr; ++i) flags.emplace_back(boolnames[i]);
  for (const char* extra : {"AX", "XT", "nonesuch"}) flags.emplace_back(extra);
  std::vector<std::string> numbers;
  for (int i = 0; numnames[i] != nullptr; ++i) numbers.emplace_back(numnames[i]);
  numbers.emplace_back("nonesuch");

  for (const char* term : kEntries) {
    SCOPED_TRACE(term);
    const auto ti = Terminfo::load(term);
    ASSERT_NE(ti, nullptr);
    const OwnEntry own(term);  // ti's lookups may make its own entry the current one
    ASSERT_TRUE(own.loaded());
    int present = 0;
    for (const std::string& name : names) {
      const char* want = tigetstr(name.c_str());
      if (want == reinterpret_cast<const char*>(-1) || (want != nullptr && *want == '\0')) want = nullptr;
      const char* got = ti->raw(name.c_str());
      ASSERT_EQ(got == nullptr, want == nullptr) << name;
      if (want != nullptr) {
        EXPECT_STREQ(got, want) << name;
        ++present;
      }
    }
    EXPECT_GT(present, 20);
    for (const std::string& name : flags) {
      const bool got = ti->flag(name.c_str());
      own.select();
      EXPECT_EQ(got, tigetflag(name.c_str()) > 0) << name;
    }
    for (const std::string& name : numbers) {
      const int got = ti->number(name.c_str());
      own.select();
      const int want = tigetnum(name.c_str());
      EXPECT_EQ(got, want < 0 ? -1 : want) << name;
    }
  }
}

}  // namespace
}  // namespace telvex
