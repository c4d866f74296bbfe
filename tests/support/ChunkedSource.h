// A field reader's source that hands out the given bytes at most chunk bytes a call, as a file read
// through a small buffer would.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>

#include "settings/SettingsFormat.h"

namespace telvex {

inline FieldReader::Source chunkedSource(std::string_view bytes, std::size_t chunk) {
  return [bytes, chunk](char* buffer, std::size_t size) mutable {
    const std::size_t n = std::min({size, chunk, bytes.size()});
    std::copy_n(bytes.data(), n, buffer);
    bytes.remove_prefix(n);
    return n;
  };
}

}  // namespace telvex
