// The temporary file of a save that has not been renamed into place yet, for the ways out that skip
// the save's own clean-up (a fatal signal, a terminate). Kept without allocation, read in a handler.
// Also the names of such files, and the clean-up of those that unfinished saves left behind.
#pragma once

#include <string>
#include <string_view>

namespace telvex::pending_temporary {

// Every fatal signal's handler removes the recorded file; a save holds back the ones that come
// from outside (fatal_signals::fromOutside) while it records or renames.

// Records the entry name of the directory open as the descriptor directory (one at a time); a name
// too long to keep is not recorded. The descriptor must stay open while it is recorded.
void set(int directory, std::string_view name) noexcept;
// Forgets the entry if it is the recorded one.
void clear(int directory, std::string_view name) noexcept;
// Forgets whatever is recorded in the directory, for a descriptor about to be closed.
void clear(int directory) noexcept;
// Removes the recorded file, if any: the clean-up for a way out that skips the save's own.
// Async-signal-safe.
void removeFile() noexcept;

// A fresh name for a temporary file: .TELVEX-XXXXXX.tmp, six letters or digits that differ for every
// call in every process.
std::string freshName();
// Removes from the directory open as the descriptor directory the temporary files of unfinished
// saves that belong to user: regular files of freshName's form, an hour old or more. Other users'
// files stay, whatever the directory lets this program do.
void removeStale(int directory, unsigned user);

}  // namespace telvex::pending_temporary
