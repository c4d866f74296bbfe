// The README's run command end to end: scripts/run.sh, on the test's own build, starts telvex in the
// directory it was run from with the settings it makes, and a real transfer goes each way with
// lrzsz or zmodem.js as the terminal emulator's side. The user's own settings stay untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"
#include "e2e/support/TerminalModes.h"
#include "e2e/support/ZmodemRelay.h"

namespace telvex::e2e {
namespace {

namespace fs = std::filesystem;

constexpr const char* kFilePrompt = "Please enter files to upload seperated by spaces";
constexpr Millis kTransferTime{40000};
// The script checks the packages and the build before it starts telvex.
constexpr Millis kStartTime{30000};

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(byte(generator));
  return out;
}

std::vector<std::string> namesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A user with a fresh home, nothing configured, in a working directory of theirs; the emulator's
// own directory beside it.
class FreshUser {
 public:
  FreshUser() {
    for (const char* sub : {"home", "work", "emulator"}) fs::create_directory(dir.path(sub));
    dir.write("alsa.conf", "pcm.!default { type hw card 7 device 0 }\n");  // no sound card: the bell rings
  }

  PtyOptions options() const {
    PtyOptions o;
    o.argv = {"bash", TELVEX_SOURCE_DIR "/scripts/run.sh"};
    o.workingDirectory = dir.path("work");
    o.env["TELVEX_BUILD_DIR"] = TELVEX_BUILD_DIR;
    o.env["HOME"] = dir.path("home").string();
    o.env["XDG_CONFIG_HOME"] = std::nullopt;
    o.env["COMSPEC"] = std::nullopt;
    o.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
    o.env["TMUX"] = std::nullopt;
    o.env["STY"] = std::nullopt;
    return o;
  }

  TemporaryDirectory dir;
};

enum class Peer { Lrzsz, ZmodemJs };

std::vector<std::string> receiver(Peer peer) {
  if (peer == Peer::Lrzsz) return {"rz"};
  return {"env", "NODE_PATH=" ZMODEMJS_MODULES, NODE_BINARY, ZMODEM_PEER, "receive", "."};
}
std::vector<std::string> sender(Peer peer, const std::string& file) {
  if (peer == Peer::Lrzsz) return {"sz", file};
  return {"env", "NODE_PATH=" ZMODEMJS_MODULES, NODE_BINARY, ZMODEM_PEER, "send", file};
}
ZmodemRelay::Peer relayKind(Peer peer) {
  return peer == Peer::Lrzsz ? ZmodemRelay::Peer::Session : ZmodemRelay::Peer::WholeStream;
}

// Starts the script, checks the line before the menu, chooses item (U or D), types at its prompt
// and relays the transfer with the emulator's program; then the end of telvex.
void transfer(const FreshUser& user, const std::string& item, const std::string& typed,
              const std::vector<std::string>& emulator, ZmodemRelay::Peer kind) {
  PtySession s(user.options());
  ASSERT_TRUE(s.waitFor([&] { return menuWithHighlight(s, 1); }, kStartTime)) << s.rawOutput() << s.screenDump();
  const std::string line =
      "scripts/run.sh: Download File receives into the current directory, " + user.dir.path("work").string() + "/";
  const std::string& raw = s.rawOutput();
  const std::size_t named = raw.find(line + "\r\n");
  EXPECT_NE(named, std::string::npos) << raw;
  EXPECT_LT(named, raw.find('\x1b')) << "the line comes before telvex draws";

  s.send(item);
  ASSERT_TRUE(s.waitFor([&] { return s.rowText(5) == at(16, kFilePrompt) && s.cursorRow() == 7; }, kWait))
      << s.screenDump();
  s.send(typed + "\r");
  ZmodemRelay relay(s, emulator, user.dir.path("emulator"), kind);
  ASSERT_TRUE(relay.run(kTransferTime)) << (relay.started() ? "transfer not finished" : "no ZMODEM session")
                                        << "\n" << relay.localErrors() << s.screenDump();
  EXPECT_EQ(relay.localStatus().code, 0) << relay.localErrors() << s.screenDump();
  const ExitStatus status = s.waitForExit(kWait);
  ASSERT_TRUE(status.exited) << status << "\n" << s.screenDump();
  EXPECT_EQ(status.code, 0);
  EXPECT_EQ(s.bellCount(), 10);
  EXPECT_TRUE(hasFreshModes(s));
}

class RunScriptE2E : public ::testing::TestWithParam<Peer> {};

TEST_P(RunScriptE2E, SendsAFileNamedRelativeToTheCallersDirectoryAndReceivesIntoIt) {
  FreshUser user;
  const bool rootHadSettings = fs::exists(TELVEX_SOURCE_DIR "/TELVEX.DAT");
  const std::string up = randomBytes(300000, 21), down = randomBytes(200000, 22);
  user.dir.write("work/up.bin", up);
  user.dir.write("emulator/down.bin", down);

  ASSERT_NO_FATAL_FAILURE(transfer(user, "U", "up.bin", receiver(GetParam()), relayKind(GetParam())));
  EXPECT_EQ(user.dir.read("emulator/up.bin") == up, true) << "up.bin differs";

  ASSERT_NO_FATAL_FAILURE(transfer(user, "D", "", sender(GetParam(), "down.bin"), relayKind(GetParam())));
  EXPECT_EQ(user.dir.read("work/down.bin") == down, true) << "down.bin differs";

  // Nothing of the user's changed: no settings in the home or the working directory, none left in
  // the repository.
  EXPECT_EQ(namesIn(user.dir.path("home")), std::vector<std::string>{});
  EXPECT_EQ(namesIn(user.dir.path("work")), (std::vector<std::string>{"down.bin", "up.bin"}));
  EXPECT_EQ(fs::exists(TELVEX_SOURCE_DIR "/TELVEX.DAT"), rootHadSettings);
}

INSTANTIATE_TEST_SUITE_P(Peers, RunScriptE2E, ::testing::Values(Peer::Lrzsz, Peer::ZmodemJs),
                         [](const ::testing::TestParamInfo<Peer>& info) {
                           return info.param == Peer::Lrzsz ? "lrzsz" : "zmodemjs";
                         });

// The program started by itself, in a directory without settings and with nothing configured, still
// begins with the built-in defaults after the script has run: its settings were for its own start.
TEST(RunScriptE2E_Alone, TheBuiltProgramStillStartsWithTheDefaults) {
  FreshUser user;
  {
    PtySession s(user.options());
    ASSERT_TRUE(s.waitFor([&] { return menuWithHighlight(s, 1); }, kStartTime)) << s.rawOutput();
    s.send("E");
    EXPECT_EQ(s.waitForExit(kWait).code, 0);
  }
  PtyOptions o = telvexIn(user.dir);
  o.workingDirectory = user.dir.path("work");
  o.env["HOME"] = user.dir.path("home").string();
  o.env["XDG_CONFIG_HOME"] = std::nullopt;
  PtySession s(std::move(o));
  ASSERT_TRUE(waitForHighlight(s, 1)) << s.screenDump();
  s.send("S");
  ASSERT_TRUE(s.waitForText("Save Setup", kWait)) << s.screenDump();
  s.send("D");
  ASSERT_TRUE(s.waitForRowText(5, "Current Download path : c:\\", kWait)) << s.screenDump();
}

}  // namespace
}  // namespace telvex::e2e
