/*
 * Pins the text of the run-time error report, whose address prints as two four-digit hexadecimal
 * halves, and the address that an error carries.
 */
#include "rules/Errors.h"

#include <gtest/gtest.h>

namespace telvex {
namespace {

std::uint32_t addressOf(void (*raise)()) {
  try {
    raise();
  } catch (const RuntimeError& e) {
    return e.address();
  }
  // Reached when raise returns normally; its low half, 65535, matches neither expected line.
  return 0xFFFFFFFF;
}

TEST(Errors, ReportLineHasTheFixedShape) {
  EXPECT_EQ(errorReportLine(kIllegalFunctionCall, 0),
            "Illegal function call in line No line number in module TELVEX   at address 0000:0000");
  EXPECT_EQ(errorReportLine(kDiskFull, 0x1A2BFFFF),
            "Disk full in line No line number in module TELVEX   at address 1A2B:FFFF");
  EXPECT_EQ(errorReportLine(99, 0x10),
            "Unprintable error in line No line number in module TELVEX   at address 0000:0010");
}

TEST(Errors, TheAddressNamesTheRaisingStep) {
  // The two raising lambdas must stay on the next two lines, because the checks expect line and
  // line + 1.
  const int line = __LINE__ + 1;
  const std::uint32_t first = addressOf([] { raiseError(kOverflow); });
  const std::uint32_t second = addressOf([] { raiseError(kOverflow); });
  EXPECT_EQ(first & 0xFFFF, static_cast<std::uint32_t>(line));
  EXPECT_EQ(second & 0xFFFF, static_cast<std::uint32_t>(line + 1));
  EXPECT_EQ(first >> 16, second >> 16);  // the same file
}

}  // namespace
}  // namespace telvex
