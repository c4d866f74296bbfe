/*
 * Turns the bytes of the keys' descriptor into key events and keeps late answers to cursor queries
 * out of them. A piece read by readSome goes through feed, which removes owed reports, into the
 * decoder, stamped with the clock's time, and next hands out the events. A query that times out in
 * readReply raises owed_, and from then on arriving bytes are searched for its answer until it is
 * found. The decoder and the report matcher are built once, on first need, so setSource has to
 * come before either.
 */
#include "platform/terminal/TerminalInput.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "console/Clock.h"
#include "keyboard/KeyDecoder.h"
#include "platform/terminal/Descriptors.h"
#include "platform/terminal/Terminfo.h"
#include "rules/Rounding.h"

namespace telvex {

TerminalInput::TerminalInput(Clock& clock, int fd, bool fromTerminal, bool utf8)
    : clock_(clock), fd_(fd), fromTerminal_(fromTerminal), utf8_(utf8) {}

TerminalInput::~TerminalInput() = default;

void TerminalInput::setSource(const Terminfo* ti, bool pastesMarked, char suspendKey) {
  ti_ = ti;
  // Without an entry there are no markers to read; decoder() relies on this when it calls ti->get.
  pastesMarked_ = pastesMarked && ti != nullptr;
  suspendKey_ = suspendKey;
}

void TerminalInput::prepare() {
  if (fromTerminal_) decoder();
}

KeyDecoder& TerminalInput::decoder() {
  if (!decoder_) {
    const Terminfo* ti = ti_;
    decoder_ = std::make_unique<KeyDecoder>(
        keyBindings([ti](const char* capname) -> const char* { return ti ? ti->raw(capname) : nullptr; }), utf8_);
    if (pastesMarked_) decoder_->setPasteMarkers(ti->get("PS"), ti->get("PE"));
    decoder_->setSuspendKey(suspendKey_);
  }
  return *decoder_;
}

const CursorReport& TerminalInput::report() {
  if (!report_) report_.emplace(ti_ ? ti_->raw("u6") : nullptr);
  return *report_;
}

bool TerminalInput::readSome(int fd, std::string& bytes, int timeoutMs, std::size_t most) {
  char buf[kPiece];
  most = std::min(most, sizeof buf);
  for (;;) {
    // Only the end of the keys' descriptor is remembered; once seen, that descriptor is not polled
    // again.
    if (fd == fd_ && ended_) return false;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, timeoutMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, buf, most);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {  // end of input, or the terminal hung up
      if (fd == fd_) ended_ = true;
      return false;
    }
    bytes.append(buf, static_cast<std::size_t>(n));
    return true;
  }
}

bool TerminalInput::readAvailable() {
  std::string bytes;
  if (!readSome(fd_, bytes, 0)) return false;
  feed(std::move(bytes));
  return true;
}

void TerminalInput::feed(std::string bytes) {
  removeLateReplies(bytes);
  if (!bytes.empty()) decoder().feed(bytes, clock_.now());
}

void TerminalInput::releaseReplyStart(double hold) {
  // Once the input has ended, no rest can come, so the held start is released without waiting out
  // the hold.
  if (replyStart_.empty() || (!ended_ && clock_.now() < replyStartSince_ + hold)) return;
  // Goes straight to the decoder: feed() would recognise the same start and hold it back again.
  // owed_ stays as it is, so a whole report arriving later is still removed.
  decoder().feed(replyStart_, clock_.now());
  replyStart_.clear();
}

KeyEvent TerminalInput::next() {
  if (!decoder_) return {ended_ ? KeyEvent::Kind::Ended : KeyEvent::Kind::None, {}};  // no byte yet
  // At the end of input a pending sequence cannot grow any more: its wait is over.
  KeyEvent event = decoder_->next(ended_ ? HUGE_VAL : clock_.now());
  // Ended is reported only when the decoder has neither an event nor a deadline left, so the last
  // keys typed are not lost.
  if (event.kind == KeyEvent::Kind::None && ended_ && !decoder_->deadline()) return {KeyEvent::Kind::Ended, {}};
  return event;
}

KeyEvent TerminalInput::nextRedirected() {
  const int byte = ended_ ? kInputEnded : readByte(fd_);
  if (byte == kNoInput) return {};
  if (byte == kInputEnded) {
    ended_ = true;
    return {KeyEvent::Kind::Ended, {}};
  }
  return {KeyEvent::Kind::Key, std::string(1, static_cast<char>(byte))};
}

bool TerminalInput::eventsWaiting() const { return decoder_ && decoder_->hasEvents(); }

bool TerminalInput::keysWaiting() const { return eventsWaiting() || (fromTerminal_ && inputWaiting(fd_)); }

std::optional<double> TerminalInput::wakeAt(double hold) const {
  std::optional<double> deadline;
  if (decoder_) deadline = decoder_->deadline();
  // With no decoder deadline, HUGE_VAL stands in for it and the held start alone sets the time.
  if (!replyStart_.empty()) deadline = std::min(deadline.value_or(HUGE_VAL), replyStartSince_ + hold);
  return deadline;
}

void TerminalInput::discard() {
  if (!fromTerminal_) return;  // redirected input is data, not type-ahead
  if (owed_ > 0) readAvailable();  // a late report among them is one owed no more
  tcflush(fd_, TCIFLUSH);
  // What arrived since goes too, as far as a few pieces: a flood that goes on is not waited out.
  constexpr int kPieces = 16;
  for (int i = 0; i < kPieces && readAvailable(); ++i) {
    // Cleared after each piece, so a flood does not pile up in the decoder.
    if (decoder_) decoder_->clear();
  }
  if (decoder_) decoder_->clear();
}

std::size_t TerminalInput::held() const { return (decoder_ ? decoder_->held() : 0) + replyStart_.size(); }

// ---- cursor reports ----

void TerminalInput::removeLateReplies(std::string& bytes) {
  if (owed_ == 0) return;
  const bool held = !replyStart_.empty();
  // The held start goes in front of the new bytes, so a report cut in two is matched as one.
  bytes.insert(0, replyStart_);
  replyStart_.clear();
  // With one answer owed, a key, a report and another key leave just the two keys, in order, and
  // owed_ at 0.
  while (owed_ > 0) {
    const auto reply = report().matchReply(bytes);
    if (!reply) break;
    bytes.erase(reply->start, reply->end - reply->start);
    --owed_;
  }
  if (owed_ == 0) return;
  // Over a slow line a report can come in pieces: its start waits a while for the rest.
  const std::size_t start = report().unfinishedStart(bytes);
  if (start == std::string::npos) return;
  // A start that was already held keeps its first time; renewing it with each piece would let a
  // slow trickle extend the hold without end.
  if (!held) replyStartSince_ = clock_.now();
  replyStart_ = bytes.substr(start);
  bytes.erase(start);
}

std::optional<CursorPosition> TerminalInput::readReply(int fd, bool amongKeys, double timeout) {
  std::string got;
  const double asked = clock_.now();
  std::optional<CursorPosition> position;
  for (;;) {
    if (const auto reply = report().matchReply(got)) {
      position = reply->position;
      got.erase(reply->start, reply->end - reply->start);
      break;
    }
    // At the limit there is no room for another read: a read of 0 bytes returns 0, which readSome
    // would take for the end of input.
    if (got.size() >= kPiece) {
      if (amongKeys) break;  // a piece of keys is held: the answer behind them counts as late
      dropBeforeUnfinishedReply(got);
    }
    // Measured from the moment of asking, so other bytes coming in do not lengthen the wait: with
    // a timeout of 0.2, 0.15 seconds after asking leave 0.05.
    const double left = asked + timeout - clock_.now();
    if (left <= 0 || !readSome(fd, got, static_cast<int>(roundUp(left * 1000.0)), kPiece - got.size())) break;
  }
  if (!position) {
    questionAt_ = asked;
    unanswered_ = true;
    ++owed_;  // an answer that comes later must not become keys
  }
  // Fed only after owed_ is raised: if got ends in the first part of the answer, feed holds that
  // part back instead of making keys of it.
  if (amongKeys) feed(std::move(got));  // typed meanwhile
  return position;
}

void TerminalInput::dropBeforeUnfinishedReply(std::string& bytes) {
  const std::size_t start = report().unfinishedStart(bytes);
  bytes.erase(0, start == std::string::npos ? bytes.size() : start);
}

void TerminalInput::awaitLateReplies(int fd, double bound) {
  if (owed_ == 0) return;
  // The part of an answer already held back is no longer on the descriptor, so the search starts
  // with it.
  std::string got = std::move(replyStart_);
  replyStart_.clear();
  for (;;) {
    while (owed_ > 0) {
      const auto reply = report().matchReply(got);
      if (!reply) break;
      got.erase(0, reply->end);  // what was typed before it goes with it: the program has ended
      --owed_;
    }
    dropBeforeUnfinishedReply(got);
    const double left = questionAt_ + bound - clock_.now();
    // Counted from the latest unanswered question, not from this call: if more than `bound`
    // seconds have passed since then, nothing is read.
    if (owed_ == 0 || left <= 0) return;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(roundUp(left * 1000.0)));
    if (ready < 0 && errno == EINTR) continue;
    char byte = 0;
    if (ready <= 0 || ::read(fd, &byte, 1) != 1) return;
    got += byte;
  }
}

}  // namespace telvex
