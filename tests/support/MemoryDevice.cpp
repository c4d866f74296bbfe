/*
 * Scripted keys sit in one queue, and a flag on each tells whether it has been typed yet. pollKey
 * gives out the front event only once it is typed, so a pushed key needs waitForInput first, while
 * a queued one can be polled at once. Screen calls are only counted and copied for the test to
 * look at.
 */
#include "support/MemoryDevice.h"

namespace telvex {

void MemoryDevice::pushKey(std::string keyText) { pushEvent({KeyEvent::Kind::Key, std::move(keyText)}); }

void MemoryDevice::pushKeys(std::initializer_list<std::string> keyTexts) {
  for (const auto& key : keyTexts) pushKey(key);
}

void MemoryDevice::pushText(std::string_view characters) {
  for (char c : characters) pushKey(std::string(1, c));
}

void MemoryDevice::pushEvent(KeyEvent event) { events_.push_back({std::move(event), false}); }

void MemoryDevice::queueKey(std::string keyText) {
  events_.push_back({{KeyEvent::Kind::Key, std::move(keyText)}, true});
}

void MemoryDevice::present(const Screen& screen) {
  ++presents;
  lastPresented = screen;
  lastPresented.onBell = nullptr;
}

KeyEvent MemoryDevice::pollKey() {
  // A queued key behind an untyped pushed one stays hidden until that one is taken.
  if (events_.empty() || !events_.front().waiting) return {};
  KeyEvent event = std::move(events_.front().event);
  events_.pop_front();
  return event;
}

void MemoryDevice::waitForInput() {
  if (events_.empty()) throw ScriptExhausted();
  events_.front().waiting = true;  // the next key is typed
}

void MemoryDevice::discardTypeahead() {
  ++discards;
  events_.clear();
}

void MemoryDevice::handOver(const Screen& screen) {
  ++suspends;
  atSuspend = screen;
  atSuspend.onBell = nullptr;
}

}  // namespace telvex
