// Turns the bytes a terminal sends for key presses into PC key texts: one character for an
// ordinary key, code 0 and the IBM PC extended code for an extended key. Pure: bytes and
// times go in, events come out; no terminal, clock or I/O of its own. The work per byte is
// constant and the bytes it holds are bounded, whatever arrives.
#pragma once

#include <bitset>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/Device.h"
#include "keyboard/KeyBindings.h"

namespace telvex {

class KeyDecoder {
 public:
  // Seconds pending bytes wait for more: a lone Esc (or any other start that may still be a
  // key of its own) kEscTimeout; a sequence whose introducer (Esc [ or Esc O) has arrived, which
  // can no longer be a lone Esc, kSequenceTimeout. Then the bytes are taken as they are.
  static constexpr double kEscTimeout = 0.05;
  static constexpr double kSequenceTimeout = 1.0;
  // Bytes a control sequence or a terminal string may run to before it is cut off (a string
  // is then skipped up to its end without being held).
  static constexpr std::size_t kLongestSequence = 256;

  // `bindings`: the known sequences; for a sequence listed twice the later entry counts. A list
  // that is sorted already (as keyBindings gives it) is taken as it is.
  // `utf8`: input bytes 128 and above are UTF-8, mapped to PC bytes; a character's first byte
  // waits for the rest as long as it takes. Otherwise only ASCII has PC codes. A character
  // without one (a UTF-8 sequence, or a byte that starts none) gives one Kind::Unmappable event.
  KeyDecoder(std::vector<KeyBinding> bindings, bool utf8);

  // The sequences a terminal puts before and after pasted text (bracketed paste). Between them
  // every character is an event of its own with `paste` set to the paste's number, and nothing
  // is a key sequence. Empty texts: pastes are not told apart.
  void setPasteMarkers(std::string start, std::string end);

  // The terminal's suspend character: typed, outside a paste, it is one Kind::Suspend event;
  // 0: none.
  void setSuspendKey(char byte) { suspendKey_ = byte; }

  void feed(std::string_view bytes, double now);  // now: monotonic seconds
  // The next complete event: Kind::Key (text), Kind::Dropped or Kind::Unmappable; Kind::None
  // if none yet.
  // Pending bytes whose deadline has passed (now >= deadline()) are resolved first; a `now` of
  // infinity (the input has ended) resolves every one that has a deadline.
  KeyEvent next(double now);
  // When a pending partial sequence times out, if any: the time to wait for before polling
  // again.
  std::optional<double> deadline() const;
  // Whether complete events are queued, so that next() gives one without more input.
  bool hasEvents() const { return !queue_.empty(); }
  // Bytes and events held: what is not yet decoded plus what is decoded but not taken.
  std::size_t held() const { return pending_.size() - head_ + queue_.size(); }
  // Forget pending bytes and queued events (discard type-ahead), and any paste under way.
  void clear();

 private:
  std::string_view rest() const { return std::string_view(pending_).substr(head_); }
  // Whether undecoded bytes or a string being skipped wait for more.
  bool waiting() const { return head_ < pending_.size() || inString_; }
  bool timedOut(double now) const;
  // Takes one event from the front of the pending bytes into queue_. Returns false (taking
  // nothing) when the front is an incomplete sequence and `force` is not set.
  bool takeOne(bool force);
  void drain(bool force);
  void emit(std::size_t length, std::string keyText);
  void emitDropped(std::size_t length);
  void emitUnmappable(std::size_t length);

  // The outcome of looking for a binding at the front.
  enum class Match { Taken, Waiting, None };
  Match takeBinding(bool force);
  bool takeEscape(bool force);
  bool takeCsi(bool force);
  bool takeMouse(bool force);
  bool takeSs3(bool force);
  bool takeString(std::size_t start, bool force);
  bool takeUtf8(bool force);
  bool takePasted(bool force);

  // The binding of exactly `sequence`, or nullptr.
  const KeyBinding* find(std::string_view sequence) const;

  std::vector<KeyBinding> bindings_;  // sorted by sequence, each once
  std::bitset<256> bindingStarts_;    // the first bytes of the bindings
  std::size_t longestBinding_ = 0;
  bool utf8_;
  std::string pasteStart_;
  std::string pasteEnd_;
  char suspendKey_ = 0;
  std::string pending_;  // bytes from head_ on are not decoded yet
  std::size_t head_ = 0;
  bool inString_ = false;      // inside a terminal string too long to hold: skipped to its end
  bool waitsForever_ = false;  // the pending bytes are the start of a UTF-8 character
  std::uint32_t paste_ = 0;    // the number of the paste under way; 0: none
  std::uint32_t pastes_ = 0;
  double lastByte_ = 0;
  std::deque<KeyEvent> queue_;
};

}  // namespace telvex
