// The key input of the terminal device: the keys' descriptor read a piece at a time (memory stays
// bounded whatever arrives), the decoder fed with it, one byte a key when the input is redirected,
// and the answers to cursor queries, which must not become keys, also when they come late.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "console/Device.h"
#include "platform/terminal/CursorReport.h"

namespace telvex {

class Clock;
class KeyDecoder;
class Terminfo;

class TerminalInput {
 public:
  // The most one read takes in.
  static constexpr std::size_t kPiece = 4096;

  // fd: the keys, decoded when fromTerminal, else one byte a key. utf8: keys in UTF-8.
  TerminalInput(Clock& clock, int fd, bool fromTerminal, bool utf8);
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // What the decoder and the reports are read with: the terminfo entry (its key table, paste
  // markers and report form; null: the defaults), whether pastes are marked (PS, PE), the suspend
  // key (0: none). Nothing is read from the entry before it is needed.
  void setSource(const Terminfo* ti, bool pastesMarked, char suspendKey);
  // Builds the decoder now, while nothing waits for it (else at the first byte).
  void prepare();

  bool fromTerminal() const { return fromTerminal_; }
  // The keys' descriptor reached its end or hung up.
  bool ended() const { return ended_; }

  // Reads one piece that is waiting and feeds it to the decoder, late reports taken out; false
  // when none was waiting.
  bool readAvailable();
  // The start of a late report that did not go on within `hold` seconds is typed input after all.
  void releaseReplyStart(double hold);
  // The decoder's next event (its own kinds, the suspend key included); at the end of the input
  // a pending sequence is resolved at once, and Ended comes once all is taken.
  KeyEvent next();
  // One byte a key from redirected input, when one has arrived.
  KeyEvent nextRedirected();
  // Whether keys are waiting: decoded and not taken, or unread on the descriptor.
  bool keysWaiting() const;
  // Whether decoded events wait to be taken.
  bool eventsWaiting() const;
  // When a wait for input has to return by itself: the decoder's deadline, or that of a held
  // report start (`hold` seconds after it came); nullopt: none.
  std::optional<double> wakeAt(double hold) const;
  // Drops what was typed so far, and what arrives meanwhile as far as a few pieces.
  void discard();
  // Input bytes and key events held, read but not yet taken.
  std::size_t held() const;

  // Reads one chunk of at most `most` bytes from fd that arrives within timeoutMs into bytes;
  // false when none did or the descriptor ended (for the keys' descriptor: input ended).
  bool readSome(int fd, std::string& bytes, int timeoutMs, std::size_t most = kPiece);

  // A cursor report read from fd within `timeout` seconds. amongKeys: fd is the keys' descriptor,
  // and what else comes meanwhile is keys; else other bytes are dropped. nullopt when none came:
  // then the answer is owed, and taken out of the keys whenever it comes.
  std::optional<CursorPosition> readReply(int fd, bool amongKeys, double timeout);
  // Whether a query went unanswered in time (the terminal is not asked again).
  bool queryUnanswered() const { return unanswered_; }
  // Answers still owed.
  int repliesOwed() const { return owed_; }
  // At the end: reads from fd and drops the answers still owed, until `bound` seconds after the
  // unanswered question, a byte at a time, so that what is typed after them stays for the shell.
  void awaitLateReplies(int fd, double bound);

 private:
  KeyDecoder& decoder();
  const CursorReport& report();
  // Feeds bytes to the decoder, late reports taken out.
  void feed(std::string bytes);
  // Takes out the reports owed; the start of one is held back while the rest may still come.
  void removeLateReplies(std::string& bytes);
  // Drops the bytes before the start of a report that may still grow; all when there is none.
  void dropBeforeUnfinishedReply(std::string& bytes);

  Clock& clock_;
  int fd_;
  bool fromTerminal_;
  bool utf8_;
  bool ended_ = false;
  const Terminfo* ti_ = nullptr;
  bool pastesMarked_ = false;
  char suspendKey_ = 0;
  std::unique_ptr<KeyDecoder> decoder_;
  std::optional<CursorReport> report_;  // built at the first query

  bool unanswered_ = false;  // a query went unanswered in time
  int owed_ = 0;             // answers still to come
  std::string replyStart_;   // the start of a late report, held back from the keys
  double replyStartSince_ = 0;
  double questionAt_ = 0;  // when the unanswered question was asked
};

}  // namespace telvex
