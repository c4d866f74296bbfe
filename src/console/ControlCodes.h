// The character codes that writing treats as screen controls: they fill no cell of their own.
#pragma once

#include <cstdint>

namespace telvex::controls {

inline constexpr std::uint8_t kBell = 7;
inline constexpr std::uint8_t kTab = 9;  // blanks to the next tab stop
inline constexpr std::uint8_t kLineFeed = 10;
inline constexpr std::uint8_t kHome = 11;      // row 1, column 1
inline constexpr std::uint8_t kFormFeed = 12;  // clears the screen
inline constexpr std::uint8_t kCarriageReturn = 13;
// One cell within the text area, never scrolling it.
inline constexpr std::uint8_t kCursorRight = 28;
inline constexpr std::uint8_t kCursorLeft = 29;
inline constexpr std::uint8_t kCursorUp = 30;
inline constexpr std::uint8_t kCursorDown = 31;

inline constexpr int kTabWidth = 8;

}  // namespace telvex::controls
