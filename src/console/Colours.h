// The colour numbers of the PC palette that the program names: 0 to 7 the colours, 8 and up their
// bright forms.
#pragma once

namespace telvex::colours {

inline constexpr int kBlack = 0;
inline constexpr int kWhite = 7;
inline constexpr int kLightCyan = 11;
inline constexpr int kHighIntensityWhite = 15;

// A colour number is one of the eight base colours with, from 8 on, the bright bit over it.
inline constexpr int kBrightBit = 8;
inline constexpr int kBaseColourBits = 7;
inline constexpr int kColourCount = 16;
inline constexpr int baseColour(int colour) { return colour & kBaseColourBits; }
inline constexpr bool isBright(int colour) { return (colour & kBrightBit) != 0; }

}  // namespace telvex::colours
