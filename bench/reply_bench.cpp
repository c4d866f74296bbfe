// Runs telvex on a pseudo-terminal whose cursor reports come late, as over a slow ssh link, and
// measures two ends at each delay: the time to the end and the bytes left on the terminal's
// input for the shell that comes next.
//
//   reply_bench [runs] [telvex binary]
//
// After a transfer: from the transfer program's last output to the end (the completion signal,
// on a null sound device, included). The error stop after a command that cannot start, where the
// report is written at the command's cursor and so needs the answer: from the key at "Hit any
// key to return to system" to the end. Left for the shell: every byte that reaches the
// terminal's input within 1.5 s after telvex has ended.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ProcessStats.h"
#include "e2e/support/Processes.h"
#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

using bench::msSince;
using bench::stats;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr Millis kRunWait{15000};
constexpr int kDelaysMs[] = {0, 100, 350, 600, 1000};
const char* binary = TELVEX_BINARY;

struct Outcome {
  double ms = -1;  // -1: the run failed
  std::size_t left = 0;
};

void prepare(const TemporaryDirectory& dir) { standInTelvaro(dir, "printf 'rz waiting to receive.'\n"); }

PtyOptions options(const TemporaryDirectory& dir, int delayMs) {
  PtyOptions o = telvexIn(dir);
  o.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
  o.cursorReportDelay = Millis{delayMs};
  // telvex, then a stand-in for the shell that collects what reaches the terminal's input.
  o.argv = {"/bin/sh", "-c", "\"$0\"; stty raw -echo min 0 time 15; cat > left.bin", binary};
  return o;
}

// Waits for telvex's end: its process gone (or a zombie) while the stand-in shell goes on.
bool waitForTelvexEnd(PtySession& s, pid_t telvex) {
  return s.waitFor([&] { return processState(telvex) == '?' || processState(telvex) == 'Z'; }, kRunWait);
}

std::size_t leftBytes(PtySession& s, const TemporaryDirectory& dir) {
  s.waitForExit(kRunWait);
  return dir.exists("left.bin") ? dir.read("left.bin").size() : 0;
}

Outcome afterTransfer(int delayMs) {
  TemporaryDirectory dir;
  prepare(dir);
  PtySession s(options(dir, delayMs));
  if (!waitForHighlight(s, 1)) return {};
  const pid_t telvex = childOf(s.pid());
  s.send("Ua.zip\r");
  if (!s.waitForText("rz waiting to receive.", kRunWait)) return {};
  const auto from = Clock::now();
  if (!waitForTelvexEnd(s, telvex)) return {};
  const double ms = msSince(from);
  return {ms, leftBytes(s, dir)};
}

Outcome afterFailedCommand(int delayMs) {
  TemporaryDirectory dir;
  prepare(dir);
  PtyOptions o = options(dir, delayMs);
  o.env["COMSPEC"] = dir.path("no-such-interpreter").string();
  PtySession s(std::move(o));
  if (!waitForHighlight(s, 1)) return {};
  s.send("Ua.zip\r");
  if (!s.waitForText("Hit any key to return to system", kRunWait)) return {};
  s.waitFor([] { return false; }, 400ms);  // past the pause before the key wait
  const pid_t telvex = childOf(s.pid());
  s.send("x");
  const auto from = Clock::now();
  if (!waitForTelvexEnd(s, telvex)) return {};
  const double ms = msSince(from);
  return {ms, leftBytes(s, dir)};
}

}  // namespace
}  // namespace telvex::e2e

int main(int argc, char** argv) {
  using namespace telvex::e2e;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (argc > 2) binary = argv[2];
  std::printf("telvex's end on an 80x25 pty whose cursor reports come late, medians of %d runs\n\n", runs);
  std::printf(
      "| answer delay | after a transfer: ms to the end | bytes left | error stop after a command: ms "
      "from the key to the end | bytes left |\n|---|---|---|---|---|\n");
  int status = 0;
  for (const int delay : kDelaysMs) {
    std::vector<double> transferMs, failedMs;
    std::size_t transferLeft = 0, failedLeft = 0;
    for (int i = 0; i < runs; ++i) {
      const Outcome a = afterTransfer(delay);
      const Outcome b = afterFailedCommand(delay);
      if (a.ms < 0 || b.ms < 0) status = 1;
      transferMs.push_back(a.ms);
      failedMs.push_back(b.ms);
      transferLeft = std::max(transferLeft, a.left);
      failedLeft = std::max(failedLeft, b.left);
    }
    std::printf("| %.2f s | %.0f | %zu | %.0f | %zu |\n", delay / 1000.0, telvex::bench::stats(transferMs).median,
                transferLeft, telvex::bench::stats(failedMs).median, failedLeft);
  }
  std::printf("\nbytes left: the most of any run\n");
  return status;
}
