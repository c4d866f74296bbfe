// End-to-end test harness: runs a program on a pseudo-terminal and reads what it draws through
// libvterm, so tests can look at cells, colours and the cursor as a terminal would show them.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/support/VirtualTerminal.h"
#include "support/ChildReaper.h"
#include "support/TemporaryDirectory.h"

namespace telvex::e2e {

using Millis = std::chrono::milliseconds;

// Deadline of every wait unless the test gives its own.
inline constexpr Millis kDefaultTimeout{10000};

struct PtyOptions {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH when it has no slash
  // Changes to the inherited environment: a value sets the entry, nullopt removes it.
  // Applied after the defaults TERM=xterm-256color and LANG=C.UTF-8 (LC_ALL, LINES and
  // COLUMNS are removed by default so the terminal size and locale come from the pty) and
  // XDG_CONFIG_HOME naming a directory that does not exist.
  std::map<std::string, std::optional<std::string>> env;
  std::filesystem::path workingDirectory;  // empty: the test's own
  int rows = 25;
  int cols = 80;
  // When set, standard input is a pipe that delivers these bytes and then ends.
  std::optional<std::string> stdinBytes;
  // When true, standard output goes to a pipe read into capturedStdout() instead of the pty.
  bool captureStdout = false;
  // When set, the terminal answers a cursor position query only after this long, as over a
  // slow link; the other answers and the keys go at once.
  std::optional<Millis> cursorReportDelay;
};

using testing::ExitStatus;
using testing::TemporaryDirectory;

class PtySession {
 public:
  // Starts the program; throws std::runtime_error when it cannot be started (fork or exec).
  explicit PtySession(PtyOptions options);
  ~PtySession();  // kills the program (and its process group) if it is still running
  PtySession(const PtySession&) = delete;
  PtySession& operator=(const PtySession&) = delete;

  pid_t pid() const { return child_.pid(); }
  int rows() const { return term_.rows(); }
  int cols() const { return term_.cols(); }

  // Input to the program's terminal.
  void send(std::string_view bytes);
  // A key as the terminal would encode it in its current modes (cursor-key mode etc.).
  void sendKey(VTermKey key, VTermModifier mod = VTERM_MOD_NONE);
  void sendChar(uint32_t codepoint, VTermModifier mod = VTERM_MOD_NONE);

  // Reads output for at most `timeout`; returns true if any output arrived.
  bool pump(Millis timeout);
  // Pumps until pred() holds (true) or the deadline passes (false). Returns early with the
  // predicate's value once the program has ended and all its output has been read.
  bool waitFor(const std::function<bool()>& pred, Millis timeout = kDefaultTimeout);
  bool waitForText(std::string_view needle, Millis timeout = kDefaultTimeout);  // anywhere on screen
  bool waitForRowText(int row, std::string_view needle, Millis timeout = kDefaultTimeout);
  // Pumps until no output has come for `quiet`; false if output still flows at the deadline.
  bool settle(Millis quiet = Millis{200}, Millis timeout = kDefaultTimeout);
  // Waits for the program to end and reads the rest of its output. At the deadline the
  // program's process group is killed with SIGKILL and timedOut is set.
  ExitStatus waitForExit(Millis timeout = kDefaultTimeout);
  bool running();  // false once the program has been reaped

  // Screen as the terminal shows it now. Rows and columns are 1-based.
  std::string rowText(int row, bool trimTrailing = true) const;
  std::string screenText() const;  // all rows, trimmed, joined with '\n'
  std::string screenDump() const;  // numbered rows and the cursor, for failure messages
  bool screenContains(std::string_view needle) const;
  Cell cell(int row, int col) const;
  int cursorRow() const;
  int cursorCol() const;
  bool cursorVisible() const { return term_.cursorVisible(); }
  bool altScreenSeen() const { return term_.altScreenSeen(); }  // ever switched to the alternate screen
  bool altScreenActive() const { return term_.altScreenActive(); }
  int bellCount() const { return term_.bellCount(); }

  // Every byte the program wrote to the terminal, in order.
  const std::string& rawOutput() const { return raw_; }
  // What the program wrote to standard output when captureStdout was set.
  const std::string& capturedStdout() const { return captured_; }

  // The terminal modes of the program's side of the pty (valid also after the program ended).
  std::optional<termios> terminalModes() const;

  // For a relay that reads and writes the terminal itself for a while: the pty's master side
  // (non-blocking), and the bytes it read there that the terminal is to show.
  int masterFd() const { return master_; }
  void showOutput(std::string_view bytes);

  // New window size: the terminal model follows and the program gets SIGWINCH.
  void resize(int rows, int cols);

 private:
  void flushToMaster();
  void flushToStdin();
  void readMaster();
  void readCaptured();
  bool drained() const;
  // The terminal's answer to the program: a cursor report waits for its delay.
  void reply(std::string_view bytes);
  // Moves the delayed answers that are due to the master's queue; the time to the next one.
  std::optional<Millis> releaseDueReplies();

  testing::ChildReaper child_;
  int master_ = -1;
  bool masterClosed_ = false;
  int stdinPipe_ = -1;   // write end
  int stdoutPipe_ = -1;  // read end
  std::string toMaster_;
  std::optional<Millis> reportDelay_;
  std::vector<std::pair<std::chrono::steady_clock::time_point, std::string>> delayedReplies_;
  std::string toStdin_;
  VirtualTerminal term_;
  std::string raw_;
  std::string captured_;
};

}  // namespace telvex::e2e
