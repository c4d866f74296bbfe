// What the line input's tests share: key scripts for the memory device, a device that passes on
// keys after a discard of the type-ahead, and the fixture around a console on it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/Console.h"
#include "dialogs/LineInput.h"
#include "support/MemoryDevice.h"

namespace telvex::line_input_test {

inline std::string ctrl(char c) { return std::string(1, static_cast<char>(c - '@')); }  // ctrl('A') is code 1

// Stands in a script for one typed character that has no PC code (a euro sign, an emoji).
inline const std::string kNoPcCode = "<no PC code>";

// Stands in a script for pasted text: each character comes marked with its paste.
inline const std::string kPastePrefix = "<pasted>";
inline std::string pasted(const std::string& text) { return kPastePrefix + text; }

// A script item: an extended key, kNoPcCode, pasted text, or characters typed one key each.
inline void push(MemoryDevice& device, const std::vector<std::string>& keys) {
  std::uint32_t pastes = 0;
  for (const auto& k : keys) {
    if (k.size() == 2 && k[0] == '\0') {
      device.pushKey(k);
    } else if (k == kNoPcCode) {
      device.pushUnmappable();
    } else if (k.starts_with(kPastePrefix)) {
      ++pastes;
      for (char c : k.substr(kPastePrefix.size())) device.pushEvent({KeyEvent::Kind::Key, std::string(1, c), pastes});
    } else {
      device.pushText(k);
    }
  }
}

// Passes on the keys of discards[n] after the n-th discard of the type-ahead (0-based).
class DiscardingDevice : public MemoryDevice {
 public:
  void discardTypeahead() override {
    const auto n = static_cast<std::size_t>(discards);
    MemoryDevice::discardTypeahead();
    if (n < afterDiscards.size()) push(*this, afterDiscards[n]);
  }
  std::vector<std::vector<std::string>> afterDiscards;
};

class LineInputTest : public ::testing::Test {
 protected:
  LineInputTest() : console(device) {
    console.hitAnyKeyPause = 0;
    console.clearScreen();
  }

  std::string run(const std::vector<std::string>& keys) {
    push(device, keys);
    return readLine(console);
  }

  // Edits with the keys, then looks at the screen as it was shown while waiting for the next key.
  const Screen& shownAfter(const std::vector<std::string>& keys) {
    push(device, keys);
    EXPECT_THROW(readLine(console), ScriptExhausted);
    return device.lastPresented;
  }

  const Screen& screen() const { return console.screen(); }

  DiscardingDevice device;
  Console console;
};

}  // namespace telvex::line_input_test
