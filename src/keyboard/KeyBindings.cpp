#include "keyboard/KeyBindings.h"

#include <algorithm>
#include <array>
#include <utility>

#include "console/KeyCodes.h"

namespace telvex {
namespace {

// A short text held in place, so that tables of them can be built by the compiler.
struct ShortText {
  char bytes[8] = {};
  std::uint8_t size = 0;

  constexpr ShortText& operator+=(char c) {
    bytes[size++] = c;
    return *this;
  }
  constexpr ShortText& operator+=(std::string_view text) {
    for (char c : text) *this += c;
    return *this;
  }
  constexpr ShortText& operator+=(int number) {  // in decimal, 0 to 99
    if (number >= 10) *this += static_cast<char>('0' + number / 10);
    return *this += static_cast<char>('0' + number % 10);
  }
  constexpr std::string_view view() const { return {bytes, size}; }
};

constexpr ShortText operator+(ShortText text, std::string_view more) { return text += more; }
constexpr ShortText operator+(ShortText text, char more) { return text += more; }
constexpr ShortText operator+(ShortText text, int more) { return text += more; }

// The key text of an extended code; empty (no key text) for -1.
constexpr ShortText extendedText(int code) {
  ShortText text;
  if (code >= 0) text = ShortText{} + '\0' + static_cast<char>(code);
  return text;
}

constexpr ShortText character(char c) { return ShortText{} + c; }

// The extended codes of one key: alone (and with Shift), with Ctrl, with Alt; -1: no key text.
struct KeyCodes {
  int plain;
  int shift;
  int ctrl;
  int alt;
};

constexpr KeyCodes kUp{keys::kUp, keys::kUp, keys::kCtrlUp, keys::kAltUp};
constexpr KeyCodes kDown{keys::kDown, keys::kDown, keys::kCtrlDown, keys::kAltDown};
constexpr KeyCodes kRight{keys::kRight, keys::kRight, keys::kCtrlRight, keys::kAltRight};
constexpr KeyCodes kLeft{keys::kLeft, keys::kLeft, keys::kCtrlLeft, keys::kAltLeft};
constexpr KeyCodes kHome{keys::kHome, keys::kHome, keys::kCtrlHome, keys::kAltHome};
constexpr KeyCodes kEnd{keys::kEnd, keys::kEnd, keys::kCtrlEnd, keys::kAltEnd};
constexpr KeyCodes kPageUp{keys::kPageUp, keys::kPageUp, -1, keys::kAltPageUp};
constexpr KeyCodes kPageDown{keys::kPageDown, keys::kPageDown, keys::kCtrlPageDown, keys::kAltPageDown};
constexpr KeyCodes kInsert{keys::kInsert, keys::kInsert, keys::kCtrlInsert, keys::kAltInsert};
constexpr KeyCodes kDelete{keys::kDelete, keys::kDelete, keys::kCtrlDelete, keys::kAltDelete};

constexpr KeyCodes functionKey(int n) {  // F1 to F12
  if (n == 11) return {keys::kF11, keys::kShiftF11, keys::kCtrlF11, keys::kAltF11};
  if (n == 12) return {keys::kF12, keys::kShiftF12, keys::kCtrlF12, keys::kAltF12};
  return {keys::kF1 - 1 + n, keys::kShiftF1 - 1 + n, keys::kCtrlF1 - 1 + n, keys::kAltF1 - 1 + n};
}

// xterm modifier parameter m: m - 1 has bit 1 Shift, bit 2 Alt, bit 4 Ctrl. Alt goes before
// Ctrl and Ctrl before Shift, as on the PC keyboard.
constexpr int kFirstModifier = 2;
constexpr int kLastModifier = 8;

constexpr ShortText keyText(const KeyCodes& codes, int modifier) {
  const int bits = modifier - 1;
  if (bits & 2) return extendedText(codes.alt);
  if (bits & 4) return extendedText(codes.ctrl);
  if (bits & 1) return extendedText(codes.shift);
  return extendedText(codes.plain);
}

// Keys sent as CSI <n> ~ (VT220 style).
struct TildeKey {
  int number;
  KeyCodes codes;
};
// clang-format off
constexpr TildeKey kTildeKeys[] = {
    {1, kHome},          {2, kInsert},         {3, kDelete},         {4, kEnd},
    {5, kPageUp},        {6, kPageDown},       {7, kHome},           {8, kEnd},
    {11, functionKey(1)}, {12, functionKey(2)}, {13, functionKey(3)}, {14, functionKey(4)},
    {15, functionKey(5)}, {17, functionKey(6)}, {18, functionKey(7)}, {19, functionKey(8)},
    {20, functionKey(9)}, {21, functionKey(10)}, {23, functionKey(11)}, {24, functionKey(12)},
};
// clang-format on

// Keys sent as CSI <X> or SS3 <X> (either cursor-key mode), with modifiers as CSI 1;<m> <X>.
struct FinalKey {
  char final;
  KeyCodes codes;
};
constexpr FinalKey kFinalKeys[] = {
    {'A', kUp},  {'B', kDown},          {'C', kRight},         {'D', kLeft},          {'H', kHome},
    {'F', kEnd}, {'P', functionKey(1)}, {'Q', functionKey(2)}, {'R', functionKey(3)}, {'S', functionKey(4)},
};

// Every common form, handed to add(sequence, keyText) one after the other.
template <typename Add>
constexpr void forEachCommonForm(Add add) {
  const ShortText csi = ShortText{} + kEsc + '[';
  const ShortText ss3 = ShortText{} + kEsc + 'O';
  for (const auto& key : kFinalKeys) {
    add(csi + key.final, keyText(key.codes, 1));
    add(ss3 + key.final, keyText(key.codes, 1));
    for (int m = kFirstModifier; m <= kLastModifier; ++m) {
      add(csi + "1;" + m + key.final, keyText(key.codes, m));
      add(ss3 + m + key.final, keyText(key.codes, m));  // older xterm, konsole
    }
  }
  for (const auto& key : kTildeKeys) {
    add(csi + key.number + '~', keyText(key.codes, 1));
    for (int m = kFirstModifier; m <= kLastModifier; ++m) add(csi + key.number + ';' + m + '~', keyText(key.codes, m));
    // rxvt: $ Shift, ^ Ctrl, @ Ctrl+Shift.
    add(csi + key.number + '$', keyText(key.codes, 2));
    add(csi + key.number + '^', keyText(key.codes, 5));
    add(csi + key.number + '@', keyText(key.codes, 6));
  }
  // rxvt: Shift+F3 to Shift+F10 (Shift+F1 and F2 coincide with F11 and F12 there).
  constexpr int rxvtShifted[] = {25, 26, 28, 29, 31, 32, 33, 34};
  for (int i = 0; i < 8; ++i) add(csi + rxvtShifted[i] + '~', keyText(functionKey(3 + i), 2));
  // rxvt: Shift+arrows CSI a..d, Ctrl+arrows SS3 a..d.
  constexpr std::pair<char, KeyCodes> rxvtArrows[] = {{'a', kUp}, {'b', kDown}, {'c', kRight}, {'d', kLeft}};
  for (const auto& [final, codes] : rxvtArrows) {
    add(csi + final, keyText(codes, 2));
    add(ss3 + final, keyText(codes, 5));
  }
  // Linux console F1 to F5.
  for (int i = 0; i < 5; ++i) add(csi + '[' + static_cast<char>('A' + i), keyText(functionKey(1 + i), 1));
  add(csi + 'Z', extendedText(keys::kShiftTab));  // Shift+Tab
  // Application keypad: Enter, operators, digits.
  add(ss3 + 'M', character('\r'));
  constexpr std::string_view keypad = "*+,-./0123456789";
  for (std::size_t i = 0; i < keypad.size(); ++i) add(ss3 + static_cast<char>('j' + i), character(keypad[i]));
  add(ss3 + 'X', character('='));
}

struct CommonForm {
  ShortText sequence;
  ShortText keyText;
};

constexpr std::size_t kCommonFormCount = [] {
  std::size_t count = 0;
  forEachCommonForm([&count](const ShortText&, const ShortText&) { ++count; });
  return count;
}();

// The common forms sorted by sequence, built by the compiler.
constexpr auto kCommonForms = [] {
  std::array<CommonForm, kCommonFormCount> table{};
  std::size_t n = 0;
  forEachCommonForm([&](const ShortText& sequence, const ShortText& text) { table[n++] = {sequence, text}; });
  std::sort(table.begin(), table.end(),
            [](const CommonForm& a, const CommonForm& b) { return a.sequence.view() < b.sequence.view(); });
  return table;
}();

static_assert(std::adjacent_find(kCommonForms.begin(), kCommonForms.end(),
                                 [](const CommonForm& a, const CommonForm& b) {
                                   return a.sequence.view() == b.sequence.view();
                                 }) == kCommonForms.end(),
              "each common form has a sequence of its own");

// A binding from the terminal's own key capabilities.
struct CapBinding {
  std::string sequence;
  std::string keyText;
  bool fillOnly;  // must not replace a common form or an earlier capability
};

// Terminal capabilities of the unmodified keys.
struct CapKey {
  const char* capname;
  ShortText keyText;
  bool fillOnly = false;
};

// Prefixes of the modified-key capabilities (kUP5 = Ctrl+Up and so on).
struct ModifiedCap {
  const char* prefix;
  KeyCodes codes;
};
constexpr ModifiedCap kModifiedCaps[] = {
    {"kUP", kUp},   {"kDN", kDown},    {"kLFT", kLeft},     {"kRIT", kRight}, {"kHOM", kHome},
    {"kEND", kEnd}, {"kPRV", kPageUp}, {"kNXT", kPageDown}, {"kIC", kInsert}, {"kDC", kDelete},
};

// The key capabilities the terminal has, in the order they are asked for.
std::vector<CapBinding> terminalCaps(const std::function<const char*(const char*)>& capability) {
  std::vector<CapBinding> found;
  auto lookup = [&](const std::string& capname, const ShortText& text, bool fillOnly) {
    const char* value = capability ? capability(capname.c_str()) : nullptr;
    if (value != nullptr && value[0] == kEsc) found.push_back({value, std::string(text.view()), fillOnly});
  };
  // clang-format off
  constexpr CapKey plainCaps[] = {
      {"kcuu1", keyText(kUp, 1)},      {"kcud1", keyText(kDown, 1)},   {"kcub1", keyText(kLeft, 1)},
      {"kcuf1", keyText(kRight, 1)},   {"khome", keyText(kHome, 1)},   {"kend", keyText(kEnd, 1)},
      {"kpp", keyText(kPageUp, 1)},    {"knp", keyText(kPageDown, 1)}, {"kich1", keyText(kInsert, 1)},
      {"kdch1", keyText(kDelete, 1)},  {"kcbt", extendedText(keys::kShiftTab)}, {"kent", character('\r')},
      {"kri", keyText(kUp, 2)},        {"kind", keyText(kDown, 2)},
      // The keypad corners and centre share their sequences with the application keypad's
      // digits, which the keypad sends with Num Lock on: the digits stay.
      {"ka1", keyText(kHome, 1), true}, {"ka3", keyText(kPageUp, 1), true}, {"kc1", keyText(kEnd, 1), true},
      {"kc3", keyText(kPageDown, 1), true}, {"kb2", {}, true}, {"kbeg", {}, true},
  };
  // clang-format on
  for (const auto& cap : plainCaps) lookup(cap.capname, cap.keyText, cap.fillOnly);
  for (const auto& cap : kModifiedCaps) {
    // The bare name is the shifted key (kLFT, kHOM, ... standard; kUP, kDN extended).
    lookup(cap.prefix, keyText(cap.codes, 2), false);
    for (int m = kFirstModifier; m <= kLastModifier; ++m) {
      lookup(cap.prefix + std::to_string(m), keyText(cap.codes, m), false);
    }
  }
  for (int n = 1; n <= 12; ++n) lookup("kf" + std::to_string(n), keyText(functionKey(n), 1), false);
  // kf13 and above follow the xterm numbering (12 keys each with Shift, Ctrl, Ctrl+Shift,
  // Alt, Alt+Shift); other terminals number them differently, so these only fill gaps.
  constexpr int groupModifier[] = {1, 2, 5, 6, 3, 4};
  for (int n = 13; n <= 63; ++n) {
    lookup("kf" + std::to_string(n), keyText(functionKey((n - 1) % 12 + 1), groupModifier[(n - 1) / 12]), true);
  }
  return found;
}

KeyBinding bindingOf(const CommonForm& form) {
  return {std::string(form.sequence.view()), std::string(form.keyText.view())};
}

}  // namespace

std::vector<KeyBinding> keyBindings(const std::function<const char*(const char* capname)>& capability) {
  std::vector<CapBinding> caps = terminalCaps(capability);
  std::stable_sort(caps.begin(), caps.end(),
                   [](const CapBinding& a, const CapBinding& b) { return a.sequence < b.sequence; });
  // Both lists are sorted: merged in one pass. For a sequence of several capabilities the last
  // that may replace counts; one that only fills counts where nothing else binds the sequence.
  std::vector<KeyBinding> table;
  table.reserve(kCommonForms.size() + caps.size());
  auto common = kCommonForms.begin();
  for (std::size_t first = 0; first < caps.size();) {
    const std::string& sequence = caps[first].sequence;
    std::size_t end = first;
    CapBinding* replacing = nullptr;
    for (; end < caps.size() && caps[end].sequence == sequence; ++end) {
      if (!caps[end].fillOnly) replacing = &caps[end];
    }
    while (common != kCommonForms.end() && common->sequence.view() < sequence) table.push_back(bindingOf(*common++));
    const bool commonToo = common != kCommonForms.end() && common->sequence.view() == sequence;
    if (replacing != nullptr) {
      table.push_back({std::move(replacing->sequence), std::move(replacing->keyText)});
    } else if (commonToo) {
      table.push_back(bindingOf(*common));
    } else {
      table.push_back({std::move(caps[first].sequence), std::move(caps[first].keyText)});
    }
    if (commonToo) ++common;
    first = end;
  }
  while (common != kCommonForms.end()) table.push_back(bindingOf(*common++));
  return table;
}

}  // namespace telvex
