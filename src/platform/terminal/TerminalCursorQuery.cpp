// The questions to the terminal where its cursor stands, and the answers that come too late.
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "console/Clock.h"
#include "platform/terminal/TerminalDevice.h"
#include "platform/terminal/Terminfo.h"
#include "rules/Rounding.h"

namespace telvex {

const CursorReport& TerminalDevice::cursorReport() {
  if (!reply_) reply_.emplace(ti_ ? ti_->raw("u6") : nullptr);
  return *reply_;
}

void TerminalDevice::removeLateReplies(std::string& bytes) {
  if (owed_.count == 0) return;
  const bool held = !owed_.start.empty();
  bytes.insert(0, owed_.start);
  owed_.start.clear();
  while (owed_.count > 0) {
    const auto reply = cursorReport().matchReply(bytes);
    if (!reply) break;
    bytes.erase(reply->start, reply->end - reply->start);
    --owed_.count;
  }
  if (owed_.count == 0) return;
  // Over a slow line a report can come in pieces: its start waits a while for the rest.
  const std::size_t start = cursorReport().unfinishedStart(bytes);
  if (start == std::string::npos) return;
  if (!held) owed_.startSince = clock_.now();
  owed_.start = bytes.substr(start);
  bytes.erase(start);
}

std::optional<CursorPosition> TerminalDevice::cursorPosition() {
  if (!renderer_ || !hasTerminal() || owed_.unanswered) return std::nullopt;
  std::string query = renderer_->capabilities().u7;
  if (query.empty()) return std::nullopt;
  // The answer comes on the terminal drawn on: among the keys when they are read from it, else
  // alone, read with echo and line editing off (standard input redirected).
  const bool amongKeys = inputIsConsole();
  if (!amongKeys && !modes_.quieten(term_)) return std::nullopt;
  flush(query);
  std::string other;
  const auto position = readReply(amongKeys ? in_ : term_, amongKeys, other);
  if (!position) {
    owed_.questionAt = clock_.now() - cursorReplyTimeout;
    owed_.unanswered = true;
    ++owed_.count;  // an answer that comes later must not become keys
  }
  if (amongKeys) {
    feedKeys(std::move(other));  // typed meanwhile
  } else if (position) {
    modes_.unquieten();
  }  // else the terminal stays quiet until the end, so that a late answer shows nowhere
  return position;
}

std::optional<CursorPosition> TerminalDevice::readReply(int fd, bool amongKeys, std::string& other) {
  std::string got;
  const double deadline = clock_.now() + cursorReplyTimeout;
  for (;;) {
    if (const auto reply = cursorReport().matchReply(got)) {
      other = got.substr(0, reply->start) + got.substr(reply->end);
      return reply->position;
    }
    if (got.size() >= kInputPiece) {
      if (amongKeys) break;  // a piece of keys is held: the answer behind them counts as late
      dropBeforeUnfinishedReply(got);
    }
    const double left = deadline - clock_.now();
    if (left <= 0 || !readSome(fd, got, static_cast<int>(roundUp(left * 1000.0)), kInputPiece - got.size())) break;
  }
  other = std::move(got);
  return std::nullopt;
}

void TerminalDevice::dropBeforeUnfinishedReply(std::string& bytes) {
  const std::size_t start = cursorReport().unfinishedStart(bytes);
  bytes.erase(0, start == std::string::npos ? bytes.size() : start);
}

void TerminalDevice::awaitLateReplies() {
  if (owed_.count == 0 || modes_.phase() == TerminalModes::Phase::Command) return;
  const int fd = inputIsConsole() ? in_ : term_;
  std::string got = std::move(owed_.start);
  owed_.start.clear();
  // A byte at a time, so that what is typed after the last answer stays for the shell.
  for (;;) {
    while (owed_.count > 0) {
      const auto reply = cursorReport().matchReply(got);
      if (!reply) break;
      got.erase(0, reply->end);  // what was typed before it goes with it: the program has ended
      --owed_.count;
    }
    dropBeforeUnfinishedReply(got);
    const double left = owed_.questionAt + lateReplyBound - clock_.now();
    if (owed_.count == 0 || left <= 0) return;
    pollfd pfd{fd, POLLIN, 0};
    const int ready = ::poll(&pfd, 1, static_cast<int>(roundUp(left * 1000.0)));
    if (ready < 0 && errno == EINTR) continue;
    char byte = 0;
    if (ready <= 0 || ::read(fd, &byte, 1) != 1) return;
    got += byte;
  }
}

}  // namespace telvex
