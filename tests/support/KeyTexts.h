// The key texts the tests type: a character key is its one character, an extended key the 0 and
// its PC code.
#pragma once

#include <string>

#include "console/KeyCodes.h"

namespace telvex::testing::key_texts {

using keys::extendedKey;

inline const std::string kEnter = "\r", kEsc = "\x1b", kBackspace = "\b", kTab = "\t";

inline const std::string kUp = extendedKey(keys::kUp), kDown = extendedKey(keys::kDown),
                         kLeft = extendedKey(keys::kLeft), kRight = extendedKey(keys::kRight),
                         kHome = extendedKey(keys::kHome), kEnd = extendedKey(keys::kEnd),
                         kPageUp = extendedKey(keys::kPageUp), kPageDown = extendedKey(keys::kPageDown),
                         kInsert = extendedKey(keys::kInsert), kDelete = extendedKey(keys::kDelete),
                         kCtrlLeft = extendedKey(keys::kCtrlLeft), kCtrlRight = extendedKey(keys::kCtrlRight),
                         kCtrlHome = extendedKey(keys::kCtrlHome), kCtrlEnd = extendedKey(keys::kCtrlEnd),
                         kCtrlPageDown = extendedKey(keys::kCtrlPageDown), kShiftTab = extendedKey(keys::kShiftTab),
                         kAltA = extendedKey(keys::kAltA), kF1 = extendedKey(keys::kF1),
                         kF10 = extendedKey(keys::kF10), kF11 = extendedKey(keys::kF11),
                         kF12 = extendedKey(keys::kF12);

// Enter and Esc as extended keys: the 0 and the code of the character key.
inline const std::string kExtendedEnter = extendedKey(keys::kEnter), kExtendedEsc = extendedKey(keys::kEscape);

}  // namespace telvex::testing::key_texts
