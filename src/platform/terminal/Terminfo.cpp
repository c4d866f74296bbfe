#include "platform/terminal/Terminfo.h"

#include <term.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string_view>
#include <utility>
#include <vector>

namespace telvex {

struct Terminfo::Entry {
  TERMINAL* terminal;
  // Every string capability the entry has, sorted by name; built at the first lookup of a name
  // that is not one of the first frame's (the key table's, after the first frame is out).
  std::vector<std::pair<std::string_view, const char*>> strings;
  bool indexed = false;
};

namespace {

// term.h names each standard capability `CUR Strings[n]` (or Booleans[n]): read with CUR as
// below, the name is the capability's place in the entry's arrays, fixed when this file compiles.
struct Place {
  constexpr int operator[](int n) const { return n; }
};
struct Places {
  Place Booleans, Numbers, Strings;
};
constexpr Places kPlaces{};
#undef CUR
#define CUR kPlaces.

// A capability the renderer or the device reads before the first frame, and its place;
// kExtended: one of the entry's extended names, looked for among them.
struct Known {
  std::string_view name;
  int place;
};
constexpr int kExtended = -1;

// Sorted by name.
constexpr Known kFirstStrings[] = {
    {"Se", kExtended},
    {"Ss", kExtended},
    {"bel", bell},
    {"blink", enter_blink_mode},
    {"bold", enter_bold_mode},
    {"civis", cursor_invisible},
    {"clear", clear_screen},
    {"cnorm", cursor_normal},
    {"cr", carriage_return},
    {"cub", parm_left_cursor},
    {"cub1", cursor_left},
    {"cud", parm_down_cursor},
    {"cuf", parm_right_cursor},
    {"cuf1", cursor_right},
    {"cup", cursor_address},
    {"cuu", parm_up_cursor},
    {"cvvis", cursor_visible},
    {"ed", clr_eos},
    {"home", cursor_home},
    {"hpa", column_address},
    {"ind", scroll_forward},
    {"rev", enter_reverse_mode},
    {"rmam", exit_am_mode},
    {"setab", set_a_background},
    {"setaf", set_a_foreground},
    {"setb", set_background},
    {"setf", set_foreground},
    {"sgr", set_attributes},
    {"sgr0", exit_attribute_mode},
    {"smam", enter_am_mode},
    {"smso", enter_standout_mode},
    {"u6", user6},
    {"u7", user7},
    {"vpa", row_address},
};
constexpr Known kFirstFlags[] = {
    {"am", auto_right_margin},
    {"bce", back_color_erase},
    {"msgr", move_standout_mode},
    {"xenl", eat_newline_glitch},
};

constexpr bool byName(const Known& a, const Known& b) { return a.name < b.name; }
static_assert(std::is_sorted(std::begin(kFirstStrings), std::end(kFirstStrings), byName));
static_assert(std::is_sorted(std::begin(kFirstFlags), std::end(kFirstFlags), byName));

template <std::size_t N>
const Known* findKnown(const Known (&table)[N], std::string_view name) {
  const auto it = std::lower_bound(std::begin(table), std::end(table), name,
                                   [](const Known& k, std::string_view n) { return k.name < n; });
  return it != std::end(table) && it->name == name ? it : nullptr;
}

// A string as stored, nullptr when it is absent, cancelled or empty.
const char* present(const char* value) {
  return value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0' ? nullptr : value;
}

// The extended string capability of that name.
const char* extendedString(const TERMTYPE& type, std::string_view name) {
  const int standard = type.num_Strings - type.ext_Strings;
  const int firstName = type.ext_Booleans + type.ext_Numbers;
  for (int i = 0; i < type.ext_Strings; ++i) {
    if (type.ext_Names[firstName + i] == name) return present(type.Strings[standard + i]);
  }
  return nullptr;
}

std::string* sink = nullptr;

// tputs's output function: appends to the sink.
int putOne(int c) {
  sink->push_back(static_cast<char>(c));
  return c;
}

// Padding ($<n>) is for real serial lines. Without a curses screen (this program never starts
// one) tputs honours every padding, xon or not: NUL bytes at the line's speed, or a sleep. So the
// padding is taken out before tputs sees the string, as far as tputs would read it as padding (a
// digit or '.' first); any other "$<" it sends as text, and so it stays.
std::string withoutPadding(const char* s) {
  std::string text;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<' && ((p[2] >= '0' && p[2] <= '9') || p[2] == '.')) {
      const char* q = p + 2;
      while ((*q >= '0' && *q <= '9') || *q == '.' || *q == '*' || *q == '/') ++q;
      if (*q == '>') {
        p = q;
        continue;
      }
    }
    text += *p;
  }
  return text;
}

// A capability's string as tputs sends it, without the delays it would add. tputs sends every
// byte as it is but for a "$<": a string without one is its own result.
std::string expand(const char* s) {
  if (s == nullptr) return {};
  if (std::strstr(s, "$<") == nullptr) return s;
  const std::string text = withoutPadding(s);
  std::string out;
  sink = &out;
  tputs(text.c_str(), 1, putOne);
  sink = nullptr;
  return out;
}

// The present string capabilities of an entry, by name: the standard ones in the order of
// strnames, then the extended ones, whose names follow the extended booleans' and numbers'.
std::vector<std::pair<std::string_view, const char*>> stringsOf(const TERMINAL& terminal) {
  const TERMTYPE& type = terminal.type;  // read only, as term.h allows
  std::vector<std::pair<std::string_view, const char*>> strings;
  strings.reserve(type.num_Strings);
  const int standard = type.num_Strings - type.ext_Strings;
  for (int i = 0; i < type.num_Strings; ++i) {
    const char* value = present(type.Strings[i]);
    if (value == nullptr) continue;
    const char* name = nullptr;
    if (i < standard) {
      if (i < STRCOUNT) name = strnames[i];
    } else {
      name = type.ext_Names[type.ext_Booleans + type.ext_Numbers + (i - standard)];
    }
    if (name != nullptr) strings.emplace_back(name, value);
  }
  std::sort(strings.begin(), strings.end());
  return strings;
}

}  // namespace

// The entry is read without the terminal: the device sets the terminal's modes and reads its
// size itself, and no padding is sent, whatever the line's speed.
std::unique_ptr<Terminfo> Terminfo::load(const std::string& name) {
  if (name.empty()) return nullptr;
  TERMINAL* previous = set_curterm(nullptr);
  int status = 0;
  const int rc = setupterm(name.c_str(), -1, &status);
  TERMINAL* loaded = cur_term;
  set_curterm(previous);
  if (rc != 0 || status != 1 || loaded == nullptr) {
    if (loaded != nullptr && loaded != previous) del_curterm(loaded);
    return nullptr;
  }
  return std::unique_ptr<Terminfo>(new Terminfo(new Entry{loaded, {}}));
}

// Frees the entry, and ncurses's current one when it is this one.
Terminfo::~Terminfo() {
  if (cur_term == entry_->terminal) set_curterm(nullptr);
  del_curterm(entry_->terminal);
  delete entry_;
}

// Makes this entry ncurses's current one, which the tiget* calls read.
void Terminfo::select() const {
  if (cur_term != entry_->terminal) set_curterm(entry_->terminal);
}

const char* Terminfo::raw(const char* capname) const {
  const std::string_view name = capname;
  const TERMTYPE& type = entry_->terminal->type;
  if (const Known* known = findKnown(kFirstStrings, name)) {
    if (known->place == kExtended) return extendedString(type, name);
    return known->place < type.num_Strings - type.ext_Strings ? present(type.Strings[known->place]) : nullptr;
  }
  auto& strings = entry_->strings;
  if (!entry_->indexed) {
    strings = stringsOf(*entry_->terminal);
    entry_->indexed = true;
  }
  const auto it = std::lower_bound(strings.begin(), strings.end(), name,
                                   [](const auto& entry, std::string_view n) { return entry.first < n; });
  return it != strings.end() && it->first == name ? it->second : nullptr;
}

// tputs reads the current entry (its speed, xon): this one is made current first.
std::string Terminfo::get(const char* capname) const {
  select();
  return expand(raw(capname));
}

std::string Terminfo::format(const char* capname, int p1) const {
  const char* s = raw(capname);
  if (s == nullptr) return {};
  select();
  return expand(tiparm(s, p1));
}

std::string Terminfo::format(const char* capname, int p1, int p2) const {
  const char* s = raw(capname);
  if (s == nullptr) return {};
  select();
  return expand(tiparm(s, p1, p2));
}

std::string Terminfo::format(const char* capname, const std::array<int, 9>& p) const {
  const char* s = raw(capname);
  if (s == nullptr) return {};
  select();
  return expand(tiparm(s, p[0], p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8]));
}

int Terminfo::number(const char* capname) const {
  // The entry keeps numbers as shorts; a larger one reads as the largest short, and only
  // tigetnum gives it whole.
  if (std::string_view(capname) == "colors") {
    const TERMTYPE& type = entry_->terminal->type;
    const int n = max_colors < type.num_Numbers - type.ext_Numbers ? type.Numbers[max_colors] : -1;
    if (n < 32767) return n < 0 ? -1 : n;
  }
  select();
  const int n = tigetnum(capname);
  return n < 0 ? -1 : n;
}

bool Terminfo::flag(const char* capname) const {
  if (const Known* known = findKnown(kFirstFlags, capname)) {
    const TERMTYPE& type = entry_->terminal->type;
    return known->place < type.num_Booleans - type.ext_Booleans && type.Booleans[known->place] > 0;
  }
  select();
  return tigetflag(capname) > 0;
}

}  // namespace telvex
