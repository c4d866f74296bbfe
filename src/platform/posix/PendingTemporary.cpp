/*
 * Keeps one record, a directory descriptor and an entry name, in static storage that a signal
 * handler can read without allocating or locking. A save sets it once its temporary file exists
 * and clears it after the rename or removal; removeFile unlinks whatever is still recorded. Names
 * come from freshName, and removeStale later finds leftovers by that same form.
 */
#include "platform/posix/PendingTemporary.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <ctime>

namespace telvex::pending_temporary {
namespace {

char recorded[4096];
volatile std::sig_atomic_t recordedDirectory = -1;
volatile std::sig_atomic_t present = 0;

constexpr std::string_view kPrefix = ".TELVEX-";
constexpr std::string_view kSuffix = ".tmp";
constexpr std::size_t kLetters = 6;

// A temporary file this old was left by a save that never finished (a power cut, SIGKILL).
constexpr std::time_t kStaleSeconds = 3600;

// Whether name has the form of freshName's.
bool isTemporaryName(std::string_view name) {
  // The length test, 8 + 6 + 4 = 18 characters, comes first, so prefix, letters and suffix cannot
  // overlap.
  if (name.size() != kPrefix.size() + kLetters + kSuffix.size() || !name.starts_with(kPrefix) ||
      !name.ends_with(kSuffix)) {
    return false;
  }
  for (const char c : name.substr(kPrefix.size(), kLetters)) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

}  // namespace

void set(int directory, std::string_view name) noexcept {
  // Dropped before the copy and raised after it, so a handler that interrupts finds no record
  // rather than half a name; the fences keep the compiler from reordering the stores. A name over
  // 4095 bytes leaves nothing recorded.
  present = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (name.size() >= sizeof recorded) return;
  std::memcpy(recorded, name.data(), name.size());
  recorded[name.size()] = '\0';
  recordedDirectory = directory;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  present = 1;
}

void clear(int directory, std::string_view name) noexcept {
  if (present && recordedDirectory == directory && name == recorded) present = 0;
}

void clear(int directory) noexcept {
  if (present && recordedDirectory == directory) present = 0;
}

void removeFile() noexcept {
  if (present) ::unlinkat(recordedDirectory, recorded, 0);
}

std::string freshName() {
  static std::atomic<unsigned long long> counter{0};
  unsigned long long x = static_cast<unsigned long long>(::getpid()) * 0x9E3779B97F4A7C15ULL;
  x ^= static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  x += ++counter * 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 29;
  static const char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  std::string name(kPrefix);
  for (std::size_t i = 0; i < kLetters; ++i) {
    // Takes base-36 digits from the low end: 71 gives Z, then 1.
    name += kDigits[x % 36];
    x /= 36;
  }
  return name + std::string(kSuffix);
}

void removeStale(int directory, unsigned user) {
  // A new descriptor, because the caller's may be O_PATH, which cannot be listed; closedir closes
  // only this one.
  const int listing = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  const std::time_t now = std::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    if (!isTemporaryName(entry->d_name)) continue;
    struct stat st {};
    // Links are not followed, so they fail the regular-file test. A file 3601 seconds old goes,
    // one of 3600 stays.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == user && st.st_mtime < now - kStaleSeconds) {
      ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace telvex::pending_temporary
