// A save cut short by a signal that ends the program: the old file stays, no temporary file is left.
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/PendingTemporary.h"
#include "platform/posix/PosixFileSystem.h"
#include "platform/terminal/TerminalSignals.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFormat.h"
#include "settings/WrappedFileSystem.h"
#include "support/ChildReaper.h"
#include "support/TemporaryDirectory.h"

namespace telvex {
namespace {

namespace fs = std::filesystem;

const std::string kOldFile = " 11 \r\n 0 \r\nc:\\\r\nc:\\pcplus\\\r\n";

// A new file whose sync tells the test and then waits for the end of the process.
class HeldAtSync : public testing::PassedThrough {
 public:
  HeldAtSync(std::unique_ptr<OutputFile> file, int notify) : PassedThrough(std::move(file)), notify_(notify) {}
  FileResult sync() override {
    const char b = 1;
    if (::write(notify_, &b, 1) == 1) {
      for (;;) ::pause();
    }
    return FileResult::Failed;
  }

 private:
  int notify_;  // a pipe that tells the test the step has come
};

// An existing file whose first write stops halfway, tells the test and waits a while before the rest.
class PausedInWrite : public testing::PassedThrough {
 public:
  PausedInWrite(std::unique_ptr<OutputFile> file, int notify) : PassedThrough(std::move(file)), notify_(notify) {}
  FileResult write(std::string_view bytes) override {
    const FileResult half = file_->write(bytes.substr(0, bytes.size() / 2));
    const char b = 1;
    if (half != FileResult::Ok || ::write(notify_, &b, 1) != 1) return FileResult::Failed;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the signal comes meanwhile
    return file_->write(bytes.substr(bytes.size() / 2));
  }

 private:
  int notify_;
};

// The file that the step opens held as Held does it.
template <typename Held, testing::DirectoryStep step>
std::unique_ptr<OutputFile> holdAt(testing::DirectoryStep opened, std::unique_ptr<OutputFile> file, int notify) {
  if (opened != step) return file;
  return std::make_unique<Held>(std::move(file), notify);
}

// Saves in a child on dir, its files held as Held at step, with the program's handlers for the ending
// signals in place; held is whether the save told the pipe within 10 s that it has come to its step.
template <typename Held, testing::DirectoryStep step>
void saveInChild(const fs::path& dir, const Settings& saved, testing::ChildReaper& reaper, bool& held) {
  int notify[2];
  ASSERT_EQ(::pipe(notify), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::close(notify[0]);
    ::alarm(20);
    ::prctl(PR_SET_DUMPABLE, 0);  // no core file from SIGQUIT
    terminal_signals::addCleanup(pending_temporary::removeFile);
    terminal_signals::install();
    PosixFileSystem real(dir.string());
    testing::WrappedFileSystem files(real);
    files.wrapOutput = [&](testing::DirectoryStep opened, std::unique_ptr<OutputFile> file) {
      return holdAt<Held, step>(opened, std::move(file), notify[1]);
    };
    try {
      saveSettings(saved, files);
    } catch (...) {
    }
    ::_exit(1);  // the save was not held
  }
  reaper.watch(child);
  ::close(notify[1]);
  pollfd ready{notify[0], POLLIN, 0};
  held = ::poll(&ready, 1, 10000) == 1 && (ready.revents & POLLIN) != 0;
  ::close(notify[0]);
}

TEST(InterruptedSave, AFatalSignalAtTheSyncLeavesTheOldFileAndNoTemporary) {
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    const testing::TemporaryDirectory temporary("telvex-interrupted");
    const fs::path& dir = temporary.path();
    temporary.write("TELVEX.DAT", kOldFile);
    Settings s;
    s.foreground = 3;
    testing::ChildReaper reaper;
    bool held = false;
    ASSERT_NO_FATAL_FAILURE((saveInChild<HeldAtSync, testing::DirectoryStep::CreateTemporary>(dir, s, reaper, held)));
    std::vector<std::string> during;
    if (held) {
      during = temporary.names();
      reaper.send(sig);
    } else {
      reaper.kill();
    }
    const testing::ExitStatus status = reaper.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    ASSERT_TRUE(held) << "the save never reached its sync";
    // The temporary file was there while the save was held, and the signal ended the process.
    ASSERT_EQ(during.size(), 2u);
    EXPECT_TRUE(during[0].starts_with(".TELVEX-")) << during[0];
    EXPECT_EQ(status.signal, sig) << status;
    EXPECT_EQ(temporary.names(), std::vector<std::string>{"TELVEX.DAT"});
    EXPECT_EQ(temporary.read("TELVEX.DAT"), kOldFile);
  }
}

// A file with a second name is rewritten in place: a signal in the middle waits until the new bytes
// and the cut are done, so the file never holds the new content with the old tail after it.
TEST(InterruptedSave, AFatalSignalDuringAnInPlaceRewriteWaitsForTheCut) {
  Settings saved;
  saved.foreground = 3;
  const std::string longOld = " 11 \r\n 0 \r\n" + std::string(300, 'o') + "\r\nc:\\pcplus\\\r\n";
  for (const int sig : {SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(strsignal(sig));
    const testing::TemporaryDirectory temporary("telvex-in-place");
    const fs::path& dir = temporary.path();
    temporary.write("TELVEX.DAT", longOld);
    fs::create_hard_link(dir / "TELVEX.DAT", dir / "alias.dat");
    testing::ChildReaper reaper;
    bool paused = false;
    ASSERT_NO_FATAL_FAILURE((saveInChild<PausedInWrite, testing::DirectoryStep::LockForWriting>(dir, saved, reaper, paused)));
    reaper.send(paused ? sig : SIGKILL);
    const testing::ExitStatus status = reaper.waitUntil(std::chrono::steady_clock::now() + std::chrono::seconds(10));
    ASSERT_TRUE(paused) << "the rewrite never reached its write";
    EXPECT_EQ(status.signal, sig) << status;
    EXPECT_EQ(temporary.read("alias.dat"), settingsText(saved));
  }
}

}  // namespace
}  // namespace telvex
