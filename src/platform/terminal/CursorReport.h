// The terminal's answer to a cursor position query, read in the form its terminfo entry gives
// (u6: literals and two %d fields, %i when the numbers count from 1). Pure: bytes in, position out.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/Device.h"

namespace telvex {

class CursorReport {
 public:
  // A report found in a run of bytes: where it lies and the position it gives.
  struct Match {
    std::size_t start;
    std::size_t end;  // one past its last byte
    CursorPosition position;
  };

  // form: the u6 capability; nullptr or a form that cannot be read gives "\x1b[%i%d;%dR".
  explicit CursorReport(const char* form = nullptr);

  // The first report in bytes, its position clamped to the screen; nullopt when there is none.
  std::optional<Match> matchReply(std::string_view bytes) const;
  // Where an unfinished report starts at the end of bytes (the bytes from there could grow into
  // one); npos when they cannot.
  std::size_t unfinishedStart(std::string_view bytes) const;

 private:
  struct Piece {
    std::string literal;  // empty: a decimal number
  };
  // Reads a form into pieces; false when it is not two numbers between literals.
  bool parse(std::string_view form);
  // Whether bytes are the beginning of a report, short of its end.
  bool startsReport(std::string_view bytes) const;

  std::vector<Piece> pieces_;
  bool oneBased_ = true;
};

}  // namespace telvex
