// sz and rz as the adapter runs them keep what they wrote when they flush their terminal as they
// end: a stand-in that ends as lrzsz does, run alone and through telvaro from a directory whose
// path holds a blank, through a symbolic link, from a directory whose path holds a colon, while
// nothing reads the terminal until it has ended. Without a library that loads, one line says so.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "e2e/support/PtySession.h"
#include "support/TemporaryDirectory.h"

namespace telvex::e2e {
namespace {

const std::string kAdapterDir = TELVEX_ADAPTER_DIR;
const std::string kWritten = std::string(4096, '.') + "OO";

TEST(TerminalFlushE2E, TheAdaptersSzAndRzKeepTheirLastBytes) {
  TemporaryDirectory dir;
  // The adapter in its own directory, and copies: with a colon in the path, without the library,
  // with a file in its place that does not load.
  const std::filesystem::path adapter = dir.path("adapter dir"), colon = dir.path("adapter:dir");
  const std::filesystem::path bare = dir.path("bare"), broken = dir.path("broken");
  for (const auto& at : {adapter, colon, bare, broken}) {
    std::filesystem::create_directories(at);
    for (const char* file : {"telvaro", "telvaro-report"}) std::filesystem::copy_file(kAdapterDir + "/" + file, at / file);
  }
  for (const auto& at : {adapter, colon}) std::filesystem::copy_file(kAdapterDir + "/ttykeep.so", at / "ttykeep.so");
  dir.write("broken/ttykeep.so", "not a library\n");
  std::filesystem::create_directories(dir.path("links"));
  std::filesystem::create_symlink(adapter / "telvaro", dir.path("links") / "telvaro");
  std::filesystem::create_directories(dir.path("tmp"));
  std::filesystem::create_directories(dir.path("tools"));
  for (const char* tool : {"sz", "rz"}) std::filesystem::create_symlink(FLUSH_ON_EXIT, dir.path("tools") / tool);
  std::filesystem::create_directories(dir.path("dl"));
  dir.write("up.bin", "data");

  struct Case {
    const char* what;
    std::vector<std::string> argv;
    bool kept;
    std::string line = {};  // telvaro's line on the library
  };
  const std::string lost = ": web terminals may miss the closing bytes of a send";
  const Case cases[] = {
      {"alone, the flush throws the end away", {FLUSH_ON_EXIT}, false},
      {"telvaro sz", {(adapter / "telvaro").string(), "sz", "up.bin"}, true},
      {"telvaro rz", {(adapter / "telvaro").string(), "rz", dir / "dl"}, true},
      {"telvaro through a symbolic link", {(dir.path("links") / "telvaro").string(), "sz", "up.bin"}, true},
      {"from a directory with a colon", {(colon / "telvaro").string(), "rz", dir / "dl"}, true},
      {"without the library", {(bare / "telvaro").string(), "sz", "up.bin"}, false,
       "telvaro: no ttykeep.so beside telvaro in " + bare.string() + lost},
      {"with a library that does not load", {(broken / "telvaro").string(), "rz", dir / "dl"}, false,
       "telvaro: ttykeep.so in " + broken.string() + " cannot be loaded" + lost},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyOptions options;
    options.argv = c.argv;
    options.workingDirectory = dir.path();
    options.env = {{"PATH", dir / "tools" + ":/usr/bin:/bin"},
                   {"XDG_CONFIG_HOME", dir / "config"},
                   {"TMPDIR", dir / "tmp"},
                   {"TMUX", std::nullopt},
                   {"STY", std::nullopt}};
    PtySession s(options);
    // Nothing is read until the program has ended, as from a far side that lags behind.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (s.running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const ExitStatus status = s.waitForExit(Millis{5000});
    ASSERT_TRUE(status.exited) << status;
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(s.rawOutput().find(kWritten) != std::string::npos, c.kept) << s.rawOutput().size() << " bytes read";
    if (!c.kept) {
      EXPECT_EQ(s.rawOutput().find("OO"), std::string::npos);
    }
    if (c.line.empty()) {
      EXPECT_EQ(s.rawOutput().find("ttykeep"), std::string::npos) << s.rawOutput().substr(0, 300);
    } else {
      EXPECT_NE(s.rawOutput().find(c.line + "\r\n"), std::string::npos) << s.rawOutput().substr(0, 300);
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path("tmp")));
  }
}

}  // namespace
}  // namespace telvex::e2e
