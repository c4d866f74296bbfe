// What the real-transfer tests share: a working directory for telvex with the build's adapter,
// the terminal emulator's ZMODEM (lrzsz or zmodem.js) as the far side, and test data.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"
#include "e2e/support/TelvexScreen.h"
#include "e2e/support/ZmodemRelay.h"

namespace telvex::e2e {

// Bytes of every value, from a fixed seed.
inline std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> byte(0, 255);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(byte(generator));
  return out;
}

// A working directory whose TELVEX.DAT names dl/ and the build's adapter directory, with
// outbox/ for the test's sz and inbox/ for its rz, no adapter settings, a temporary directory
// tmp/ of its own and no sound card (so the completion signal rings the terminal's bell).
class Station {
 public:
  Station() {
    for (const char* sub : {"dl", "outbox", "inbox", "config", "tmp"}) {
      std::filesystem::create_directory(dir.path(sub));
    }
    dir.write("TELVEX.DAT", " 11 \r\n 0 \r\n" + dir.path("dl").string() + "/\r\n" + TELVEX_ADAPTER_DIR "/\r\n");
    dir.write("alsa.conf", "pcm.!default { type hw card 7 device 0 }\n");
  }

  PtyOptions options() const {
    PtyOptions o = telvexIn(dir);
    o.env["COMSPEC"] = std::nullopt;  // /bin/sh -c runs the command line
    o.env["ALSA_CONFIG_PATH"] = dir.path("alsa.conf").string();
    o.env["XDG_CONFIG_HOME"] = dir.path("config").string();
    o.env["TMPDIR"] = dir.path("tmp").string();
    o.env["TMUX"] = std::nullopt;
    o.env["STY"] = std::nullopt;
    for (const auto& [name, value] : env) o.env[name] = value;
    return o;
  }

  // More entries for telvex's environment.
  std::map<std::string, std::optional<std::string>> env;

  // What is left in tmp/.
  std::vector<std::string> temporaries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path("tmp"))) {
      names.push_back(entry.path().filename());
    }
    return names;
  }

  TemporaryDirectory dir;
};

// The terminal emulator's ZMODEM.
enum class Peer { Lrzsz, ZmodemJs };

inline std::string peerName(const ::testing::TestParamInfo<Peer>& info) {
  return info.param == Peer::Lrzsz ? "lrzsz" : "zmodemjs";
}

struct Local {
  std::vector<std::string> argv;
  ZmodemRelay::Peer relay;
};

// The emulator receiving into its working directory.
inline Local receiver(Peer peer) {
  if (peer == Peer::Lrzsz) return {{"rz"}, ZmodemRelay::Peer::Session};
  return {{"env", "NODE_PATH=" ZMODEMJS_MODULES, NODE_BINARY, ZMODEM_PEER, "receive", "."},
          ZmodemRelay::Peer::WholeStream};
}

// The emulator sending files of its working directory.
inline Local sender(Peer peer, std::vector<std::string> files) {
  Local local{{"sz"}, ZmodemRelay::Peer::Session};
  if (peer == Peer::ZmodemJs) {
    local = {{"env", "NODE_PATH=" ZMODEMJS_MODULES, NODE_BINARY, ZMODEM_PEER, "send"}, ZmodemRelay::Peer::WholeStream};
  }
  local.argv.insert(local.argv.end(), files.begin(), files.end());
  return local;
}

}  // namespace telvex::e2e
