// Turns the bytes a terminal sends for key presses into PC key texts: one character for an
// ordinary key, code 0 and the IBM PC extended code for an extended key. Pure: bytes and
// times go in, events come out; no terminal, clock or I/O of its own.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/Device.h"

namespace telvex {

// One terminal input sequence and the key text it gives ("" = a key with no key text: dropped).
struct KeyBinding {
  std::string sequence;
  std::string keyText;
};

// The escape sequences of the extended keys: the common forms of xterm, the VT220 family,
// rxvt and the Linux console (both cursor-key modes, the Home/End variants, the xterm
// modifier forms CSI 1;<m>X and CSI <n>;<m>~ for m = 2 to 8, the application keypad),
// then the terminal's own key capabilities looked up through `capability` (nullptr or ""
// when the terminal lacks one). The terminal's capabilities replace a common form bound to
// the same sequence, except kf13 and above and the keypad corners (ka1 ...), which only
// fill sequences not bound yet.
// Capabilities that do not start with Esc are ignored. Each sequence appears once, and the
// list is sorted by sequence.
std::vector<KeyBinding> keyBindings(const std::function<const char*(const char* capname)>& capability);

class KeyDecoder {
 public:
  static constexpr double kEscTimeout = 0.05;  // seconds a lone Esc waits for more bytes

  // `bindings`: the known sequences; for a sequence listed twice the later entry counts. A list
  // that is sorted already (as keyBindings gives it) is taken as it is.
  // `utf8`: input bytes 128 and above are UTF-8, mapped to PC bytes. Otherwise only ASCII has
  // PC codes. A character without one (a UTF-8 sequence, or a byte that starts none) gives one
  // Kind::Unmappable event.
  KeyDecoder(std::vector<KeyBinding> bindings, bool utf8);

  void feed(std::string_view bytes, double now);  // now: monotonic seconds
  // The next complete event: Kind::Key (text), Kind::Dropped or Kind::Unmappable; Kind::None
  // if none yet.
  // Pending bytes whose deadline has passed (now >= deadline()) are resolved first.
  KeyEvent next(double now);
  // When a pending partial sequence times out, if any.
  std::optional<double> deadline() const;
  // Whether complete events are queued, so that next() gives one without more input.
  bool hasEvents() const { return !queue_.empty(); }
  // Forget pending bytes and queued events (discard type-ahead).
  void clear();

 private:
  // Takes one event from the front of pending_ into queue_. Returns false (taking
  // nothing) when the front is an incomplete sequence and `force` is not set.
  bool takeOne(bool force);
  void drain(bool force);
  void emit(std::size_t length, std::string keyText);
  void emitDropped(std::size_t length);
  void emitUnmappable(std::size_t length);

  bool takeEscape(bool force);
  bool takeCsi(bool force);
  bool takeSs3(bool force);
  bool takeString(std::size_t start, bool force);
  bool takeUtf8(bool force);

  // The binding of exactly `sequence`, or nullptr.
  const KeyBinding* find(std::string_view sequence) const;

  std::vector<KeyBinding> bindings_;  // sorted by sequence, each once
  std::size_t longestBinding_ = 0;
  bool utf8_;
  std::string pending_;
  double lastByte_ = 0;
  std::deque<KeyEvent> queue_;
};

}  // namespace telvex
