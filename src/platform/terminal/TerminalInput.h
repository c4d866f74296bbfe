// The state of the terminal device's key input: the decoder of what has been read, whether the
// input has ended, and the answers to cursor queries still owed, which must not become keys.
#pragma once

#include <memory>
#include <string>

#include "keyboard/KeyDecoder.h"

namespace telvex {

struct KeyInput {
  explicit KeyInput(bool utf8Keys) : utf8(utf8Keys) {}
  // Built when the first frame is out or the first byte comes: the key table is not needed for
  // the first frame.
  std::unique_ptr<KeyDecoder> decoder;
  bool utf8;           // keys in UTF-8
  bool ended = false;  // the keys' descriptor reached its end or hung up
};

// Cursor reports that did not come within the wait for them.
struct OwedReplies {
  bool unanswered = false;  // a query went unanswered in time: the terminal is never asked again
  int count = 0;            // reports still to come
  std::string start;        // the start of a late report, held back from the keys
  double startSince = 0;    // when that start came
  double questionAt = 0;    // when the unanswered question was asked
};

}  // namespace telvex
