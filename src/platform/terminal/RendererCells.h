// What the renderer's two files share about cells.
#pragma once

#include <cstdint>

#include "console/Screen.h"

namespace telvex {

// A front cell that matches no model cell: the terminal's content there is not known.
inline constexpr Cell kUnknownCell{0, 0xFF, 0xFF, false};

// Codes whose glyph is empty: only the background of such a cell shows.
inline bool blankGlyph(std::uint8_t ch) { return ch == ' ' || ch == 0 || ch == 255; }

}  // namespace telvex
