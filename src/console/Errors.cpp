/*
 * Maps error numbers to fixed message texts, throws a number with its address as a RuntimeError,
 * and joins text and address into a one-line report.
 */
#include "console/Errors.h"

#include <cstdio>

namespace telvex {

const char* errorMessage(int number) {
  switch (number) {
    case kIllegalFunctionCall: return "Illegal function call";
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of memory";
    case kOutOfStringSpace: return "Out of string space";
    case kDiskFull: return "Disk full";
    case kInputPastEndOfFile: return "Input past end of file";
    case kTooManyFiles: return "Too many files";
    case kPermissionDenied: return "Permission denied";
    case kPathFileAccessError: return "Path/File access error";
    // A number without a case gets this text, so the result is never null.
    default: return "Unprintable error";
  }
}

void raiseError(int number, std::uint32_t address) { throw RuntimeError(number, address); }

std::string errorReportLine(int number, std::uint32_t address) {
  char location[16];
  // The address prints as two 16-bit hex halves, high half first: 0x00123456 gives 0012:3456.
  std::snprintf(location, sizeof location, "%04X:%04X", static_cast<unsigned>((address >> 16) & 0xFFFF),
                static_cast<unsigned>(address & 0xFFFF));
  return std::string(errorMessage(number)) + " in " + "line " + "No line number in " + "module " + "TELVEX  " +
         " at address " + location;
}

}  // namespace telvex
