// Transfers cancelled from the terminal emulator's side (ten Ctrl+X) while bytes are still on
// their way, Ctrl+C and Ctrl+\ among them: telvaro's last line stays the last text on the screen,
// nothing is echoed, the terminal's modes are as before, no temporary file is left, telvex ends
// with status 0 after its completion signal.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"
#include "e2e/support/TerminalModes.h"
#include "e2e/support/TransferStation.h"
#include "e2e/support/ZmodemRelay.h"

namespace telvex::e2e {
namespace {

constexpr const char* kFilePrompt = "Please enter files to upload seperated by spaces";
constexpr Millis kTransferTime{40000};
constexpr std::size_t kFileSize = 20 << 20;

// Ten Ctrl+X, as telvaro's first line asks. In the middle of a file lrzsz's sz takes no notice of
// five.
const std::string kTenCtrlX(10, '\x18');

// What the emulator still sends after the cancel: text that an echo would show, and the
// terminal's interrupt and quit characters.
std::string inFlight() {
  std::string bytes;
  for (int i = 0; i < 2000; ++i) bytes += "inflight\x03\x1c";
  return bytes;
}

// The last row of the screen with text on it. (zmodem.js shows the line that opened the session,
// as web terminals do: the end of rz's first header leaves a replacement glyph, which telvaro's
// first line writes over.)
std::string lastText(const PtySession& s) {
  for (int row = s.rows(); row >= 1; --row) {
    if (!s.rowText(row).empty()) return s.rowText(row);
  }
  return "";
}

TEST(TransferCancelE2E, ACancelFromTheTerminalEndsWithTelvarosLineLastAndNothingEchoed) {
  struct Case {
    const char* what;
    bool upload;
    Peer peer;
    std::size_t after;  // bytes passed in the session before the cancel
    const std::string& cancel;
  };
  const Case cases[] = {
      {"upload to lrzsz, at the start", true, Peer::Lrzsz, 0, kTenCtrlX},
      {"upload to lrzsz, in the middle", true, Peer::Lrzsz, 2 << 20, kTenCtrlX},
      {"upload to zmodem.js, at the start", true, Peer::ZmodemJs, 0, kTenCtrlX},
      {"upload to zmodem.js, in the middle", true, Peer::ZmodemJs, 2 << 20, kTenCtrlX},
      {"download from lrzsz, at the start", false, Peer::Lrzsz, 0, kTenCtrlX},
      {"download from lrzsz, in the middle", false, Peer::Lrzsz, 2 << 20, kTenCtrlX},
      {"download from zmodem.js, at the start", false, Peer::ZmodemJs, 0, kTenCtrlX},
      {"download from zmodem.js, in the middle", false, Peer::ZmodemJs, 2 << 20, kTenCtrlX},
  };
  const std::string data = randomBytes(kFileSize, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.dir.write(c.upload ? "big.bin" : "outbox/big.bin", data);
    PtySession s(st.options());
    ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
    s.send(c.upload ? "U" : "D");
    ASSERT_TRUE(s.waitFor([&] { return s.rowText(5) == at(16, kFilePrompt) && s.cursorRow() == 7; }, kWait))
        << s.screenDump();
    s.send(c.upload ? "big.bin\r" : "\r");
    const Local local = c.upload ? receiver(c.peer) : sender(c.peer, {"big.bin"});
    ZmodemRelay relay(s, local.argv, st.dir.path(c.upload ? "inbox" : "outbox"), local.relay);
    relay.cancelAfter(c.after, c.cancel + inFlight());
    ASSERT_TRUE(relay.run(kTransferTime)) << (relay.started() ? "no end after the cancel" : "no ZMODEM session")
                                          << "\n" << relay.localErrors() << s.screenDump();
    ASSERT_TRUE(relay.cancelled());

    const ExitStatus status = s.waitForExit(kWait);
    ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(s.bellCount(), 10);
    EXPECT_EQ(lastText(s), "telvaro: transfer cancelled") << s.screenDump();
    EXPECT_EQ(s.rawOutput().find("inflight"), std::string::npos) << "echoed to the terminal";
    EXPECT_EQ(relay.dropped().find("inflight"), std::string::npos) << "echoed to the terminal";
    EXPECT_TRUE(hasFreshModes(s));
    EXPECT_EQ(st.temporaries(), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace telvex::e2e
