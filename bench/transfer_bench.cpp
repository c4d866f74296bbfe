// The send path's throughput: a file sent by lrzsz's sz on a pseudo-terminal, plain and as the
// adapter runs it (telvaro sz, with ttykeep.so loaded), alternately, each received by the harness's
// relay into lrzsz's rz.
//
//   transfer_bench [MiB] [rounds]      (100 MiB, 7 rounds by default)
//
// Prints each run's time and MiB/s and whether its "OO" arrived, and the median of each way, with the
// adapter's median throughput as a share of the plain one.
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

struct Send {
  double seconds = -1;  // negative when the file did not arrive whole
  bool overAndOut = false;
};

// Seconds from the start of argv + file to the sender's closing header. (How the session closes
// after that is not the data path: a plain sz on a pseudo-terminal loses its "OO", and the
// receiver waits for it.)
Send sendOnce(const TemporaryDirectory& dir, std::vector<std::string> argv, const std::string& file) {
  std::filesystem::remove_all(dir.path("in"));
  std::filesystem::create_directory(dir.path("in"));
  PtyOptions options;
  argv.push_back(file);
  options.argv = std::move(argv);
  options.workingDirectory = dir.path();
  options.env["TMUX"] = std::nullopt;
  options.env["XDG_CONFIG_HOME"] = dir.path("config").string();  // the adapter's default options
  const auto start = Clock::now();
  PtySession session(std::move(options));
  ZmodemRelay relay(session, {"rz"}, dir.path("in"));
  const bool done = relay.run(Millis{600000});
  session.waitForExit(Millis{10000});
  if (!done || !relay.finSeen()) return {};
  if (std::filesystem::file_size(dir.path("in/" + file)) != std::filesystem::file_size(dir.path(file))) return {};
  return {std::chrono::duration<double>(*relay.finSeen() - start).count(), relay.overAndOut()};
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 100;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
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
      {"telvaro sz", {TELVEX_ADAPTER_DIR "/telvaro", "sz"}},
  };
  std::vector<std::vector<double>> times(ways.size());
  std::printf("%ld MiB, %d rounds\n", mib, rounds);
  for (int round = 0; round < rounds; ++round) {
    for (std::size_t w = 0; w < ways.size(); ++w) {
      const Send sent = sendOnce(dir, ways[w].second, "data.bin");
      if (sent.seconds < 0) {
        std::printf("%-12s round %d FAILED\n", ways[w].first, round + 1);
        return 1;
      }
      times[w].push_back(sent.seconds);
      std::printf("%-12s round %d  %7.2f s  %7.1f MiB/s  %s\n", ways[w].first, round + 1, sent.seconds,
                  mib / sent.seconds, sent.overAndOut ? "\"OO\" arrived" : "\"OO\" lost");
      std::fflush(stdout);
    }
  }
  const double plain = median(times[0]), adapter = median(times[1]);
  std::printf("median: plain %.2f s (%.1f MiB/s), telvaro %.2f s (%.1f MiB/s): telvaro's throughput %.1f%% of plain\n",
              plain, mib / plain, adapter, mib / adapter, 100.0 * plain / adapter);
  return 0;
}
