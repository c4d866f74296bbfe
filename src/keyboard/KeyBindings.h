// The table of terminal key sequences and the PC key texts they give: the common forms of the
// usual terminals, and the terminal's own key capabilities.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console/KeyCodes.h"

namespace telvex {

// The byte the Esc key sends, which also starts every escape sequence.
inline constexpr char kEsc = keys::kEscape;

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

}  // namespace telvex
