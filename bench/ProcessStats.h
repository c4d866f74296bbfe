// What the benchmarks read about a running program from /proc, and their summary of runs.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace telvex::bench {

// CPU time of a process: /proc/<pid>/schedstat (nanoseconds on a CPU), else the utime + stime
// ticks of /proc/<pid>/stat; -1 where it could not be read.
struct CpuTime {
  long long ticks = -1;
  long long schedNs = -1;
};

inline CpuTime cpuTime(pid_t pid) {
  CpuTime t;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');  // the command name may hold blanks
  if (close != std::string::npos) {
    std::istringstream fields(text.substr(close + 2));
    std::string f;
    std::vector<std::string> v;
    while (fields >> f) v.push_back(f);
    // Fields from the state on: state is field 3, utime 14, stime 15.
    if (v.size() > 12) t.ticks = std::atoll(v[11].c_str()) + std::atoll(v[12].c_str());
  }
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  if (sched >> ns) t.schedNs = ns;
  return t;
}

// CPU milliseconds between two readings.
inline double cpuMs(const CpuTime& from, const CpuTime& to) {
  if (from.schedNs >= 0 && to.schedNs >= 0) return static_cast<double>(to.schedNs - from.schedNs) / 1e6;
  return static_cast<double>(to.ticks - from.ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A field of /proc/<pid>/status in KiB (VmHWM, VmRSS, ...); -1 when it is not there.
inline long statusKb(pid_t pid, const std::string& key) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atol(line.c_str() + key.size() + 1);
  }
  return -1;
}

struct Stats {
  double min, median, max, p90;
};

inline Stats stats(std::vector<double> v) {
  if (v.empty()) return {0, 0, 0, 0};
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  const double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
  return {v.front(), median, v.back(), v[std::min(n - 1, n * 9 / 10)]};
}

// Milliseconds since start on the steady clock.
inline double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace telvex::bench
