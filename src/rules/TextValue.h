// The text value rule shared by the line editor and the settings file reader.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace telvex {

// Text value of a field: leading blanks, tabs and LFs removed; a quoted value runs to the next double
// quote (or the end) unchanged, any other value to the first comma (or the end) without trailing blanks.
// *end receives the index just after the value's characters: after the closing quote of a quoted value,
// at the comma or the end otherwise.
std::string textValue(std::string_view field, std::size_t* end = nullptr);

}  // namespace telvex
