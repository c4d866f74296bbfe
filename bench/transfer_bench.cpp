// The send path's throughput: a file sent by lrzsz's sz on a pseudo-terminal, plain and through the
// adapter's ttyrelay, alternately, each received by the harness's relay into lrzsz's rz.
//
//   transfer_bench [MiB] [rounds]      (100 MiB, 3 rounds by default)
//
// Prints each run's time and MiB/s and the median of each, with the relayed median as a share of
// the plain one.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/ZmodemRelay.h"

namespace {

using namespace telvex::e2e;
using Clock = std::chrono::steady_clock;

// Seconds from the start of argv + file to the sender's closing header, or a negative number when
// the file did not arrive whole. (How the session closes after that is not the data path: a plain
// sz on a pseudo-terminal loses its "OO", and the receiver waits for it.)
double sendOnce(const TemporaryDirectory& dir, std::vector<std::string> argv, const std::string& file) {
  std::filesystem::remove_all(dir.path("in"));
  std::filesystem::create_directory(dir.path("in"));
  PtyOptions options;
  argv.push_back(file);
  options.argv = std::move(argv);
  options.workingDirectory = dir.path();
  options.env["TMUX"] = std::nullopt;
  const auto start = Clock::now();
  PtySession session(std::move(options));
  ZmodemRelay relay(session, {"rz"}, dir.path("in"));
  const bool done = relay.run(Millis{600000});
  session.waitForExit(Millis{10000});
  if (!done || !relay.finSeen()) return -1;
  const double seconds = std::chrono::duration<double>(*relay.finSeen() - start).count();
  if (std::filesystem::file_size(dir.path("in/" + file)) != std::filesystem::file_size(dir.path(file))) return -1;
  return seconds;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 100;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  TemporaryDirectory dir;
  {
    std::mt19937_64 generator(7);
    std::ofstream out(dir.path("data.bin"), std::ios::binary);
    std::vector<std::uint64_t> block(1 << 17);
    for (long i = 0; i < mib; ++i) {
      for (auto& word : block) word = generator();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  const std::vector<std::pair<const char*, std::vector<std::string>>> ways = {
      {"plain sz", {"sz"}},
      {"sz through ttyrelay", {TTYRELAY_BINARY, "sz"}},
  };
  std::vector<std::vector<double>> times(ways.size());
  std::printf("%ld MiB, %d rounds\n", mib, rounds);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t w = 0; w < ways.size(); ++w) {
      const double s = sendOnce(dir, ways[w].second, "data.bin");
      if (s < 0) {
        std::printf("%-20s round %d FAILED\n", ways[w].first, round + 1);
        return 1;
      }
      times[w].push_back(s);
      std::printf("%-20s round %d  %7.2f s  %7.1f MiB/s\n", ways[w].first, round + 1, s, mib / s);
      std::fflush(stdout);
    }
  }
  const double plain = median(times[0]), relayed = median(times[1]);
  std::printf("median: plain %.2f s (%.1f MiB/s), relayed %.2f s (%.1f MiB/s): relayed throughput %.1f%% of plain\n",
              plain, mib / plain, relayed, mib / relayed, 100.0 * plain / relayed);
  return 0;
}
