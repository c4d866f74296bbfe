// The terminal device handing the terminal to a command and taking it back: the modes, and what
// is sent after the command.
#include "platform/terminal/TerminalDevice.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "console/Screen.h"
#include "platform/terminal/DeviceTestSupport.h"
#include "platform/terminal/TerminalTestSupport.h"

namespace telvex {
namespace {

using namespace terminal_test;

TEST(TerminalDeviceHandOver, SuspendGivesShellModesAndResumeTakesThemBack) {
  Rig rig;
  expectKeyModes(rig.pty.modes());
  Screen screen = screenWith("", 8, 1, 14, 1);
  rig.present(screen);

  rig.device.handOver(screen);
  const std::string handOver = rig.pty.collect(rig.device.bytesSent());
  EXPECT_EQ(printable(handOver), printable(kSgr0 + "\x1b[8d" + kCnorm));  // vpa: down to row 8
  expectStartModes(rig.pty.modes(), rig.pty.initialModes);

  // The terminal answers the cursor query; keys typed meanwhile stay keys.
  std::thread answer([&] {
    if (rig.pty.waitFor("\x1b[6n")) rig.pty.type("x\x1b[12;34Ry");
  });
  rig.device.takeBack();
  const auto position = rig.device.cursorPosition();
  answer.join();
  expectKeyModes(rig.pty.modes());
  ASSERT_TRUE(position.has_value());
  EXPECT_EQ(position->row, 12);
  EXPECT_EQ(position->column, 34);
  const std::string back = rig.pty.collect(rig.device.bytesSent());
  EXPECT_EQ(printable(back), printable(kCivis + "\x1b[6n"));
  EXPECT_EQ(keyText(nextEvent(rig.device)), "x");
  EXPECT_EQ(keyText(nextEvent(rig.device)), "y");
  EXPECT_EQ(rig.device.pollKey().kind, KeyEvent::Kind::None) << "the report is no key";
}

TEST(TerminalDeviceHandOver, AfterACommandOnlyWhatTheProgramDrawsIsSent) {
  Rig rig;
  VirtualTerminal term = terminalFor(25, 80, true, true);
  Screen screen = screenWith("prompt", 5, 1, 7, 0);
  term.feed(rig.present(screen));
  rig.device.handOver(screen);
  term.feed(rig.pty.collect(rig.device.bytesSent()));
  // The command prints over rows 6 and 25.
  const std::string command = "\x1b[6;1Hcommand output here\x1b[25;1Hstatus line";
  term.feed(command);
  std::thread answer([&] {
    if (rig.pty.waitFor("\x1b[6n")) rig.pty.type("\x1b[7;1R");
  });
  rig.device.takeBack();
  ASSERT_TRUE(rig.device.cursorPosition().has_value());
  answer.join();
  term.feed(rig.pty.collect(rig.device.bytesSent()));
  auto rowText = [&term](int row, int width) { return term.rowText(row, false).substr(0, width); };

  // The next drawing blanks row 25 again (the end step's row) and repaints nothing else.
  for (int c = 1; c <= kColumns; ++c) screen.setCell(25, c, screen.blankCell());
  term.feed(rig.present(screen));
  EXPECT_EQ(rowText(25, 11), "           ");
  EXPECT_EQ(rowText(6, 20), "command output here ");
  EXPECT_EQ(rowText(5, 7), "prompt ");

  // A text written over the command's output shows whole, blanks included.
  screen.setCursor(6, 1);
  screen.writeText("Disk full in x");
  const std::string bytes = rig.present(screen);
  term.feed(bytes);
  EXPECT_EQ(rowText(6, 20), "Disk full in x here ");
  EXPECT_EQ(bytes.find("prompt"), std::string::npos);
}

}  // namespace
}  // namespace telvex
