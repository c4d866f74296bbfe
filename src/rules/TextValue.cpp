/*
 * Cuts one quoted or comma-ended value out of a field and tells the caller through end where to go
 * on.
 */
#include "rules/TextValue.h"

namespace telvex {

std::string textValue(std::string_view field, std::size_t* end) {
  std::size_t start = 0;
  while (start < field.size() && (field[start] == ' ' || field[start] == '\t' || field[start] == '\n')) ++start;
  if (start < field.size() && field[start] == '"') {
    const std::size_t close = field.find('"', start + 1);
    if (close == std::string_view::npos) {
      if (end != nullptr) *end = field.size();
      return std::string(field.substr(start + 1));
    }
    if (end != nullptr) *end = close + 1;
    return std::string(field.substr(start + 1, close - start - 1));
  }
  std::size_t stop = field.find(',', start);
  if (stop == std::string_view::npos) stop = field.size();
  if (end != nullptr) *end = stop;
  // *end already stands at the comma, so trimming shortens only the result: " ab ,c" gives "ab"
  // and end 4. Tabs at the end stay.
  std::size_t last = stop;
  while (last > start && field[last - 1] == ' ') --last;
  return std::string(field.substr(start, last - start));
}

}  // namespace telvex
