// The temporary file of a save that has not been renamed into place yet, for the ways out that skip
// the save's own clean-up (a fatal signal, a terminate). Kept without allocation, read in a handler.
#pragma once

#include <signal.h>

#include <string_view>

namespace telvex::pending_temporary {

// The signals whose handler removes the recorded file; a save holds them while it records or renames.
inline constexpr int kFatalSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

// Records the path (one at a time); a path too long to keep is not recorded.
void set(std::string_view path) noexcept;
// Forgets the path if it is the recorded one.
void clear(std::string_view path) noexcept;
// Removes the recorded file, if any: the clean-up for a way out that skips the save's own.
// Async-signal-safe.
void removeFile() noexcept;

}  // namespace telvex::pending_temporary
