// Pasted text and split characters in the real program on a pseudo-terminal: a paste at the
// main menu does nothing, one into the Upload File form is typed with one bell for what does not
// fit and its lines as a list, and a character or a key sequence whose bytes arrive far apart is
// read whole.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;

const std::string kPasteStart = "\x1b[200~", kPasteEnd = "\x1b[201~";

TEST(PasteE2E, APasteAtTheMenuDoesNothing) {
  TemporaryDirectory dir;
  PtySession s(telvexIn(dir));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  // Typed, "D" would start Download File and Enter choose.
  s.send(kPasteStart + "DUCSE\r" + kPasteEnd);
  s.sendKey(VTERM_KEY_DOWN);
  ASSERT_TRUE(waitForHighlight(s, 2)) << s.screenDump();
  ASSERT_TRUE(s.settle(100ms, kWait));
  EXPECT_TRUE(menuWithHighlight(s, 2)) << s.screenDump();
  EXPECT_TRUE(s.running());
}

TEST(PasteE2E, APasteIntoTheFormIsTypedAndWhatDoesNotFitRingsOnce) {
  TemporaryDirectory dir;
  PtySession s(telvexIn(dir));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("U");
  ASSERT_TRUE(s.waitForRowText(7, "?", kWait)) << s.screenDump();
  s.send("ab");
  s.send(kPasteStart + "c d\r\n" + std::string(300, 'x') + kPasteEnd);
  // 255 characters from column 18: 63 on row 7, rows 8 and 9, and 32 on row 10.
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(10) == std::string(32, 'x'); }, kWait)) << s.screenDump();
  ASSERT_TRUE(s.settle(100ms, kWait));
  // The line end is one blank, so the pasted lines stay apart.
  EXPECT_EQ(s.rowText(7), kFormRow + " abc d " + std::string(57, 'x'));
  EXPECT_EQ(s.rowText(8), std::string(80, 'x'));
  EXPECT_EQ(s.rowText(11), "");
  EXPECT_EQ(s.bellCount(), 1);
  s.send(kPasteStart + "yy" + kPasteEnd);  // a second paste that does not fit: a bell of its own
  ASSERT_TRUE(s.waitFor([&] { return s.bellCount() == 2; }, kWait));
  ASSERT_TRUE(s.settle(100ms, kWait));
  EXPECT_EQ(s.bellCount(), 2);
  EXPECT_EQ(s.rowText(11), "");
}

TEST(PasteE2E, APastedListOfLinesIsUploadedAsAListOfNames) {
  TemporaryDirectory dir;
  standInTelvaro(dir, "printf '%s|' \"$@\" > '" + dir.path("args").string() + "'\n");
  PtyOptions options = telvexIn(dir);
  options.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
  PtySession s(options);
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("U");
  ASSERT_TRUE(s.waitForRowText(7, "?", kWait)) << s.screenDump();
  // Line ends as terminals send them in a paste: CR, CR LF, LF.
  s.send(kPasteStart + "report.pdf\rphoto.jpg\r\nnotes.txt\n" + kPasteEnd);
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(7) == kFormRow + " report.pdf photo.jpg notes.txt"; }, kWait))
      << s.screenDump();
  s.send("\r");
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(dir.exists("args") ? dir.read("args") : "(not run)", "sz|report.pdf|photo.jpg|notes.txt|");
  EXPECT_EQ(s.bellCount(), 0);
}

TEST(PasteE2E, ACharacterSplitAcrossALongGapIsReadWhole) {
  TemporaryDirectory dir;
  PtySession s(telvexIn(dir));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("U");
  ASSERT_TRUE(s.waitForRowText(7, "?", kWait)) << s.screenDump();
  s.send("a\xc3");
  s.settle(300ms, kWait);  // far past the Esc timeout
  s.send(
      "\xa9"
      "b");
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(7) == kFormRow + " a\u00e9b"; }, kWait)) << s.screenDump();
  EXPECT_EQ(s.bellCount(), 0);
}

TEST(PasteE2E, AKeySplitAfterItsIntroducerIsReadWhole) {
  TemporaryDirectory dir;
  PtySession s(telvexIn(dir));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  // Read apart, the letter would do nothing at the menu and be typed in the form.
  s.send("\x1b[");
  s.settle(200ms, kWait);
  s.send("A");  // Up: wraps to the last item
  ASSERT_TRUE(waitForHighlight(s, 6)) << s.screenDump();
  s.send("\x1bO");
  s.settle(200ms, kWait);
  s.send("B");  // Down, in the application cursor-key form
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("U");
  ASSERT_TRUE(s.waitForRowText(7, "?", kWait)) << s.screenDump();
  s.send("ab\x1b[");
  s.settle(200ms, kWait);
  s.send("DX");  // Left, then X over the b
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(7) == kFormRow + " aX"; }, kWait)) << s.screenDump();
  EXPECT_EQ(s.bellCount(), 0);
  EXPECT_TRUE(s.running());
}

}  // namespace
}  // namespace telvex::e2e
