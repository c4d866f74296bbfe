// A line whose value the caller cannot take: the bell at Enter, and the line stays for editing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/Console.h"
#include "dialogs/LineInput.h"
#include "support/MemoryDevice.h"
#include "support/ScreenText.h"

namespace telvex {
namespace {

TEST(LineInputCheck, ARefusedValueRingsAndTheLineStaysAsTyped) {
  // The check gets the value after blanks and quotes are taken off, not the line as typed.
  const ValueCheck noX = [](std::string_view value) { return value.find('x') == std::string_view::npos; };
  struct Case {
    const char* what;
    std::vector<std::string> keys;
    std::string value;
    int bells;
    bool redo;  // "Redo from start" was shown
  };
  // In the quoted case three backspaces are needed, because the refused line still holds both
  // quotes. The line a,x contains an x but rings no bell: the text after the comma has it asked
  // for again before the check is reached.
  const Case cases[] = {
      {"accepted at once", {"abc", "\r"}, "abc", 0, false},
      {"refused, then mended", {"ax", "\r", "\b", "\r"}, "a", 1, false},
      {"the quoted value is what is checked", {"\"x\"", "\r", "\b\b\b", "\"y\"", "\r"}, "y", 1, false},
      {"a line with more after its value is redone, not checked", {"a,x", "\r", "b", "\r"}, "b", 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDevice device;
    Console console(device);
    console.clearScreen();
    for (const std::string& k : c.keys) device.pushText(k);
    EXPECT_EQ(readLine(console, {}, noX), c.value);
    EXPECT_EQ(device.bells, c.bells);
    // The message's row depends on the keys before it, so the whole screen is searched.
    bool redone = false;
    for (int row = 1; row <= 25; ++row) {
      redone = redone || testing::rowText(console.screen(), row).starts_with("Redo from start");
    }
    EXPECT_EQ(redone, c.redo);
  }
}

}  // namespace
}  // namespace telvex
