// Runs telvex on an 80x25 pseudo-terminal once for each of several terminal types and counts
// the bytes it sends for each step: the first main menu, main menu to Setup ("S"), Setup back to
// the main menu (Esc), and the end (Esc), with the time each takes on a 9600-baud line.
//
//   terminals_bench [telvex binary]
#include <cstdio>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

constexpr Millis kStepWait{10000};
constexpr double kBytesPerSecond = 960.0;  // 9600 baud, 8N1

constexpr const char* kTerminals[] = {"xterm-256color", "tmux-256color", "screen", "screen-256color", "ansi"};

struct Steps {
  std::size_t first = 0, toSetup = 0, back = 0, end = 0;
};

bool fail(const char* term, const char* what, const PtySession& s) {
  std::fprintf(stderr, "terminals_bench: %s: %s\n%s", term, what, s.screenDump().c_str());
  return false;
}

bool measure(const std::string& binary, const char* term, Steps& steps) {
  TemporaryDirectory dir;
  PtyOptions options = telvexIn(dir);
  options.argv = {binary};
  options.env["TERM"] = term;
  PtySession s(std::move(options));
  std::size_t before = 0;
  // Each step: what was sent from the key until the screen showed the outcome and went quiet.
  const auto step = [&](std::size_t& bytes) {
    s.settle(Millis{150}, kStepWait);
    bytes = s.rawOutput().size() - before;
    before = s.rawOutput().size();
  };
  // The texts only: an entry with eight colours shows bright text as bold.
  const auto mainMenu = [&] {
    return s.rowText(8) == at(34, "Download File") && s.rowText(18) == at(34, "Exit TELVARO");
  };
  if (!s.waitFor(mainMenu, kStepWait)) return fail(term, "no first menu", s);
  step(steps.first);
  s.send("S");
  if (!s.waitFor([&] { return s.rowText(8) == at(32, "Foreground Colour"); }, kStepWait))
    return fail(term, "no Setup menu", s);
  step(steps.toSetup);
  s.send("\x1b");
  if (!s.waitFor(mainMenu, kStepWait)) return fail(term, "no main menu again", s);
  step(steps.back);
  s.send("\x1b");
  const ExitStatus status = s.waitForExit(kStepWait);
  if (!status.exited || status.code != 0) return fail(term, "did not end with status 0", s);
  steps.end = s.rawOutput().size() - before;
  return true;
}

}  // namespace
}  // namespace telvex::e2e

int main(int argc, char** argv) {
  using namespace telvex::e2e;
  const std::string binary = argc > 1 ? argv[1] : TELVEX_BINARY;
  std::printf("telvex on an 80x25 pty (LANG=C.UTF-8): bytes of each step, and seconds at 9600 baud\n\n");
  std::printf("%-16s %12s %12s %12s %12s %14s\n", "TERM", "first menu", "to Setup", "back", "end", "Setup and back");
  for (const char* term : kTerminals) {
    Steps st;
    try {
      if (!measure(binary, term, st)) return 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "terminals_bench: %s\n", e.what());
      return 1;
    }
    const auto seconds = [](std::size_t bytes) { return static_cast<double>(bytes) / kBytesPerSecond; };
    std::printf("%-16s %6zu %5.2fs %6zu %5.2fs %6zu %5.2fs %6zu %5.2fs %8zu %5.2fs\n", term, st.first,
                seconds(st.first), st.toSetup, seconds(st.toSetup), st.back, seconds(st.back), st.end, seconds(st.end),
                st.toSetup + st.back, seconds(st.toSetup + st.back));
  }
  return 0;
}
