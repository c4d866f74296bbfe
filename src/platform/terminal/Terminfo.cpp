#include "platform/terminal/Terminfo.h"

#include <term.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

namespace telvex {

struct Terminfo::Entry {
  TERMINAL* terminal;
  // The string capabilities the entry has, sorted by name. tigetstr walks through every name
  // at each call; the device asks for some two hundred at start.
  std::vector<std::pair<std::string_view, const char*>> strings;
};

namespace {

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

// A capability's string as tputs sends it, without the delays it would add.
std::string expand(const char* s) {
  std::string out;
  if (s == nullptr) return out;
  const std::string text = withoutPadding(s);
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
  const int standard = type.num_Strings - type.ext_Strings;
  for (int i = 0; i < type.num_Strings; ++i) {
    const char* value = type.Strings[i];
    if (value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0') continue;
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

std::unique_ptr<Terminfo> Terminfo::load(const std::string& name, int fd) {
  if (name.empty()) return nullptr;
  TERMINAL* previous = set_curterm(nullptr);
  int status = 0;
  const int rc = setupterm(name.c_str(), fd, &status);
  TERMINAL* loaded = cur_term;
  set_curterm(previous);
  if (rc != 0 || status != 1 || loaded == nullptr) {
    if (loaded != nullptr && loaded != previous) del_curterm(loaded);
    return nullptr;
  }
  return std::unique_ptr<Terminfo>(new Terminfo(new Entry{loaded, stringsOf(*loaded)}));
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
  const auto& strings = entry_->strings;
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
  select();
  const int n = tigetnum(capname);
  return n < 0 ? -1 : n;
}

bool Terminfo::flag(const char* capname) const {
  select();
  return tigetflag(capname) > 0;
}

}  // namespace telvex
