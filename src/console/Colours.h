// The colour numbers of the PC palette that the program names: 0 to 7 the colours, 8 and up their
// bright forms.
#pragma once

namespace telvex::colours {

inline constexpr int kBlack = 0;
inline constexpr int kWhite = 7;
inline constexpr int kLightCyan = 11;
inline constexpr int kHighIntensityWhite = 15;

}  // namespace telvex::colours
