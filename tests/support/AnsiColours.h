// How PC colours show on an xterm-256color terminal.
#pragma once

namespace telvex::testing {

// PC colour number (low three bits) to the ANSI colour index of the same colour.
inline constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The index a PC colour shows as: text colours use the bright range for 8 to 15, backgrounds only
// the low three bits.
constexpr int textIndex(int pc) { return kAnsi[pc & 7] + (pc & 8); }
constexpr int backgroundIndex(int pc) { return kAnsi[pc & 7]; }

}  // namespace telvex::testing
