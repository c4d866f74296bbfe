// Real transfers: telvex with Telvaro Path set to the build's adapter directory runs telvaro,
// which runs lrzsz on the pseudo-terminal; the test plays the terminal emulator and relays the
// ZMODEM session to its own rz or sz.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"
#include "e2e/support/TerminalModes.h"
#include "e2e/support/ZmodemRelay.h"

namespace telvex::e2e {
namespace {

using namespace std::chrono_literals;

constexpr const char* kFilePrompt = "Please enter files to upload seperated by spaces";
constexpr Millis kTransferTime{40000};

// Bytes of every value, from a fixed seed.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(byte(generator));
  return out;
}

// A working directory whose TELVEX.DAT names dl/ and the build's adapter directory, with
// outbox/ for the test's sz and inbox/ for its rz, no adapter settings and no sound card (so
// the completion signal rings the terminal's bell).
class Station {
 public:
  Station() {
    for (const char* sub : {"dl", "outbox", "inbox", "config"}) std::filesystem::create_directory(dir.path(sub));
    dir.write("TELVEX.DAT", " 11 \r\n 0 \r\n" + dir.path("dl").string() + "/\r\n" + TELVEX_ADAPTER_DIR "/\r\n");
    dir.write("alsa.conf", "pcm.!default { type hw card 7 device 0 }\n");
  }

  PtyOptions options() const {
    PtyOptions o = telvexIn(dir);
    o.env["COMSPEC"] = std::nullopt;  // /bin/sh -c runs the command line
    o.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
    o.env["XDG_CONFIG_HOME"] = dir.path("config").string();
    return o;
  }

  TempDir dir;
};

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

// Runs the item with the test's `local` program (sz or rz in `localDir`) on the terminal's
// side, then checks the end: the completion signal, exit status 0, the terminal's modes as
// they were before telvex started.
void transfer(Station& st, const Route& route, const std::vector<std::string>& local, const char* localDir,
              std::unique_ptr<PtySession>& session) {
  session = std::make_unique<PtySession>(st.options());
  PtySession& s = *session;
  ASSERT_TRUE(s.waitFor([&] { return menuWithHighlight(s, 1); }, kWait)) << s.screenDump();
  s.send(route.text);
  for (VTermKey key : route.keys) s.sendKey(key);
  if (route.prompts) {
    ASSERT_TRUE(s.waitFor([&] { return s.rowText(5) == at(16, kFilePrompt) && s.cursorRow() == 7; }, kWait))
        << s.screenDump();
    s.send(route.typed + "\r");
  }
  // From the Enter on, the relay reads the terminal: the session opens within what comes next.
  ZmodemRelay relay(s, local, st.dir.path(localDir));
  ASSERT_TRUE(relay.run(kTransferTime)) << (relay.started() ? "transfer not finished" : "no ZMODEM session")
                                        << "\nlocal " << local[0] << ": " << relay.localStatus() << "\n"
                                        << relay.localErrors() << s.screenDump();
  EXPECT_EQ(relay.localStatus().code, 0) << relay.localErrors() << s.screenDump();

  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(s.bellCount(), 10);
  EXPECT_TRUE(hasFreshModes(s));
}

TEST(RealTransferE2E, UploadFileSendsTwoFilesOneWithABlankInItsName) {
  Station st;
  const std::string first = randomBytes(1 << 20, 1), second = randomBytes(1 << 20, 2);
  st.dir.write("a b.bin", first);
  st.dir.write("c.bin", second);
  std::unique_ptr<PtySession> s;
  ASSERT_NO_FATAL_FAILURE(transfer(st, {"U", {}, true, "a\\ b.bin c.bin"}, {"rz"}, "inbox", s));

  EXPECT_EQ(st.dir.read("inbox/a b.bin") == first, true) << "a b.bin differs";
  EXPECT_EQ(st.dir.read("inbox/c.bin") == second, true) << "c.bin differs";
  EXPECT_EQ(namesIn(st.dir.path("inbox")), (std::vector<std::string>{"a b.bin", "c.bin"}));
}

TEST(RealTransferE2E, DownloadFileReceivesByteForByteAndKeepsAnExistingFile) {
  Station st;
  const std::string fresh = randomBytes(1 << 20, 3);
  st.dir.write("outbox/new.bin", fresh);
  st.dir.write("outbox/kept.bin", "the sender's copy\n");
  st.dir.write("dl/kept.bin", "already here\n");
  std::unique_ptr<PtySession> s;
  // The sender even asks the receiver to overwrite (-y): the adapter keeps the file.
  ASSERT_NO_FATAL_FAILURE(transfer(st, {"D", {}, true, "anything"}, {"sz", "-y", "new.bin", "kept.bin"}, "outbox", s));

  EXPECT_EQ(st.dir.read("dl/new.bin") == fresh, true) << "new.bin differs";
  EXPECT_EQ(st.dir.read("dl/kept.bin"), "already here\n");
  EXPECT_EQ(namesIn(st.dir.path("dl")), (std::vector<std::string>{"kept.bin", "new.bin"}));
}

TEST(RealTransferE2E, DownloadFilesInTempFilReportsAListedFileThatDidNotCome) {
  Station st;
  const std::string sent = randomBytes(200000, 4);
  st.dir.write("outbox/sent.bin", sent);
  // Written as a DOS program would; telvex asks for temp.fil.
  st.dir.write("TEMP.FIL", "SENT.BIN\r\nabsent.bin\r\n");
  std::unique_ptr<PtySession> s;
  ASSERT_NO_FATAL_FAILURE(
      transfer(st, {"", {VTERM_KEY_DOWN, VTERM_KEY_ENTER}, false, ""}, {"sz", "sent.bin"}, "outbox", s));

  EXPECT_EQ(st.dir.read("dl/sent.bin") == sent, true) << "sent.bin differs";
  EXPECT_EQ(s->rowText(2), "telvaro: not received: absent.bin") << s->screenDump();
  EXPECT_FALSE(s->screenContains("SENT.BIN")) << s->screenDump();
}

}  // namespace
}  // namespace telvex::e2e
