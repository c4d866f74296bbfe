#include "platform/terminal/Terminfo.h"

#include <term.h>

namespace telvex {

struct Terminfo::Entry {
  TERMINAL* terminal;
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

const char* Terminfo::raw(const char* capname) const {
  select();
  const char* s = tigetstr(capname);
  if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return nullptr;
  return s;
}

std::string Terminfo::get(const char* capname) const { return expand(raw(capname)); }

std::string Terminfo::format(const char* capname, int p1) const {
  const char* s = raw(capname);
  return s == nullptr ? std::string{} : expand(tiparm(s, p1));
}

std::string Terminfo::format(const char* capname, int p1, int p2) const {
  const char* s = raw(capname);
  return s == nullptr ? std::string{} : expand(tiparm(s, p1, p2));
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
