/*
 * Keeps one path in a fixed buffer behind a flag, so that a signal handler can unlink the file
 * without allocating or locking.
 */
#include "platform/posix/PendingTemporary.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace telvex::pending_temporary {
namespace {

char recorded[4096];
volatile std::sig_atomic_t present = 0;

const char* path() noexcept { return present ? recorded : nullptr; }

}  // namespace

void set(std::string_view path) noexcept {
  // The flag is down while the buffer changes, and the fences keep that order for a handler
  // interrupting this thread.
  present = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (path.size() >= sizeof recorded) return;
  std::memcpy(recorded, path.data(), path.size());
  recorded[path.size()] = '\0';
  std::atomic_signal_fence(std::memory_order_seq_cst);
  present = 1;
}

void clear(std::string_view path) noexcept {
  if (present && path == recorded) present = 0;
}

void removeFile() noexcept {
  if (const char* recordedPath = path()) ::unlink(recordedPath);
}

}  // namespace telvex::pending_temporary
