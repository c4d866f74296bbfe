// The PC key values the program tests. A key value is the code of the last character of a key text:
// the character of a one-character key text, or the IBM PC extended code (scan code) that follows the
// 0 of a two-character one. The two ranges overlap: "H" and Up both have the value 72.
#pragma once

#include <string>
#include <string_view>

namespace telvex {

// The key value of a non-empty key text: the code of its last character.
inline int keyValue(std::string_view keyText) { return static_cast<unsigned char>(keyText.back()); }

}  // namespace telvex

namespace telvex::keys {

// The one-character key of Ctrl with a letter (or one of @ [ \ ] ^ _): 1 for Ctrl+A and so on.
constexpr int ctrl(char key) { return key - '@'; }

// One-character keys.
inline constexpr int kCtrlB = ctrl('B');
inline constexpr int kCtrlC = ctrl('C');
inline constexpr int kCtrlE = ctrl('E');
inline constexpr int kCtrlF = ctrl('F');
inline constexpr int kCtrlJ = ctrl('J');  // the line feed
inline constexpr int kCtrlK = ctrl('K');
inline constexpr int kCtrlN = ctrl('N');
inline constexpr int kCtrlR = ctrl('R');
inline constexpr int kCtrlT = ctrl('T');
inline constexpr int kCtrlU = ctrl('U');
inline constexpr int kCtrlBackslash = ctrl('\\');
inline constexpr int kCtrlRightBracket = ctrl(']');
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
inline constexpr int kF10 = 68;  // F1 to F10 run on one by one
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
// F1 to F10 with Shift, with Ctrl, with Alt: each group runs on one by one from its F1.
inline constexpr int kShiftF1 = 84;
inline constexpr int kCtrlF1 = 94;
inline constexpr int kAltF1 = 104;
inline constexpr int kAltF10 = kAltF1 + 9;
inline constexpr int kCtrlLeft = 115;
inline constexpr int kCtrlRight = 116;
inline constexpr int kCtrlEnd = 117;
inline constexpr int kCtrlPageDown = 118;
inline constexpr int kCtrlHome = 119;
inline constexpr int kAlt1 = 120;  // Alt+1 to Alt+8 run on one by one
inline constexpr int kF11 = 133;
inline constexpr int kF12 = 134;
inline constexpr int kShiftF11 = 135;
inline constexpr int kShiftF12 = 136;
inline constexpr int kCtrlF11 = 137;
inline constexpr int kCtrlF12 = 138;
inline constexpr int kAltF11 = 139;
inline constexpr int kAltF12 = 140;
inline constexpr int kCtrlUp = 141;
inline constexpr int kCtrlDown = 145;
inline constexpr int kCtrlInsert = 146;
inline constexpr int kCtrlDelete = 147;
inline constexpr int kAltHome = 151;
inline constexpr int kAltUp = 152;
inline constexpr int kAltPageUp = 153;
inline constexpr int kAltLeft = 155;
inline constexpr int kAltRight = 157;
inline constexpr int kAltEnd = 159;
inline constexpr int kAltDown = 160;
inline constexpr int kAltPageDown = 161;
inline constexpr int kAltInsert = 162;
inline constexpr int kAltDelete = 163;

// The two-character key text of an extended code.
inline std::string extendedKey(int code) { return std::string{'\0', static_cast<char>(code)}; }

}  // namespace telvex::keys
