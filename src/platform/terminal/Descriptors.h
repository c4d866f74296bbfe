// Small helpers over file descriptors that the terminal device uses.
#pragma once

#include <string_view>

namespace telvex {

// Writes all bytes, waiting while the descriptor is full; gives up when it is gone.
void writeAll(int fd, std::string_view bytes);

// Whether two descriptors are the same terminal.
bool sameTerminal(int a, int b);

// Whether input is waiting on fd (a poll that does not wait).
bool inputWaiting(int fd);

// One byte from fd when one has arrived (0 to 255), without waiting; kNoInput when none has,
// kInputEnded at the end of the input or on an error.
constexpr int kNoInput = -1;
constexpr int kInputEnded = -2;
int readByte(int fd);

}  // namespace telvex
