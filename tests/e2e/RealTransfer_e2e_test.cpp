// Real transfers: telvex with Telvaro Path set to the build's adapter directory runs telvaro,
// which runs lrzsz on the pseudo-terminal; the test plays the terminal emulator with a second
// ZMODEM: lrzsz's own rz or sz, or zmodem.js as web terminals run it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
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

using namespace std::chrono_literals;

constexpr const char* kFilePrompt = "Please enter files to upload seperated by spaces";
constexpr Millis kTransferTime{40000};

// How an item is reached from the first menu, and the line typed at its prompt (if it asks).
struct Route {
  std::string text;
  std::vector<VTermKey> keys;
  bool prompts;
  std::string typed;
};

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

Route upload(const std::string& typed) { return {"U", {}, true, typed}; }
const Route kDownload{"D", {}, true, "anything"};

// Runs the item with the test's `local` program in `localDir` on the terminal's side, then
// checks the end: the local side content (a send closed with "OO" where the relay can see it),
// the completion signal, exit status 0, the terminal's modes as they were before telvex started.
void transfer(Station& st, const Route& route, const Local& local, const char* localDir,
              std::unique_ptr<PtySession>& session) {
  session = std::make_unique<PtySession>(st.options());
  PtySession& s = *session;
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send(route.text);
  for (VTermKey key : route.keys) s.sendKey(key);
  if (route.prompts) {
    ASSERT_TRUE(s.waitFor([&] { return s.rowText(5) == at(16, kFilePrompt) && s.cursorRow() == 7; }, kWait))
        << s.screenDump();
    s.send(route.typed + "\r");
  }
  // From the Enter on, the relay reads the terminal: the session opens within what comes next.
  ZmodemRelay relay(s, local.argv, st.dir.path(localDir), local.relay);
  ASSERT_TRUE(relay.run(kTransferTime)) << (relay.started() ? "transfer not finished" : "no ZMODEM session")
                                        << "\nlocal " << local.argv[0] << ": " << relay.localStatus() << "\n"
                                        << relay.localErrors() << s.screenDump();
  EXPECT_EQ(relay.localStatus().code, 0) << relay.localErrors() << s.screenDump();
  if (route.text == "U" && local.relay == ZmodemRelay::Peer::Session) {
    EXPECT_TRUE(relay.overAndOut()) << "the send did not end with \"OO\"\n" << s.screenDump();
  }

  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(s.bellCount(), 10);
  EXPECT_TRUE(hasFreshModes(s));
  EXPECT_EQ(st.temporaries(), std::vector<std::string>{});
}

class RealTransferE2E : public ::testing::TestWithParam<Peer> {};

TEST_P(RealTransferE2E, UploadFileSendsTwoFilesOneWithABlankInItsName) {
  Station st;
  const std::string first = randomBytes(1 << 20, 1), second = randomBytes(1 << 20, 2);
  st.dir.write("a b.bin", first);
  st.dir.write("c.bin", second);
  std::unique_ptr<PtySession> s;
  ASSERT_NO_FATAL_FAILURE(transfer(st, upload("a\\ b.bin c.bin"), receiver(GetParam()), "inbox", s));

  EXPECT_EQ(st.dir.read("inbox/a b.bin") == first, true) << "a b.bin differs";
  EXPECT_EQ(st.dir.read("inbox/c.bin") == second, true) << "c.bin differs";
  EXPECT_EQ(namesIn(st.dir.path("inbox")), (std::vector<std::string>{"a b.bin", "c.bin"}));
  EXPECT_TRUE(s->screenContains("telvaro: sending 2 file(s); to cancel, press Ctrl+X ten times")) << s->screenDump();
}

TEST_P(RealTransferE2E, DownloadFileReceivesByteForByteKeepsAnExistingFileAndSaysWhatCame) {
  struct Case {
    const char* what;
    std::vector<std::string> offered;
    std::vector<std::string> lines;  // after the line on how to cancel
  };
  const Case cases[] = {
      {"a new file and one that exists",
       {"new.bin", "kept.bin"},
       {"telvaro: received new.bin (1048576 bytes)", "telvaro: skipped kept.bin: a file of that name exists"}},
      {"only a file that exists",
       {"kept.bin"},
       {"telvaro: skipped kept.bin: a file of that name exists", "telvaro: nothing received"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    const std::string fresh = randomBytes(1 << 20, 3);
    st.dir.write("outbox/new.bin", fresh);
    st.dir.write("outbox/kept.bin", "the sender's copy\n");
    st.dir.write("dl/kept.bin", "already here\n");
    Local local = sender(GetParam(), c.offered);
    // lrzsz's sender even asks the receiver to overwrite (-y): the adapter keeps the file.
    if (GetParam() == Peer::Lrzsz) local.argv.insert(local.argv.begin() + 1, "-y");
    std::unique_ptr<PtySession> s;
    ASSERT_NO_FATAL_FAILURE(transfer(st, kDownload, local, "outbox", s));

    EXPECT_EQ(st.dir.read("dl/kept.bin"), "already here\n");
    const bool gotNew = c.offered.front() == "new.bin";
    if (gotNew) {
      EXPECT_EQ(st.dir.read("dl/new.bin") == fresh, true) << "new.bin differs";
    }
    const std::vector<std::string> names =
        gotNew ? std::vector<std::string>{"kept.bin", "new.bin"} : std::vector<std::string>{"kept.bin"};
    EXPECT_EQ(namesIn(st.dir.path("dl")), names);
    // Below the prompt: the line on how to cancel, then what came.
    EXPECT_EQ(s->rowText(8), "telvaro: waiting for files from the terminal; to cancel, press Ctrl+X ten times")
        << s->screenDump();
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      // zmodem.js shows the whole line that opened the session, as web terminals do: the end of
      // rz's first header (a CR, then LF with its high bit set) leaves a replacement glyph, which
      // telvaro's first line writes over.
      const std::string row = s->rowText(static_cast<int>(i) + 9);
      EXPECT_EQ(row, c.lines[i]) << s->screenDump();
    }
  }
}

// Every run ends the session cleanly: the sender's "OO" after the ZFIN exchange reaches the
// terminal before telvex's own output, the receiver's last header reaches the sender, the file
// arrives whole.
constexpr int kRuns = 20;

TEST_P(RealTransferE2E, TwentyUploadsEndCleanly) {
  for (int run = 0; run < kRuns && !HasFailure(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    Station st;
    const std::string up = randomBytes(20000 + run * 997, 10 + run);
    st.dir.write("up.bin", up);
    std::unique_ptr<PtySession> s;
    ASSERT_NO_FATAL_FAILURE(transfer(st, upload("up.bin"), receiver(GetParam()), "inbox", s));
    EXPECT_EQ(st.dir.read("inbox/up.bin") == up, true) << "up.bin differs";
  }
}

TEST_P(RealTransferE2E, TwentyDownloadsEndCleanly) {
  for (int run = 0; run < kRuns && !HasFailure(); ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    Station st;
    const std::string down = randomBytes(30000 + run * 991, 50 + run);
    st.dir.write("outbox/down.bin", down);
    std::unique_ptr<PtySession> s;
    ASSERT_NO_FATAL_FAILURE(transfer(st, kDownload, sender(GetParam(), {"down.bin"}), "outbox", s));
    EXPECT_EQ(st.dir.read("dl/down.bin") == down, true) << "down.bin differs";
  }
}

INSTANTIATE_TEST_SUITE_P(Peers, RealTransferE2E, ::testing::Values(Peer::Lrzsz, Peer::ZmodemJs), peerName);

// A terminal that never answers: the first line says how to cancel, and ten Ctrl+X do.
TEST(RealTransferCancelE2E, TenCtrlXEndAWaitingTransfer) {
  for (const Route& route : {upload("up.bin"), kDownload}) {
    SCOPED_TRACE(route.text);
    Station st;
    st.dir.write("up.bin", "data");
    PtySession s(st.options());
    ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
    s.send(route.text);
    ASSERT_TRUE(s.waitFor([&] { return s.rowText(5) == at(16, kFilePrompt) && s.cursorRow() == 7; }, kWait));
    s.send(route.typed + "\r");
    ASSERT_TRUE(s.waitForText("to cancel, press Ctrl+X ten times", kWait)) << s.screenDump();
    // lrzsz's first header (ZRQINIT or ZRINIT, "**", Ctrl+X, "B0..."): sz has flushed its input
    // by then, so the cancel is not thrown away with it.
    ASSERT_TRUE(s.waitForText("B0", kWait)) << s.screenDump();
    s.send(std::string(10, '\x18'));
    const ExitStatus status = s.waitForExit(Millis{5000});
    ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
    EXPECT_EQ(status.code, 0);
    EXPECT_TRUE(hasFreshModes(s));
    if (route.text == "D") {
      EXPECT_TRUE(s.screenContains("telvaro: nothing received")) << s.screenDump();
    }
  }
}

// lrzsz's rz keeps a file it has: the upload names the file the terminal skipped.
TEST(RealTransferSkipE2E, AnUploadTheTerminalSkipsIsNamed) {
  Station st;
  st.dir.write("up.bin", "new");
  st.dir.write("inbox/up.bin", "kept");
  std::unique_ptr<PtySession> s;
  ASSERT_NO_FATAL_FAILURE(transfer(st, upload("up.bin"), receiver(Peer::Lrzsz), "inbox", s));
  EXPECT_EQ(st.dir.read("inbox/up.bin"), "kept");
  EXPECT_EQ(s->rowText(9), "telvaro: not sent, the terminal skipped it: up.bin") << s->screenDump();
}

// Names come from the other side of the link: each arrives byte for byte and is listed on one
// line of its own with every control character shown, so that nothing of it reaches the terminal
// as a control, in a UTF-8 locale and in a Latin-1 one.
TEST(RealTransferNamesE2E, HostileNamesAreListedOneLineEachAndInert) {
  struct File {
    std::string name;
    std::string shown;  // in the summary line
  };
  struct Case {
    const char* what;
    const char* locale;
    std::vector<File> files;
  };
  const Case cases[] = {
      {"UTF-8",
       "C.UTF-8",
       {{"a\nb.txt", "a^Jb.txt"},
        {"first\rsecond.txt", "first^Msecond.txt"},
        {"esc\x1b[31mred.txt", "esc^[[31mred.txt"},
        {"c1\xc2\x9b" "31mred.txt", "c1\\u009B31mred.txt"},
        {"bad\xff\xfe.txt", "bad\\xFF\\xFE.txt"},
        {"x\ntelvaro: received fake.exe (1 bytes)", "x^Jtelvaro: received fake.exe (1 bytes)"}}},
      {"Latin-1", "en_US.ISO-8859-1", {{"latin\x9b" "31m.txt", "latin\\x9B31m.txt"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Station st;
    st.env["LC_ALL"] = c.locale;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.files.size(); ++i) {
      st.dir.write("outbox/" + c.files[i].name, std::string(100 + i, 'x'));
      names.push_back(c.files[i].name);
    }
    std::unique_ptr<PtySession> s;
    ASSERT_NO_FATAL_FAILURE(transfer(st, kDownload, sender(Peer::Lrzsz, names), "outbox", s));

    int row = 9;  // below the line on how to cancel
    for (std::size_t i = 0; i < c.files.size(); ++i, ++row) {
      EXPECT_EQ(st.dir.read("dl/" + c.files[i].name), std::string(100 + i, 'x'));
      EXPECT_EQ(s->rowText(row), "telvaro: received " + c.files[i].shown + " (" + std::to_string(100 + i) + " bytes)")
          << s->screenDump();
    }
    EXPECT_EQ(s->rowText(row), "") << s->screenDump();
    EXPECT_EQ(s->rowText(row - 1 - static_cast<int>(c.files.size())),
              "telvaro: waiting for files from the terminal; to cancel, press Ctrl+X ten times");
    // The bytes written for the summary: plain ASCII text and line ends, nothing else.
    const std::string& raw = s->rawOutput();
    const std::size_t from = raw.find("telvaro: received ");
    const std::size_t to = raw.rfind(" bytes)\r\n");
    ASSERT_TRUE(from != std::string::npos && to != std::string::npos && to > from);
    const std::string summary = raw.substr(from, to - from);
    for (std::size_t i = 0; i < summary.size(); ++i) {
      const auto b = static_cast<unsigned char>(summary[i]);
      const bool lineEnd = summary.compare(i, 2, "\r\n") == 0 || (b == '\n' && i > 0 && summary[i - 1] == '\r');
      ASSERT_TRUE((b >= 0x20 && b < 0x7f) || lineEnd) << "byte " << int(b) << " at " << i << " of the summary";
    }
  }
}

TEST(RealTransferListE2E, DownloadFilesInTempFilReportsAListedFileThatDidNotCome) {
  Station st;
  const std::string sent = randomBytes(200000, 4);
  st.dir.write("outbox/sent.bin", sent);
  // Written as a DOS program would; telvex asks for temp.fil.
  st.dir.write("TEMP.FIL", "SENT.BIN\r\nabsent.bin\r\n");
  std::unique_ptr<PtySession> s;
  ASSERT_NO_FATAL_FAILURE(
      transfer(st, {"", {VTERM_KEY_DOWN, VTERM_KEY_ENTER}, false, ""}, sender(Peer::Lrzsz, {"sent.bin"}), "outbox", s));

  EXPECT_EQ(st.dir.read("dl/sent.bin") == sent, true) << "sent.bin differs";
  EXPECT_EQ(s->rowText(2), "telvaro: received sent.bin (200000 bytes)") << s->screenDump();
  EXPECT_EQ(s->rowText(3), "telvaro: not received: absent.bin") << s->screenDump();
  EXPECT_FALSE(s->screenContains("SENT.BIN")) << s->screenDump();
}

}  // namespace
}  // namespace telvex::e2e
