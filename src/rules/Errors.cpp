/*
 * Turns error numbers into messages and source positions into a 32-bit address, which raiseError
 * throws and errorReportLine splits again for display.
 */
#include "rules/Errors.h"

#include <cstdio>
#include <string_view>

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
    default: return "Unprintable error";
  }
}

void raiseError(int number, const char* file, int line) {
  // FNV-1a over the file's own name, folded to 16 bits.
  std::string_view path = file;
  // Only the part after the last slash is hashed, so the directory does not change the address.
  if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  std::uint32_t hash = 2166136261u;
  for (char c : path) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  // The high half is xored into the low one: 0x12345678 gives 0x444C.
  const std::uint32_t segment = (hash ^ (hash >> 16)) & 0xFFFF;
  // The offset keeps the low 16 bits of the line: 65537 becomes 0001.
  throw RuntimeError(number, (segment << 16) | (static_cast<std::uint32_t>(line) & 0xFFFF));
}

std::string errorReportLine(int number, std::uint32_t address) {
  // With both halves masked to 16 bits the text is nine characters, so it fits with its NUL.
  char location[16];
  std::snprintf(location, sizeof location, "%04X:%04X", static_cast<unsigned>((address >> 16) & 0xFFFF),
                static_cast<unsigned>(address & 0xFFFF));
  return std::string(errorMessage(number)) + " in " + "line " + "No line number in " + "module " + "TELVEX  " +
         " at address " + location;
}

}  // namespace telvex
