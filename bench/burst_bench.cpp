// Runs telvex on an 80x25 pseudo-terminal and sends it a burst of input at once, as a paste into
// the wrong window, a stuck key or a flood over a serial line would: at the main menu and in the
// Upload File form, 1 MB and 10 MB, typed (every byte a key) and pasted (bracketed). It measures
// the time from the first byte to the answer to a key sent after the burst, the CPU time, and
// the peak memory against the same program idle.
//
//   burst_bench [runs] [telvex binary]
//
// The burst is lower-case letters and blanks: at the menu no item starts with one, in the form
// they fill the line and the rest is refused.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProcessStats.h"
#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

using bench::cpuTime;
using bench::msSince;
using bench::stats;
using bench::statusKb;
using Clock = std::chrono::steady_clock;

constexpr Millis kStartWait{10000};
constexpr Millis kBurstWait{120000};  // the limit for one burst to be handled
constexpr std::size_t kMegabyte = 1000 * 1000;

struct Scenario {
  const char* name;
  bool inForm;  // the Upload File form, else the main menu
  std::size_t bytes;
  bool pasted;
};
constexpr Scenario kScenarios[] = {
    {"menu, 1 MB typed", false, kMegabyte, false},       {"menu, 10 MB typed", false, 10 * kMegabyte, false},
    {"menu, 10 MB pasted", false, 10 * kMegabyte, true}, {"form, 1 MB typed", true, kMegabyte, false},
    {"form, 10 MB typed", true, 10 * kMegabyte, false},  {"form, 10 MB pasted", true, 10 * kMegabyte, true},
};

struct Result {
  double seconds = 0;  // first byte of the burst to the answer to the key after it
  double cpuSeconds = 0;
  double idleKb = 0;  // VmHWM before the burst
  double peakKb = 0;  // VmHWM after it
};

bool fail(const char* what, const PtySession& s) {
  std::fprintf(stderr, "burst_bench: %s\n%s", what, s.screenDump().c_str());
  return false;
}

// The form's input row, trimmed: the prompt at column 16.
const std::string kFormRow = std::string(15, ' ') + "?";

// Writes the bytes to the terminal as fast as it takes them, reading what the program draws.
bool sendBurst(PtySession& s, const std::string& bytes, const Clock::time_point start) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (msSince(start) > static_cast<double>(kBurstWait.count())) return false;
    const ssize_t n = ::write(s.masterFd(), bytes.data() + sent, std::min<std::size_t>(bytes.size() - sent, 65536));
    if (n > 0) {
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return false;
    }
    s.pump(Millis{n > 0 ? 0 : 1});
  }
  return true;
}

bool measure(const std::string& binary, const Scenario& scenario, Result& result) {
  TemporaryDirectory dir;
  PtyOptions options = telvexIn(dir);
  options.argv = {binary};
  PtySession s(std::move(options));
  if (!s.waitFor([&] { return menuWithHighlight(s, 1); }, kStartWait)) return fail("no first menu", s);
  if (scenario.inForm) {
    s.send("U");
    if (!s.waitFor([&] { return s.rowText(7) == kFormRow; }, kStartWait)) return fail("no Upload File form", s);
  }
  s.settle(Millis{100}, kStartWait);
  result.idleKb = static_cast<double>(statusKb(s.pid(), "VmHWM"));

  std::string burst;
  burst.reserve(scenario.bytes + 16);
  if (scenario.pasted) burst += "\x1b[200~";
  const std::string words = "the quick brown fox jumps over the lazy dog ";
  while (burst.size() < scenario.bytes) burst += words;
  if (scenario.pasted) burst += "\x1b[201~";

  const auto cpu0 = cpuTime(s.pid());
  const auto start = Clock::now();
  if (!sendBurst(s, burst, start)) return fail("the burst was not taken in time", s);
  // The answer to one key after the burst: the highlight moves, or the line is erased and typed.
  bool answered = false;
  if (scenario.inForm) {
    s.send("\x15ok");
    answered = s.waitFor([&] { return s.rowText(7) == kFormRow + " ok" && s.rowText(8).empty(); }, kBurstWait);
  } else {
    s.sendKey(VTERM_KEY_DOWN);
    answered = s.waitFor([&] { return menuWithHighlight(s, 2); }, kBurstWait);
  }
  if (!answered) return fail("no answer to the key after the burst", s);
  result.seconds = msSince(start) / 1000.0;
  result.cpuSeconds = bench::cpuMs(cpu0, cpuTime(s.pid())) / 1000.0;
  result.peakKb = static_cast<double>(statusKb(s.pid(), "VmHWM"));
  return true;
}

}  // namespace
}  // namespace telvex::e2e

int main(int argc, char** argv) {
  using namespace telvex::e2e;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::string binary = argc > 2 ? argv[2] : TELVEX_BINARY;

  std::printf("telvex on an 80x25 pty (TERM=xterm-256color, LANG=C.UTF-8): a burst of input, %d runs, medians\n\n",
              runs);
  std::printf("%-20s %10s %10s %12s %12s %12s  %s\n", "burst", "time s", "CPU s", "idle KiB", "peak KiB", "peak-idle",
              "target");
  bool allMet = true;
  for (const Scenario& scenario : kScenarios) {
    std::vector<double> seconds, cpu, idle, peak, growth;
    for (int i = 0; i < runs; ++i) {
      Result r;
      try {
        if (!measure(binary, scenario, r)) return 1;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "burst_bench: %s\n", e.what());
        return 1;
      }
      seconds.push_back(r.seconds);
      cpu.push_back(r.cpuSeconds);
      idle.push_back(r.idleKb);
      peak.push_back(r.peakKb);
      growth.push_back(r.peakKb - r.idleKb);
    }
    // Targets, by the worst run: a 10 MB burst handled in under 20 s, memory within 1 MB of idle.
    const bool met = stats(seconds).max < 20.0 && stats(growth).max <= 1024.0;
    allMet = allMet && met;
    std::printf("%-20s %10.2f %10.2f %12.0f %12.0f %12.0f  %s\n", scenario.name, stats(seconds).median,
                stats(cpu).median, stats(idle).median, stats(peak).median, stats(growth).median,
                met ? "met" : "MISSED");
  }
  std::printf("\n%s\n", allMet ? "all targets met (by the worst run)" : "some target missed (by the worst run)");
  return 0;
}
