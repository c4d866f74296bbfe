#include "support/MemoryDevice.h"

namespace telvex {

void MemoryDevice::pushKey(std::string keyText) { pushEvent({KeyEvent::Kind::Key, std::move(keyText)}); }

void MemoryDevice::pushKeys(std::initializer_list<std::string> keyTexts) {
  for (const auto& key : keyTexts) pushKey(key);
}

void MemoryDevice::pushText(std::string_view characters) {
  for (char c : characters) pushKey(std::string(1, c));
}

void MemoryDevice::pushEvent(KeyEvent event) { events_.push_back(std::move(event)); }

void MemoryDevice::present(const Screen& screen) {
  lastPresented = screen;
  lastPresented.onBell = nullptr;
}

KeyEvent MemoryDevice::pollKey() {
  if (events_.empty()) return {};
  KeyEvent event = std::move(events_.front());
  events_.pop_front();
  return event;
}

void MemoryDevice::waitForInput() {
  if (events_.empty()) throw ScriptExhausted();
}

void MemoryDevice::discardTypeahead() {
  ++discards;
  events_.clear();
}

void MemoryDevice::suspend(const Screen& screen) {
  ++suspends;
  atSuspend = screen;
  atSuspend.onBell = nullptr;
}

std::optional<CursorPosition> MemoryDevice::resume() {
  ++resumes;
  return resumePosition;
}

}  // namespace telvex
