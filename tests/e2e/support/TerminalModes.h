// The terminal modes the end-to-end tests check: a fresh pseudo-terminal's, and whether the
// program left a terminal with them again.
#pragma once

#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

#include "e2e/support/PtySession.h"

namespace telvex::e2e {

// The modes a new pseudo-terminal starts with, as the harness's own has them before the program starts.
inline termios freshPtyModes() {
  int master = -1, slave = -1;
  termios modes{};
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) == 0) {
    tcgetattr(slave, &modes);
    ::close(master);
    ::close(slave);
  }
  return modes;
}

// Every flag and every control character alike.
inline ::testing::AssertionResult sameModes(const termios& got, const termios& want) {
  if (got.c_iflag == want.c_iflag && got.c_oflag == want.c_oflag && got.c_cflag == want.c_cflag &&
      got.c_lflag == want.c_lflag && std::memcmp(got.c_cc, want.c_cc, sizeof got.c_cc) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << std::hex << "iflag " << got.c_iflag << " oflag " << got.c_oflag << " cflag "
                                       << got.c_cflag << " lflag " << got.c_lflag << ", wanted iflag " << want.c_iflag
                                       << " oflag " << want.c_oflag << " cflag " << want.c_cflag << " lflag "
                                       << want.c_lflag
                                       << (std::memcmp(got.c_cc, want.c_cc, sizeof got.c_cc) == 0
                                               ? ""
                                               : ", and other control characters");
}

// Whether the session's terminal has the modes of a fresh pseudo-terminal again.
inline ::testing::AssertionResult hasFreshModes(const PtySession& s) {
  const auto modes = s.terminalModes();
  if (!modes) return ::testing::AssertionFailure() << "no modes to read";
  return sameModes(*modes, freshPtyModes());
}

}  // namespace telvex::e2e
