#include "platform/terminal/Terminfo.h"

#include <term.h>

namespace telvex {

struct Terminfo::Entry {
  TERMINAL* terminal;
};

namespace {

std::string* sink = nullptr;

int putOne(int c) {
  sink->push_back(static_cast<char>(c));
  return c;
}

// Padding ($<n>) is for real serial lines; on a pseudo-terminal it only costs NUL bytes or
// sleeps, so it is taken out before tputs sees the string.
std::string withoutPadding(const char* s) {
  std::string text;
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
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

Terminfo::~Terminfo() {
  if (cur_term == entry_->terminal) set_curterm(nullptr);
  del_curterm(entry_->terminal);
  delete entry_;
}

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
