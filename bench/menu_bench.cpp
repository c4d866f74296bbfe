// Runs telvex on an 80x25 pseudo-terminal and measures the main menu: the first frame, a
// highlight move, CPU while the menu waits, peak memory, and the end after a lone Esc.
//
//   menu_bench [runs] [telvex binary]
//
// Each run is a fresh program in an empty temporary directory (default settings).
#include <unistd.h>

#include <algorithm>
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
using bench::CpuTime;
using bench::msSince;
using bench::Stats;
using bench::stats;
using bench::statusKb;

using Clock = std::chrono::steady_clock;

// Limit for each single wait, not for a whole run: a slow start leaves the later steps their full
// ten seconds.
constexpr Millis kRunWait{10000};
constexpr int kMoves = 24;  // Down presses per run: four times round the six items
constexpr double kIdleSeconds = 2.0;
constexpr int kQueued = 2000;  // Downs sent in one go: the menu applies them all and draws the end

// One run's figures. They count only when measure() returned true, since a failure leaves the
// later fields at 0.
struct Run {
  double firstFrameMs = 0;
  double firstFrameBytes = 0;
  double moveMs = 0;     // average
  double moveBytes = 0;  // average
  double maxMoveMs = 0;
  double queuedBytes = 0;  // for kQueued Downs sent at once
  double idleCpuMs = 0;
  double idleTicks = 0;
  double idleBytes = 0;
  double peakKb = 0;
  double rssKb = 0;
  double anonKb = 0;
  double fileKb = 0;
  double escToEndMs = 0;
  bool ok = false;
};

// Returns false so that a step of measure() can report and leave in one statement; the screen dump
// shows where the program stood.
bool fail(const char* what, const PtySession& s) {
  std::fprintf(stderr, "menu_bench: %s\n%s", what, s.screenDump().c_str());
  return false;
}

// Takes one program through start, single moves, queued moves, idling and Esc. The order matters:
// each step starts from the item the one before left highlighted, and Esc comes last because it
// ends the program.
bool measure(const std::string& binary, Run& run) {
  TemporaryDirectory dir;
  PtyOptions options = telvexIn(dir);
  options.argv = {binary};

  // Taken before the session is made, so that starting the program counts in the first frame's
  // time.
  const auto start = Clock::now();
  PtySession s(std::move(options));
  if (!s.waitFor([&] { return firstMenuShown(s, 1); }, kRunWait)) return fail("no first menu", s);
  // Read before the settling below, whose 150 ms of quiet would otherwise be part of the figure.
  run.firstFrameMs = msSince(start);
  // The frame may still be arriving in pieces: take everything written before the key wait.
  if (!s.settle(Millis{150}, kRunWait)) return fail("output does not stop", s);
  run.firstFrameBytes = static_cast<double>(s.rawOutput().size());

  double totalMs = 0, totalBytes = 0;
  int on = 1;
  for (int i = 0; i < kMoves; ++i) {
    const std::size_t before = s.rawOutput().size();
    // The highlight wraps: 1 gives 2, and 6 gives 6 % 6 + 1 = 1.
    on = on % 6 + 1;
    const auto sent = Clock::now();
    s.sendKey(VTERM_KEY_DOWN);
    if (!s.waitFor([&] { return firstMenuShown(s, on); }, kRunWait)) return fail("highlight did not move", s);
    // The latency ends when the new highlight is seen. Settling comes after it, so that late bytes
    // of this move are counted here and not in the next one.
    const double ms = msSince(sent);
    s.settle(Millis{30}, kRunWait);
    totalMs += ms;
    run.maxMoveMs = std::max(run.maxMoveMs, ms);
    totalBytes += static_cast<double>(s.rawOutput().size() - before);
  }
  run.moveMs = totalMs / kMoves;
  run.moveBytes = totalBytes / kMoves;

  const std::size_t beforeQueued = s.rawOutput().size();
  for (int i = 0; i < kQueued; ++i) s.sendKey(VTERM_KEY_DOWN);
  // The 24 moves ended on item 1, so this is (0 + 2000) % 6 + 1 = 3. Item 3 may also show on the
  // way there, hence the settling before the bytes are counted.
  on = (on - 1 + kQueued) % 6 + 1;
  if (!s.waitFor([&] { return firstMenuShown(s, on); }, kRunWait)) return fail("queued Downs did not end on their item", s);
  s.settle(Millis{100}, kRunWait);
  run.queuedBytes = static_cast<double>(s.rawOutput().size() - beforeQueued);

  // Idle: the menu waits for a key.
  s.settle(Millis{100}, kRunWait);
  const std::size_t idleBefore = s.rawOutput().size();
  const CpuTime cpu0 = cpuTime(s.pid());
  const auto idleStart = Clock::now();
  while (msSince(idleStart) < kIdleSeconds * 1000.0) s.pump(Millis{100});
  const CpuTime cpu1 = cpuTime(s.pid());
  // A tick is coarse: a short wake-up may leave this at 0 and still show in idleCpuMs, which
  // prefers the nanosecond count.
  run.idleTicks = static_cast<double>(cpu1.ticks - cpu0.ticks);
  run.idleCpuMs = bench::cpuMs(cpu0, cpu1);
  run.idleBytes = static_cast<double>(s.rawOutput().size() - idleBefore);

  // Read while the program still runs, as its memory figures in /proc go when it ends. The peak
  // covers the burst of queued Downs too.
  run.peakKb = static_cast<double>(statusKb(s.pid(), "VmHWM"));
  run.rssKb = static_cast<double>(statusKb(s.pid(), "VmRSS"));
  run.anonKb = static_cast<double>(statusKb(s.pid(), "RssAnon"));
  run.fileKb = static_cast<double>(statusKb(s.pid(), "RssFile"));

  const auto esc = Clock::now();
  s.send("\x1b");
  // Pumping goes on while the end is awaited, so that the program's last output is taken from the
  // terminal; the time is good to about a millisecond.
  while (s.running()) {
    if (msSince(esc) > static_cast<double>(kRunWait.count())) return fail("no end after Esc", s);
    s.pump(Millis{1});
  }
  run.escToEndMs = msSince(esc);
  const ExitStatus status = s.waitForExit(kRunWait);
  if (!status.exited || status.code != 0) return fail("did not end with status 0", s);
  run.ok = true;
  return true;
}

}  // namespace
}  // namespace telvex::e2e

int main(int argc, char** argv) {
  using namespace telvex::e2e;
  // Text that is no number gives 0 from atoi and so one run. A binary can be named only after a
  // run count.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string binary = argc > 2 ? argv[2] : TELVEX_BINARY;

  // One failed run ends the benchmark with status 1 and no table, so the summary never mixes full
  // and partial runs.
  std::vector<Run> results;
  for (int i = 0; i < runs; ++i) {
    Run run;
    try {
      if (!measure(binary, run)) return 1;
    } catch (const std::exception& e) {
      std::fprintf(stderr, "menu_bench: %s\n", e.what());
      return 1;
    }
    results.push_back(run);
  }

  struct Row {
    const char* name;
    // A pointer to member lets one loop below summarise whichever figure the row names.
    double Run::*field;
    const char* unit;
    const char* target;
    double limit;  // < 0: no limit
  };
  // Limits are in the row's own unit: 5 * 78 is 390 bytes, 3.2 * 1024 is 3276.8 KiB. The target
  // text is only printed; the limit decides.
  const Row rows[] = {
      {"first complete menu", &Run::firstFrameMs, "ms", "", -1},
      {"first frame", &Run::firstFrameBytes, "bytes", "<= 400", 400},
      {"highlight move (avg of 24)", &Run::moveBytes, "bytes", "<= 78", 78},
      {"highlight move latency (avg)", &Run::moveMs, "ms", "", -1},
      {"highlight move latency (max)", &Run::maxMoveMs, "ms", "", -1},
      {"2,000 queued Downs", &Run::queuedBytes, "bytes", "<= 5 moves", 5 * 78},
      {"CPU while idle 2 s", &Run::idleCpuMs, "ms", "0", 0},
      {"CPU while idle 2 s (utime+stime)", &Run::idleTicks, "ticks", "0", 0},
      {"output while idle 2 s", &Run::idleBytes, "bytes", "0", 0},
      {"peak memory (VmHWM)", &Run::peakKb, "KiB", "<= 3.2 MiB", 3.2 * 1024},
      {"resident before the end (VmRSS)", &Run::rssKb, "KiB", "", -1},
      {"  of it anonymous (RssAnon)", &Run::anonKb, "KiB", "", -1},
      {"  of it mapped files (RssFile)", &Run::fileKb, "KiB", "", -1},
      {"lone Esc to end", &Run::escToEndMs, "ms", "< 60", 60},
  };
  std::printf("telvex main menu on an 80x25 pty (TERM=xterm-256color, LANG=C.UTF-8), %d runs\n\n", runs);
  std::printf("%-34s %10s %10s %10s  %-6s %-10s %s\n", "measure", "min", "median", "max", "unit", "target", "");
  bool allMet = true;
  for (const auto& row : rows) {
    std::vector<double> v;
    for (const auto& r : results) v.push_back(r.*row.field);
    const Stats st = stats(v);
    // The worst run decides, not the median: moves of 70, 70 and 80 bytes have a median of 70 and
    // still miss 78. A limit of 0 asks for exactly 0.
    const bool met = row.limit < 0 || (row.limit == 0 ? st.max == 0 : st.max <= row.limit);
    if (!met) allMet = false;
    std::printf("%-34s %10.2f %10.2f %10.2f  %-6s %-10s %s\n", row.name, st.min, st.median, st.max, row.unit,
                row.target, row.limit < 0 ? "" : (met ? "met" : "MISSED"));
  }
  std::printf("\n%s\n", allMet ? "all targets met (by the worst run)" : "some target missed (by the worst run)");
  // A missed target shows only in the text; the status stays 0, and 1 means that a run failed.
  return 0;
}
