// sz and rz as the adapter runs them keep what they wrote when they flush their terminal as they
// end: a stand-in that ends as lrzsz does, run alone and through telvaro from a directory whose
// path holds a blank, while nothing reads the terminal until it has ended.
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
  const std::filesystem::path adapter = dir.path("adapter dir");
  std::filesystem::create_directories(adapter);
  for (const char* file : {"telvaro", "ttykeep.so"}) std::filesystem::copy_file(kAdapterDir + "/" + file, adapter / file);
  std::filesystem::create_directories(dir.path("tools"));
  for (const char* tool : {"sz", "rz"}) std::filesystem::create_symlink(FLUSH_ON_EXIT, dir.path("tools") / tool);
  std::filesystem::create_directories(dir.path("dl"));
  dir.write("up.bin", "data");

  struct Case {
    const char* what;
    std::vector<std::string> argv;
    bool kept;
  };
  const Case cases[] = {
      {"alone, the flush throws the end away", {FLUSH_ON_EXIT}, false},
      {"telvaro sz", {(adapter / "telvaro").string(), "sz", "up.bin"}, true},
      {"telvaro rz", {(adapter / "telvaro").string(), "rz", dir / "dl"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PtyOptions options;
    options.argv = c.argv;
    options.workingDirectory = dir.path();
    options.env = {{"PATH", dir / "tools" + ":/usr/bin:/bin"},
                   {"XDG_CONFIG_HOME", dir / "config"},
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
  }
}

}  // namespace
}  // namespace telvex::e2e
