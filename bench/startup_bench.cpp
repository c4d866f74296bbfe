// Start-up against its floor: runs build/telvex, a static C program that writes exactly telvex's
// first frame, and the same C program linked dynamically with libc alone and with libc and libtinfo
// (reading the terminal's entry before it writes), alternately, each on a fresh 80x25
// pseudo-terminal, and measures the time from the execve to the first bytes on the terminal.
//
//   startup_bench [rounds] [telvex binary] [floor binary]
//
// Both run with TERM=xterm-256color, LANG=C.UTF-8 in an empty directory (default settings).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ProcessStats.h"
#include "support/ChildReaper.h"
#include "support/TemporaryDirectory.h"

namespace {

constexpr int kDeadlineMs = 5000;

double nowNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e9 + static_cast<double>(ts.tv_nsec);
}

// The moment just before execve, written by the child into memory shared with the parent.
struct Shared {
  volatile double execNs;
};

struct Launch {
  double firstWriteMs = 0;  // execve to the first bytes on the terminal
  std::string firstBytes;   // what the first read brought
  std::string allBytes;     // everything until the terminal was quiet
};

class Bench {
 public:
  explicit Bench(std::filesystem::path directory) : dir_(std::move(directory)) {
    void* p = mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::runtime_error("mmap failed");
    shared_ = static_cast<Shared*>(p);
  }
  ~Bench() { munmap(shared_, sizeof(Shared)); }

  // Starts argv on a fresh pty, times the first output, reads until `quietMs` pass without
  // output, then sends `ending` and waits for the end.
  Launch run(const std::vector<std::string>& argv, int quietMs, const std::string& ending) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> envText = {"TERM=xterm-256color", "LANG=C.UTF-8", "HOME=" + dir_.string(),
                                        "PATH=/usr/bin:/bin"};
    std::vector<char*> env;
    for (auto& e : envText) env.push_back(e.data());
    env.push_back(nullptr);

    shared_->execNs = 0;
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) throw std::runtime_error("forkpty failed");
    if (pid == 0) {
      if (chdir(dir_.c_str()) != 0) _exit(127);
      shared_->execNs = nowNs();
      execve(args[0], args.data(), env.data());
      _exit(127);
    }
    telvex::testing::ChildReaper child(pid);
    Launch launch;
    char buf[8192];
    const double start = nowNs();
    bool first = true;
    for (;;) {
      const double waited = (nowNs() - start) / 1e6;
      if (waited > kDeadlineMs) break;
      pollfd pfd{master, POLLIN, 0};
      const int ready = poll(&pfd, 1, first ? kDeadlineMs : quietMs);
      const double at = nowNs();
      if (ready < 0 && errno == EINTR) continue;
      if (ready <= 0) break;
      const ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;
      if (first) {
        launch.firstWriteMs = (at - shared_->execNs) / 1e6;
        launch.firstBytes.assign(buf, static_cast<std::size_t>(n));
        first = false;
      }
      launch.allBytes.append(buf, static_cast<std::size_t>(n));
    }
    if (write(master, ending.data(), ending.size()) < 0) child.kill();
    // Whatever the end writes is read away, so that the program never blocks on a full terminal.
    child.waitUntil(std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeadlineMs), [&] {
      pollfd pfd{master, POLLIN, 0};
      if (poll(&pfd, 1, 10) > 0 && read(master, buf, sizeof buf) <= 0) usleep(1000);
    });
    close(master);
    if (first) throw std::runtime_error(argv[0] + std::string(" wrote nothing"));
    return launch;
  }

 private:
  std::filesystem::path dir_;
  Shared* shared_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 201;
  // The programs run in a directory of their own: their paths are made absolute first.
  const std::string telvex = std::filesystem::absolute(argc > 2 ? argv[2] : TELVEX_BINARY).string();
  const std::string floorProgram = std::filesystem::absolute(argc > 3 ? argv[3] : FLOOR_BINARY).string();
  const std::string libcFloor = std::filesystem::absolute(LIBC_FLOOR_BINARY).string();
  const std::string terminfoFloor = std::filesystem::absolute(TERMINFO_FLOOR_BINARY).string();

  const telvex::testing::TemporaryDirectory temporary("telvex-startup");
  const std::filesystem::path& dir = temporary.path();
  int result = 0;
  try {
    Bench bench(dir);
    // telvex's first frame: the bytes of its first write, once the terminal is quiet.
    const Launch probe = bench.run({telvex}, 200, "\x1b");
    const std::string frame = probe.allBytes;
    if (frame.find('\0') != std::string::npos) throw std::runtime_error("the first frame holds a NUL byte");
    if (probe.firstBytes != frame) {
      std::fprintf(stderr, "startup_bench: the first frame came in more than one piece (%zu of %zu bytes first)\n",
                   probe.firstBytes.size(), frame.size());
    }

    std::vector<double> telvexMs, floorMs, libcMs, terminfoMs;
    for (int i = 0; i < rounds + 5; ++i) {
      const Launch t = bench.run({telvex}, 30, "\x1b");
      const Launch f = bench.run({floorProgram, frame}, 30, "\n");
      const Launch c = bench.run({libcFloor, frame}, 30, "\n");
      const Launch d = bench.run({terminfoFloor, frame}, 30, "\n");
      if (f.allBytes != frame || c.allBytes != frame || d.allBytes != frame)
        throw std::runtime_error("a floor program wrote other bytes than telvex");
      if (t.allBytes != frame) throw std::runtime_error("telvex wrote another first frame than before");
      if (i < 5) continue;  // warm-up: page cache, CPU frequency
      telvexMs.push_back(t.firstWriteMs);
      floorMs.push_back(f.firstWriteMs);
      libcMs.push_back(c.firstWriteMs);
      terminfoMs.push_back(d.firstWriteMs);
    }
    const telvex::bench::Stats ts = telvex::bench::stats(telvexMs);
    const telvex::bench::Stats fs = telvex::bench::stats(floorMs);
    const telvex::bench::Stats cs = telvex::bench::stats(libcMs);
    const telvex::bench::Stats ds = telvex::bench::stats(terminfoMs);
    std::printf(
        "exec to first write on an 80x25 pty (TERM=xterm-256color, LANG=C.UTF-8), %d rounds alternated, "
        "first frame %zu bytes\n\n",
        rounds, frame.size());
    const auto row = [](const char* name, const telvex::bench::Stats& s) {
      std::printf("%-40s %9.3f %9.3f %9.3f\n", name, s.min, s.median, s.p90);
    };
    const auto ratio = [](const char* name, const telvex::bench::Stats& a, const telvex::bench::Stats& b) {
      std::printf("%-40s %9.2f %9.2f %9.2f\n", name, a.min / b.min, a.median / b.median, a.p90 / b.p90);
    };
    std::printf("%-40s %9s %9s %9s\n", "program", "min ms", "median ms", "p90 ms");
    row("telvex", ts);
    row("static C floor (same bytes)", fs);
    row("C with libc (dynamic)", cs);
    row("C with libc, libtinfo, setupterm", ds);
    ratio("ratio telvex / static floor", ts, fs);
    ratio("ratio C with libc / static floor", cs, fs);
    ratio("ratio C with libtinfo / static floor", ds, fs);
    ratio("ratio telvex / C with libtinfo", ts, ds);
    std::printf("\ntarget: median ratio telvex / C with libtinfo <= 1.3: %s\n",
                ts.median / ds.median <= 1.3 ? "met" : "MISSED");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "startup_bench: %s\n", e.what());
    result = 1;
  }
  return result;
}
