/*
 * Reads terminal capabilities from an entry of its own, although the library works on one global
 * current terminal. Each lookup therefore selects the entry first, and strings then pass through
 * tiparm, if they take parameters, and tputs.
 */
#include "console/Terminfo.h"

#include <term.h>

namespace telvex {

struct Terminfo::Entry {
  TERMINAL* terminal;
};

namespace {

// The tputs callback has no argument for a destination, so expand sets this just for the length of
// its call.
std::string* sink = nullptr;

int putOne(int c) {
  sink->push_back(static_cast<char>(c));
  return c;
}

std::string expand(const char* s) {
  std::string out;
  if (s == nullptr) return out;
  sink = &out;
  tputs(s, 1, putOne);
  sink = nullptr;
  return out;
}

}  // namespace

std::unique_ptr<Terminfo> Terminfo::load(const std::string& name, int fd) {
  if (name.empty()) return nullptr;
  TERMINAL* previous = set_curterm(nullptr);
  int status = 0;
  // With a status pointer given, setupterm returns on failure instead of printing a message and
  // exiting.
  const int rc = setupterm(name.c_str(), fd, &status);
  TERMINAL* loaded = cur_term;
  // Puts back the caller's current terminal, whether or not loading worked.
  set_curterm(previous);
  if (rc != 0 || status != 1 || loaded == nullptr) {
    if (loaded != nullptr && loaded != previous) del_curterm(loaded);
    return nullptr;
  }
  return std::unique_ptr<Terminfo>(new Terminfo(new Entry{loaded}));
}

Terminfo::~Terminfo() {
  // Detaches the entry first, so that cur_term does not point to freed memory.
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
  // tigetstr gives -1 for a name that is no string capability and null for an absent one; both,
  // and an empty string, become nullptr.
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
