// Runtime errors: a number, its message and the location of the failing step.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace telvex {

enum ErrorNumber : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kOutOfStringSpace = 14,
  kDiskFull = 61,
  kInputPastEndOfFile = 62,
  kTooManyFiles = 67,
  kPermissionDenied = 70,
  kPathFileAccessError = 75,
};

// Message of an error number; "Unprintable error" for a number without one.
const char* errorMessage(int number);

// Raised by a failing operation; untrapped, it ends in errorStop.
class RuntimeError : public std::exception {
 public:
  explicit RuntimeError(int number, std::uint32_t address = 0) : number_(number), address_(address) {}
  int number() const { return number_; }
  // Segment in the high 16 bits, offset in the low 16 bits.
  std::uint32_t address() const { return address_; }
  const char* what() const noexcept override { return errorMessage(number_); }

 private:
  int number_;
  std::uint32_t address_;
};

// Raises the error; its address names the raising step: a tag of the source file in the segment,
// the line in the offset.
// (The builtins are the caller's file and line, in g++ and clang alike.)
[[noreturn]] void raiseError(int number, const char* file = __builtin_FILE(), int line = __builtin_LINE());

// Thrown by endProgram once the end steps are done; main turns it into exit status 0.
struct ProgramEnd {};

// The report line of errorStop, without line ends.
std::string errorReportLine(int number, std::uint32_t address);

}  // namespace telvex
