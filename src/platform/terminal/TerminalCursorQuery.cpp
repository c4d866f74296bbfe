// The question to the terminal where its cursor stands.
#include "platform/terminal/TerminalDevice.h"

namespace telvex {

std::optional<CursorPosition> TerminalDevice::cursorPosition() {
  if (!renderer_ || !hasTerminal() || input_.queryUnanswered()) return std::nullopt;
  std::string query = renderer_->capabilities().u7;
  if (query.empty()) return std::nullopt;
  // The answer comes on the terminal drawn on: among the keys when they are read from it, else
  // alone, read with echo and line editing off (standard input redirected).
  const bool amongKeys = inputIsConsole();
  if (!amongKeys && !modes_.quieten(term_)) return std::nullopt;
  flush(query);
  const auto position = input_.readReply(amongKeys ? in_ : term_, amongKeys, cursorReplyTimeout);
  // Without an answer the terminal stays quiet until the end, so that a late one shows nowhere.
  if (position) modes_.unquieten();
  return position;
}

void TerminalDevice::awaitLateReplies() {
  if (modes_.phase() == TerminalModes::Phase::Command) return;
  input_.awaitLateReplies(inputIsConsole() ? in_ : term_, lateReplyBound);
}

}  // namespace telvex
