// Function keys in the Upload File form of the real program, as the terminal encodes them: alone
// they do nothing, with Shift, Ctrl or Alt each rings the bell; the line stays as typed.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;

VTermKey functionKey(int n) { return static_cast<VTermKey>(VTERM_KEY_FUNCTION(n)); }

TEST(FormKeysE2E, ModifiedFunctionKeysRingAndPlainOnesDoNothing) {
  TemporaryDirectory dir;
  PtySession s(telvexIn(dir));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("U");
  ASSERT_TRUE(s.waitForRowText(7, "?", kWait)) << s.screenDump();
  s.send("ab");
  for (const int n : {1, 5, 10, 11, 12}) s.sendKey(functionKey(n));
  s.send("c");
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(7) == kFormRow + " abc"; }, kWait)) << s.screenDump();
  ASSERT_TRUE(s.settle(100ms, kWait));
  EXPECT_EQ(s.bellCount(), 0);

  struct Modified {
    int key;
    VTermModifier modifier;
  };
  const Modified modified[] = {
      {1, VTERM_MOD_SHIFT}, {10, VTERM_MOD_SHIFT}, {1, VTERM_MOD_CTRL},  {10, VTERM_MOD_CTRL}, {1, VTERM_MOD_ALT},
      {10, VTERM_MOD_ALT},  {11, VTERM_MOD_SHIFT}, {12, VTERM_MOD_CTRL}, {12, VTERM_MOD_ALT},
  };
  int rung = 0;
  for (const Modified& m : modified) {
    s.sendKey(functionKey(m.key), m.modifier);
    ++rung;
    ASSERT_TRUE(s.waitFor([&] { return s.bellCount() == rung; }, kWait)) << "F" << m.key << " modifier " << m.modifier;
  }
  s.send("d");
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(7) == kFormRow + " abcd"; }, kWait)) << s.screenDump();
  ASSERT_TRUE(s.settle(100ms, kWait));
  EXPECT_EQ(s.bellCount(), rung);
  EXPECT_TRUE(s.running());
}

}  // namespace
}  // namespace telvex::e2e
