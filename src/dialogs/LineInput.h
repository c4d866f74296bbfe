// The prompted line input: "? " at the cursor, one line typed and edited in place, its value.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace telvex {

class Console;

constexpr std::size_t kMaxLineLength = 255;

// Writes "? " at the cursor, lets the user edit one line and returns its value (leading blanks
// skipped, a quoted value taken up to the closing quote, an unquoted one up to the end with
// trailing blanks removed). A line with more after its value gets "Redo from start" and a new
// prompt. Ctrl+C or Ctrl+Break ends the program with "*Break*". On return the cursor stands at
// column 1 of the row below the input and is hidden. A line must not hold the characters in refused:
// typing one sounds the bell and leaves the line unchanged.
std::string readLine(Console& console, std::string_view refused = {});

// Whether a line's value may be taken; a value it refuses sounds the bell at Enter and the line stays
// as it was for more editing.
using ValueCheck = std::function<bool(std::string_view value)>;

// readLine that takes only a value that acceptable accepts.
std::string readLine(Console& console, std::string_view refused, const ValueCheck& acceptable);

// Copies an accepted value into the memory for texts. Throws std::bad_alloc, or raises
// "Out of string space", when that memory is exhausted; readLine then asks for the line again.
using ValueStore = std::function<std::string(std::string_view value)>;

// readLine with the given store in place of the plain copy.
std::string readLine(Console& console, const ValueStore& store, std::string_view refused = {});

}  // namespace telvex
