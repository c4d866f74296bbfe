#include "platform/terminal/Terminfo.h"

#include <term.h>

#include <cstring>

namespace telvex {

struct Terminfo::Entry {
  TERMINAL* terminal;
};

namespace {

// A string as tigetstr gives it, nullptr when it is absent, cancelled, empty or no string name.
const char* present(const char* value) {
  return value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0' ? nullptr : value;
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
  return std::unique_ptr<Terminfo>(new Terminfo(new Entry{loaded}));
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

// tigetstr and its kin read the current entry: this one is made current first.
const char* Terminfo::raw(const char* capname) const {
  select();
  return present(tigetstr(capname));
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
