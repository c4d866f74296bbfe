// The PC key values the program tests. A key value is the code of the last character of a key text:
// the character of a one-character key text, or the IBM PC extended code (scan code) that follows the
// 0 of a two-character one. The two ranges overlap: "H" and Up both have the value 72.
#pragma once

#include <string>

namespace telvex::keys {

// One-character keys.
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kEscape = 27;
// The digits "4" and "6" (the keypad's Left and Right with Num Lock on), which the colour picker
// takes like the arrows.
inline constexpr int kDigit4 = 52;
inline constexpr int kDigit6 = 54;

// Extended codes.
inline constexpr int kShiftTab = 15;
inline constexpr int kAltEnter = 28;
inline constexpr int kAltA = 30;
inline constexpr int kF1 = 59;
inline constexpr int kF10 = 68;
inline constexpr int kHome = 71;
inline constexpr int kUp = 72;
inline constexpr int kPageUp = 73;
inline constexpr int kLeft = 75;
inline constexpr int kRight = 77;
inline constexpr int kEnd = 79;
inline constexpr int kDown = 80;
inline constexpr int kPageDown = 81;
inline constexpr int kInsert = 82;
inline constexpr int kDelete = 83;
inline constexpr int kCtrlLeft = 115;
inline constexpr int kCtrlRight = 116;
inline constexpr int kCtrlEnd = 117;
inline constexpr int kCtrlPageDown = 118;
inline constexpr int kCtrlHome = 119;
inline constexpr int kF11 = 133;
inline constexpr int kF12 = 134;

// The two-character key text of an extended code.
inline std::string extendedKey(int code) { return std::string{'\0', static_cast<char>(code)}; }

}  // namespace telvex::keys
