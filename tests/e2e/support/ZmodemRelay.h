// The terminal emulator's side of a ZMODEM transfer, for a program on a PtySession: the
// program's output goes to the screen until a ZMODEM session starts in it; from there a local
// sz or rz runs and the bytes pass between it and the pty until it ends. The program's output
// after its closing ZFIN header (and the sender's "OO") goes to the screen again.
//
// A whole-stream peer (zmodem.js as a web terminal runs it) starts at once and takes all of the
// program's output until the terminal closes, and says itself what the screen shows: what it
// writes to its file descriptor 3.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "e2e/support/PtySession.h"

namespace telvex::e2e {

class ZmodemRelay {
 public:
  enum class Peer { Session, WholeStream };
  // argv is the local program (looked up in PATH), started in workingDirectory once the
  // program on the pty opens a ZMODEM session (a whole-stream peer: at the first run()).
  ZmodemRelay(PtySession& session, std::vector<std::string> argv, std::filesystem::path workingDirectory,
              Peer peer = Peer::Session);
  ~ZmodemRelay();  // kills the local program if it is still running
  ZmodemRelay(const ZmodemRelay&) = delete;
  ZmodemRelay& operator=(const ZmodemRelay&) = delete;

  // Relays until the local program has ended and all it wrote has reached the pty: true. False
  // when the deadline passes first (the local program is killed then), or when the program on
  // the pty ends or its terminal closes before any session started. Output after the local
  // program has ended is left to the session.
  bool run(Millis timeout);

  // Plays the emulator's user cancelling once `bytes` have passed between the two sides after a
  // session opened (0: as it opens): the local program is killed (zmodem.js gets the end of its
  // input first and a second to show what it has), `sent` (the cancel and what follows it) goes to the program, and the program's output is dropped (kept in dropped())
  // until it writes "telvaro: " again; from there (a CR before it included) the screen shows it.
  void cancelAfter(std::size_t bytes, std::string sent);
  bool cancelled() const { return cancelled_; }
  // The program's output after the cancel that the screen did not show.
  const std::string& dropped() const { return dropped_; }

  bool started() const { return child_.started(); }
  // The program's closing ZFIN header was followed at once by "OO" (a sending program's end).
  bool overAndOut() const { return overAndOut_; }
  // When the program's closing ZFIN header was seen (the end of its data), if it was.
  std::optional<std::chrono::steady_clock::time_point> finSeen() const { return finSeen_; }
  ExitStatus localStatus() const { return child_.status(); }
  // What the local program wrote to its standard error, for failure messages.
  const std::string& localErrors() const { return errors_; }

 private:
  void scan(std::string_view bytes);     // output before the session
  void forward(std::string_view bytes);  // output during the session
  void start(std::string_view first);
  // Counts the bytes that passed; at the count asked for, cancels.
  void passed(std::string_view bytes);
  // After a cancel: the program's output dropped until its next "telvaro: ".
  void dropUntilTelvaro(std::string_view bytes);

  PtySession& session_;
  std::vector<std::string> argv_;
  std::filesystem::path workingDirectory_;
  Peer peer_;
  bool overAndOut_ = false;
  std::optional<std::chrono::steady_clock::time_point> finSeen_;
  enum class Phase { Data, Fin, OverAndOut, Over };
  Phase phase_ = Phase::Data;
  std::size_t finLeft_ = 0;   // bytes of the ZFIN header still to pass
  std::string held_;          // output that may be the beginning of a header or of "OO"
  std::string window_;        // the last bytes passed on during the session
  bool endOfInput_ = false;   // the local program is to get the end of its input
  std::string afterSession_;  // output after the session, for the screen
  std::string toLocal_;       // pty output not yet written to the local program
  std::string toMaster_;      // local program output not yet written to the pty
  testing::ChildReaper child_;
  int in_ = -1;      // the local program's standard input (write end)
  int unread_ = -1;  // and its read end
  int out_ = -1;     // its standard output (read end)
  int err_ = -1;     // its standard error (read end)
  int screen_ = -1;  // a whole-stream peer's file descriptor 3 (read end)
  std::string errors_;
  std::optional<std::size_t> cancelAt_;
  std::string cancelSent_;
  std::size_t passed_ = 0;
  bool sessionSeen_ = false;  // a session's first header has passed
  std::string headerWindow_;  // the last bytes looked at for it
  bool cancelled_ = false;
  std::optional<std::chrono::steady_clock::time_point> stopAt_;  // of the local program, after a cancel
  bool resumed_ = false;  // the screen shows the program's output again
  std::string dropped_;
};

}  // namespace telvex::e2e
