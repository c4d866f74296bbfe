#include "keyboard/KeyDecoder.h"

#include <algorithm>
#include <utility>

#include "console/Charset.h"
#include "console/KeyCodes.h"

namespace telvex {
namespace {

// The key text of the Esc key.
std::string escKey() { return std::string(1, kEsc); }

bool isParameter(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool isIntermediate(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool isFinal(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

// IBM PC scan codes of the letter keys a to z.
constexpr std::uint8_t kLetterScanCodes[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                               49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

std::string altLetter(char c) {
  const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return keys::extendedKey(kLetterScanCodes[lower - 'a']);
}

// The bytes of one value of an X10 mouse report at the start of `p`: one, or two where the
// terminal sends the value in UTF-8 (mode 1005, for values past 95); 0 when it cannot tell yet.
std::size_t mouseValueLength(std::string_view p) {
  if (p.empty()) return 0;
  const auto lead = static_cast<unsigned char>(p[0]);
  if (lead < 0xC2 || lead > 0xDF) return 1;
  if (p.size() < 2) return 0;
  const auto next = static_cast<unsigned char>(p[1]);
  return next >= 0x80 && next <= 0xBF ? 2 : 1;
}

}  // namespace

KeyDecoder::KeyDecoder(std::vector<KeyBinding> bindings, bool utf8) : bindings_(std::move(bindings)), utf8_(utf8) {
  const auto bySequence = [](const KeyBinding& a, const KeyBinding& b) { return a.sequence < b.sequence; };
  if (!std::is_sorted(bindings_.begin(), bindings_.end(), bySequence)) {
    std::stable_sort(bindings_.begin(), bindings_.end(), bySequence);
  }
  // Of the entries for one sequence the last counts; an empty sequence binds nothing.
  auto kept = bindings_.begin();
  for (auto it = bindings_.begin(); it != bindings_.end(); ++it) {
    const auto next = std::next(it);
    if (it->sequence.empty() || (next != bindings_.end() && next->sequence == it->sequence)) continue;
    longestBinding_ = std::max(longestBinding_, it->sequence.size());
    bindingStarts_.set(static_cast<unsigned char>(it->sequence[0]));
    if (kept != it) *kept = std::move(*it);
    ++kept;
  }
  bindings_.erase(kept, bindings_.end());
}

void KeyDecoder::setPasteMarkers(std::string start, std::string end) {
  if (start.empty() || end.empty()) start.clear(), end.clear();
  pasteStart_ = std::move(start);
  pasteEnd_ = std::move(end);
}

const KeyBinding* KeyDecoder::find(std::string_view sequence) const {
  const auto it = std::lower_bound(bindings_.begin(), bindings_.end(), sequence,
                                   [](const KeyBinding& b, std::string_view s) { return b.sequence < s; });
  return it != bindings_.end() && it->sequence == sequence ? &*it : nullptr;
}

void KeyDecoder::feed(std::string_view bytes, double now) {
  if (bytes.empty()) return;
  // Bytes that waited out their time are resolved before the new ones can extend them.
  if (timedOut(now)) drain(true);
  pending_.erase(0, head_);  // what is decoded goes once a feed, not once an event
  head_ = 0;
  pending_.append(bytes);
  lastByte_ = now;
  waitsForever_ = false;
  drain(false);
}

KeyEvent KeyDecoder::next(double now) {
  if (queue_.empty() && timedOut(now)) drain(true);
  if (queue_.empty()) return {};
  KeyEvent event = std::move(queue_.front());
  queue_.pop_front();
  return event;
}

std::optional<double> KeyDecoder::deadline() const {
  if (!waiting() || waitsForever_) return std::nullopt;
  const std::string_view p = rest();
  const bool introduced = !inString_ && paste_ == 0 && p.size() >= 2 && p[0] == kEsc && (p[1] == '[' || p[1] == 'O');
  return lastByte_ + (introduced ? kSequenceTimeout : kEscTimeout);
}

bool KeyDecoder::timedOut(double now) const {
  const std::optional<double> due = deadline();
  return due && now >= *due;
}

void KeyDecoder::clear() {
  pending_.clear();
  head_ = 0;
  queue_.clear();
  inString_ = waitsForever_ = false;
  paste_ = 0;
}

void KeyDecoder::drain(bool force) {
  if (force && inString_ && head_ == pending_.size()) {  // a string broken off by the timeout
    inString_ = false;
    emitDropped(0);
  }
  while (head_ < pending_.size() && takeOne(force)) {
  }
}

void KeyDecoder::emit(std::size_t length, std::string keyText) {
  head_ += length;
  if (keyText.empty()) {
    queue_.push_back({KeyEvent::Kind::Dropped, {}, paste_});
  } else {
    queue_.push_back({KeyEvent::Kind::Key, std::move(keyText), paste_});
  }
}

void KeyDecoder::emitDropped(std::size_t length) { emit(length, {}); }

void KeyDecoder::emitUnmappable(std::size_t length) {
  head_ += length;
  queue_.push_back({KeyEvent::Kind::Unmappable, {}, paste_});
}

bool KeyDecoder::takeOne(bool force) {
  if (inString_) return takeString(0, force);
  if (paste_ != 0) return takePasted(force);
  const std::string_view p = rest();
  if (!pasteStart_.empty()) {
    if (p.starts_with(pasteStart_)) {
      head_ += pasteStart_.size();
      paste_ = ++pastes_;
      return true;
    }
    if (!force && std::string_view(pasteStart_).starts_with(p)) return false;
  }
  if (suspendKey_ != 0 && p[0] == suspendKey_) {
    head_ += 1;
    queue_.push_back({KeyEvent::Kind::Suspend, {}, 0});
    return true;
  }
  if (bindingStarts_.test(static_cast<unsigned char>(p[0]))) {
    const Match match = takeBinding(force);
    if (match != Match::None) return match == Match::Taken;
  }

  const auto byte = static_cast<unsigned char>(p[0]);
  if (p[0] == kEsc) return takeEscape(force);
  if (byte == 0) {
    emitDropped(1);  // Ctrl+Space / Ctrl+@
  } else if (byte == 0x7F) {
    emit(1, "\x08");
  } else if (byte < 0x80) {
    emit(1, std::string(1, static_cast<char>(byte)));
  } else {
    return takeUtf8(force);
  }
  return true;
}

// The longest binding at the front: taken, waiting because a longer one may still come, or none.
KeyDecoder::Match KeyDecoder::takeBinding(bool force) {
  const std::string_view p = rest();
  // A proper prefix of a longer binding waits for more.
  const auto it = std::upper_bound(bindings_.begin(), bindings_.end(), p,
                                   [](std::string_view s, const KeyBinding& b) { return s < b.sequence; });
  if (!force && it != bindings_.end() && it->sequence.starts_with(p)) return Match::Waiting;
  for (std::size_t len = std::min(longestBinding_, p.size()); len > 0; --len) {
    if (const KeyBinding* match = find(p.substr(0, len))) {
      emit(len, match->keyText);
      return Match::Taken;
    }
  }
  return Match::None;
}

bool KeyDecoder::takeEscape(bool force) {
  const std::string_view p = rest();
  if (p.size() == 1) {
    if (!force) return false;
    emit(1, escKey());
    return true;
  }
  const char c = p[1];
  if (c == '\r') {
    emit(2, keys::extendedKey(keys::kAltEnter));
    return true;
  }
  if (c == '[') return takeCsi(force);
  if (c == 'O') return takeSs3(force);
  if (c == ']' || c == '_' || c == '^') return takeString(2, force);  // OSC, APC, PM
  if (c == 'P') {
    // A DCS string starts with parameters; anything else is Alt+P.
    if (p.size() == 2 && !force) return false;
    if (p.size() > 2 && isParameter(static_cast<unsigned char>(p[2]))) return takeString(2, force);
    emit(2, altLetter(c));
  } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
    emit(2, altLetter(c));
  } else if (c >= '1' && c <= '8') {
    emit(2, keys::extendedKey(keys::kAlt1 + (c - '1')));
  } else if (c == '9' || c == '0' || c == '-' || c == '=') {
    emitDropped(2);
  } else {
    emit(1, escKey());  // a lone Esc; the next byte starts anew
  }
  return true;
}

bool KeyDecoder::takeCsi(bool force) {
  const std::string_view p = rest();
  std::size_t i = 2;
  if (i < p.size() && p[i] == '[') {  // Linux console: CSI [ <letter>
    ++i;
    if (i == p.size()) {
      if (!force) return false;
      emitDropped(i);
    } else {
      emitDropped(isFinal(static_cast<unsigned char>(p[i])) ? i + 1 : i);
    }
    return true;
  }
  if (i < p.size() && p[i] == 'M') return takeMouse(force);
  while (i < p.size() && i < kLongestSequence && isParameter(static_cast<unsigned char>(p[i]))) ++i;
  while (i < p.size() && i < kLongestSequence && isIntermediate(static_cast<unsigned char>(p[i]))) ++i;
  if (i == p.size() && i < kLongestSequence) {
    if (!force) return false;
    emitDropped(i);
    return true;
  }
  // Without a final byte the sequence is broken off; the byte that broke it starts anew.
  emitDropped(i < p.size() && isFinal(static_cast<unsigned char>(p[i])) ? i + 1 : i);
  return true;
}

// An X10 mouse report: CSI M and three values (button, column, row) of any byte value, each in
// one byte or, in UTF-8 mode, in two.
bool KeyDecoder::takeMouse(bool force) {
  const std::string_view p = rest();
  std::size_t end = 3;
  for (int value = 0; value < 3; ++value) {
    const std::size_t length = mouseValueLength(p.substr(end));
    if (length == 0) {
      if (!force) return false;
      end = p.size();
      break;
    }
    end += length;
  }
  emitDropped(end);
  return true;
}

bool KeyDecoder::takeSs3(bool force) {
  const std::string_view p = rest();
  if (p.size() == 2) {
    if (!force) return false;
    emit(2, altLetter('O'));  // nothing followed: Alt+O
    return true;
  }
  std::size_t i = 2;
  while (i < p.size() && i < kLongestSequence && isParameter(static_cast<unsigned char>(p[i]))) ++i;
  if (i == p.size() && i < kLongestSequence) {
    if (!force) return false;
    emitDropped(i);
  } else if (i < p.size() && isFinal(static_cast<unsigned char>(p[i]))) {
    emitDropped(i + 1);
  } else if (i == 2) {
    emit(2, altLetter('O'));  // followed by no sequence byte: Alt+O
  } else {
    emitDropped(i);
  }
  return true;
}

// A terminal string (OSC, DCS, APC, PM) up to BEL or ST, from `start`; one that runs long is
// skipped as it comes instead of being held.
bool KeyDecoder::takeString(std::size_t start, bool force) {
  const std::string_view p = rest();
  for (std::size_t i = start; i < p.size(); ++i) {
    if (p[i] == '\x07') {
      inString_ = false;
      emitDropped(i + 1);
      return true;
    }
    if (p[i] == kEsc) {
      if (i + 1 == p.size()) break;
      // ST ends the string; any other Esc cuts it off and starts anew.
      inString_ = false;
      emitDropped(p[i + 1] == '\\' ? i + 2 : i);
      return true;
    }
  }
  if (force) {
    inString_ = false;
    emitDropped(p.size());
    return true;
  }
  if (inString_ || p.size() > kLongestSequence) {
    inString_ = true;
    head_ += p.size() - (p.back() == kEsc ? 1 : 0);  // an Esc at the end may start ST
  }
  return false;
}

bool KeyDecoder::takeUtf8(bool force) {
  const Utf8Char c = decodeUtf8(rest());
  if (c.status == Utf8Char::Status::Incomplete) {
    // Its remaining bytes cannot be mistaken for anything else: on a UTF-8 terminal they are
    // waited for as long as the link takes.
    if (utf8_) {
      waitsForever_ = true;
      return false;
    }
    if (!force) return false;
  }
  const auto byte = utf8_ && c.status == Utf8Char::Status::Complete ? unicodeToCp437(c.codePoint) : std::nullopt;
  if (byte) {
    emit(c.length, std::string(1, static_cast<char>(*byte)));
  } else {
    emitUnmappable(c.length);
  }
  return true;
}

// Inside a paste: each character as it is, up to the end marker.
bool KeyDecoder::takePasted(bool force) {
  const std::string_view p = rest();
  if (p.starts_with(pasteEnd_)) {
    head_ += pasteEnd_.size();
    paste_ = 0;
    return true;
  }
  // The start of the end marker waits for the rest as long as it takes, so that a paste cut
  // there by a slow link still ends; a byte that does not go on with it makes it text.
  if (std::string_view(pasteEnd_).starts_with(p)) {
    waitsForever_ = true;
    return false;
  }
  const auto byte = static_cast<unsigned char>(p[0]);
  if (byte < 0x80) {
    emit(1, std::string(1, static_cast<char>(byte)));
    return true;
  }
  return takeUtf8(force);
}

}  // namespace telvex
