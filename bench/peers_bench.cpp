// telvex against its peers: runs telvex, `dialog --menu` and `whiptail --menu` with the same six
// items and title on one 80x25 pseudo-terminal, alternating, and prints one table of medians with
// the ratios telvex/dialog and telvex/whiptail.
//
//   peers_bench [--no-install] [rounds] [telvex binary]      (default 7 rounds)
//
// A peer that is missing is installed first by bench/install-peers.sh; with --no-install, or when
// that fails, it is left out of the table. The highlight moves down from the first item to the last
// and back up again, since dialog does not wrap round.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "ProcessStats.h"
#include "e2e/support/PtySession.h"

namespace telvex::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using bench::msSince;

constexpr Millis kWait{10000};
constexpr const char* kTitle = "TELVARO Gateway BY Quillmarsh";
constexpr const char* kItems[6] = {"Download File", "Download Files in TEMP.FIL", "Upload File", "Configure", "Setup",
                                   "Exit TELVARO"};
constexpr int kCycles = 2;  // down 1 -> 6 and up 6 -> 1, this many times a round
constexpr double kIdleSeconds = 1.0;
constexpr double kBytesPerSecondAt9600 = 960.0;  // 8N1: ten bits a byte

struct Program {
  const char* name;
  std::vector<std::string> argv;
  bool available = true;
};

bool onPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t from = 0; from <= dirs.size();) {
    const std::size_t to = std::min(dirs.find(':', from), dirs.size());
    if (access((dirs.substr(from, to - from) + "/" + name).c_str(), X_OK) == 0) return true;
    from = to + 1;
  }
  return false;
}

std::vector<Program> programs(const std::string& telvex) {
  Program dialog{"dialog", {"dialog", "--no-items", "--title", kTitle, "--menu", "", "0", "0", "6"}};
  Program whiptail{"whiptail", {"whiptail", "--noitem", "--title", kTitle, "--menu", "", "0", "0", "6"}};
  for (const char* item : kItems) {
    dialog.argv.emplace_back(item);
    whiptail.argv.emplace_back(item);
    whiptail.argv.emplace_back("");  // whiptail wants an item beside each tag, even unshown
  }
  dialog.available = onPath("dialog");
  whiptail.available = onPath("whiptail");
  return {{"telvex", {telvex}}, dialog, whiptail};
}

// Where each item's text starts on the screen; nullopt until all six and the title are there.
struct Place {
  int row, column;
};

// Whether the cells from (row, column) hold `text`, ended by a cell that is no letter.
bool textAt(const PtySession& s, int row, int column, std::string_view text) {
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (column + static_cast<int>(k) > s.cols() ||
        s.cell(row, column + static_cast<int>(k)).text != std::string(1, text[k]))
      return false;
  }
  const int after = column + static_cast<int>(text.size());
  if (after > s.cols()) return true;
  const std::string next = s.cell(row, after).text;
  return next.size() != 1 || !std::isalpha(static_cast<unsigned char>(next[0]));
}

std::optional<Place> find(const PtySession& s, std::string_view text) {
  for (int r = 1; r <= s.rows(); ++r)
    for (int c = 1; c <= s.cols(); ++c)
      if (textAt(s, r, c, text)) return Place{r, c};
  return std::nullopt;
}

std::optional<std::vector<Place>> menuPlaces(const PtySession& s) {
  if (!find(s, kTitle)) return std::nullopt;
  std::vector<Place> places;
  for (const char* item : kItems) {
    const auto place = find(s, item);
    if (!place) return std::nullopt;
    places.push_back(*place);
  }
  return places;
}

// The highlighted item (1 to 6): the one whose first cell's colours differ from all the others';
// 0 when there is no such single item.
int highlighted(const PtySession& s, const std::vector<Place>& places) {
  auto look = [&](int i) {
    const Cell c = s.cell(places[i].row, places[i].column);
    return std::tuple(c.fg, c.bg, c.reverse);
  };
  for (int i = 0; i < 6; ++i) {
    const auto other = look(i == 0 ? 1 : 0);
    bool odd = look(i) != other;
    for (int j = 0; j < 6 && odd; ++j) odd = j == i || look(j) == other;
    if (odd) return i + 1;
  }
  return 0;
}

// Pumps until no output has come for `quiet`; the time of the last output since `start`.
double lastOutputMs(PtySession& s, Clock::time_point start, Millis quiet) {
  double last = msSince(start);
  auto quietFrom = Clock::now();
  const auto deadline = Clock::now() + kWait;
  while (Clock::now() - quietFrom < quiet && Clock::now() < deadline) {
    if (s.pump(Millis{1})) {
      last = msSince(start);
      quietFrom = Clock::now();
    }
  }
  return last;
}

struct Run {
  double firstFrameMs = 0;
  double firstFrameBytes = 0;
  double downBytes = 0;     // median over the round's Downs
  double keyLatencyMs = 0;  // median over the round's moves: key sent to the new highlight shown
  double idleCpuMs = 0;     // CPU time in the idle second
  double peakKb = 0;
  double escToEndMs = 0;
};

bool fail(const Program& p, const char* what, const PtySession& s) {
  std::fprintf(stderr, "peers_bench: %s: %s\n%s", p.name, what, s.screenDump().c_str());
  return false;
}

bool measure(const Program& program, Run& run) {
  TemporaryDirectory dir;
  PtyOptions options;
  options.argv = program.argv;
  options.workingDirectory = dir.path();
  options.rows = 25;
  options.cols = 80;

  const auto start = Clock::now();
  PtySession s(std::move(options));
  std::vector<Place> places;
  const bool shown = s.waitFor(
      [&] {
        auto found = menuPlaces(s);
        if (found) places = *found;
        return found && highlighted(s, places) == 1;
      },
      kWait);
  if (!shown) return fail(program, "no first menu", s);
  // The frame is complete when the program waits for a key: the last output before a pause.
  run.firstFrameMs = lastOutputMs(s, start, Millis{150});
  run.firstFrameBytes = static_cast<double>(s.rawOutput().size());

  std::vector<double> downBytes, latencies;
  int on = 1;
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    for (const bool down : {true, false}) {
      for (int step = 0; step < 5; ++step) {
        const std::size_t before = s.rawOutput().size();
        on += down ? 1 : -1;
        const auto sent = Clock::now();
        s.sendKey(down ? VTERM_KEY_DOWN : VTERM_KEY_UP);  // in the cursor-key mode the program set
        if (!s.waitFor([&] { return highlighted(s, places) == on; }, kWait)) return fail(program, "no move", s);
        latencies.push_back(msSince(sent));
        s.settle(Millis{30}, kWait);
        if (down) downBytes.push_back(static_cast<double>(s.rawOutput().size() - before));
      }
    }
  }
  run.downBytes = bench::stats(downBytes).median;
  run.keyLatencyMs = bench::stats(latencies).median;

  s.settle(Millis{100}, kWait);
  const bench::CpuTime cpu0 = bench::cpuTime(s.pid());
  const auto idleStart = Clock::now();
  while (msSince(idleStart) < kIdleSeconds * 1000.0) s.pump(Millis{50});
  run.idleCpuMs = bench::cpuMs(cpu0, bench::cpuTime(s.pid()));
  run.peakKb = static_cast<double>(bench::statusKb(s.pid(), "VmHWM"));

  const auto esc = Clock::now();
  s.send("\x1b");
  while (s.running()) {
    if (msSince(esc) > static_cast<double>(kWait.count())) return fail(program, "no end after Esc", s);
    s.pump(Millis{1});
  }
  run.escToEndMs = msSince(esc);
  return true;
}

// Runs bench/install-peers.sh (no shell in between); true when it succeeded.
bool installPeers() {
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    execl(INSTALL_PEERS, INSTALL_PEERS, static_cast<char*>(nullptr));
    _exit(127);
  }
  testing::ChildReaper child(pid);
  child.waitForEnd();
  const ExitStatus status = child.status();
  return status.exited && status.code == 0;
}

}  // namespace
}  // namespace telvex::e2e

int main(int argc, char** argv) {
  using namespace telvex::e2e;
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool install = args.empty() || args.front() != "--no-install";
  if (!install) args.erase(args.begin());
  const int rounds = !args.empty() ? std::max(1, std::atoi(args[0].c_str())) : 7;
  const std::string telvex = args.size() > 1 ? args[1] : TELVEX_BINARY;
  std::vector<Program> all = programs(telvex);
  if (install && !(all[1].available && all[2].available)) {
    if (!installPeers()) std::fprintf(stderr, "peers_bench: the peers could not be installed\n");
    all = programs(telvex);
  }

  std::vector<std::vector<Run>> results(all.size());
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t k = 0; k < all.size(); ++k) {
      const std::size_t i = (k + static_cast<std::size_t>(round)) % all.size();  // each goes first in turn
      if (!all[i].available) continue;
      Run run;
      try {
        if (!measure(all[i], run)) return 1;
      } catch (const std::exception& e) {
        std::fprintf(stderr, "peers_bench: %s: %s\n", all[i].name, e.what());
        return 1;
      }
      results[i].push_back(run);
    }
  }

  struct Row {
    const char* name;
    double Run::*field;
    double scale;  // to the unit shown
  };
  const Row rows[] = {
      {"first frame (ms)", &Run::firstFrameMs, 1},
      {"first frame (bytes)", &Run::firstFrameBytes, 1},
      {"first frame at 9600 baud (ms)", &Run::firstFrameBytes, 1000.0 / kBytesPerSecondAt9600},
      {"bytes per Down", &Run::downBytes, 1},
      {"key latency (ms)", &Run::keyLatencyMs, 1},
      {"idle CPU (ms in 1 s)", &Run::idleCpuMs, 1},
      {"peak memory (VmHWM, KiB)", &Run::peakKb, 1},
      {"lone Esc to the end (ms)", &Run::escToEndMs, 1},
  };
  std::printf("the same six-item menu on an 80x25 pty (TERM=xterm-256color, LANG=C.UTF-8), medians of %d rounds\n\n",
              rounds);
  std::printf("%-30s %10s %10s %10s %15s %17s\n", "measure", "telvex", "dialog", "whiptail", "telvex/dialog",
              "telvex/whiptail");
  for (const Row& row : rows) {
    double median[3] = {0, 0, 0};
    std::printf("%-30s", row.name);
    for (std::size_t i = 0; i < all.size(); ++i) {
      std::vector<double> v;
      for (const Run& r : results[i]) v.push_back(r.*row.field * row.scale);
      median[i] = telvex::bench::stats(v).median;
      if (all[i].available) std::printf(" %10.2f", median[i]);
      else std::printf(" %10s", "-");
    }
    for (std::size_t i = 1; i < all.size(); ++i) {
      const int width = i == 1 ? 15 : 17;
      if (all[i].available && median[i] > 0) std::printf(" %*.2f", width, median[0] / median[i]);
      else std::printf(" %*s", width, "-");
    }
    std::printf("\n");
  }
  return 0;
}
