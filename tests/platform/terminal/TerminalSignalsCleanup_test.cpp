// The clean-ups registered with the terminal's signal handling: each runs once on a fatal signal,
// before the process ends with that signal; registering one twice keeps one; the slots are bounded.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/terminal/TerminalSignals.h"
#include "support/ForkedChild.h"

namespace telvex {
namespace {

int traceFd = -1;  // where the clean-ups note that they ran

template <char Mark>
void noteRun() noexcept {
  const char mark = Mark;
  if (::write(traceFd, &mark, 1) != 1) _exit(97);
}

TEST(TerminalSignalsCleanup, AFatalSignalRunsEachRegisteredCleanupOnceThenEndsWithIt) {
  int trace[2];
  ASSERT_EQ(::pipe(trace), 0);
  ::fcntl(trace[0], F_SETFL, O_NONBLOCK);
  traceFd = trace[1];
  const testing::ExitStatus outcome = testing::runInChild(
      [](std::string& message) {
        using terminal_signals::addCleanup;
        bool added = addCleanup(noteRun<'a'>) && addCleanup(noteRun<'a'>) && addCleanup(noteRun<'b'>) &&
                     addCleanup(noteRun<'c'>) && addCleanup(noteRun<'d'>);
        static_assert(terminal_signals::kCleanupHooks == 4);
        if (!added || addCleanup(noteRun<'e'>)) {
          message = "slots not as registered";
          return 1;
        }
        terminal_signals::install();
        ::raise(SIGTERM);
        message = "survived the signal";
        return 2;
      },
      10.0);
  ::close(trace[1]);
  EXPECT_EQ(outcome.signal, SIGTERM) << outcome.report();
  char got[16] = {};
  const ssize_t n = ::read(trace[0], got, sizeof got);
  ::close(trace[0]);
  EXPECT_EQ(std::string(got, n > 0 ? static_cast<std::size_t>(n) : 0), "abcd");
}

}  // namespace
}  // namespace telvex
