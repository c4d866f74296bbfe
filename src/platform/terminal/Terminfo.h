// A thin wrapper over the terminfo layer of ncurses (setupterm, tigetstr, tigetnum,
// tigetflag, tiparm, tputs). Every escape sequence the terminal device sends or expects
// comes from here. Only this file's implementation includes the ncurses headers.
#pragma once

#include <array>
#include <memory>
#include <string>

namespace telvex {

class Terminfo {
 public:
  // The entry for terminal type `name`; nullptr when there is none. No terminal is touched.
  static std::unique_ptr<Terminfo> load(const std::string& name);
  ~Terminfo();
  Terminfo(const Terminfo&) = delete;
  Terminfo& operator=(const Terminfo&) = delete;

  // The capability as stored; nullptr when the terminal lacks it.
  const char* raw(const char* capname) const;
  // Whether the terminal has the string capability.
  bool has(const char* capname) const { return raw(capname) != nullptr; }
  // A string capability ready to send, as tputs sends it less its padding delays; "" when absent.
  std::string get(const char* capname) const;
  // A parameterised string capability, expanded by tiparm then tputs; "" when absent.
  std::string format(const char* capname, int p1) const;
  std::string format(const char* capname, int p1, int p2) const;
  // One with nine parameters, as sgr takes them.
  std::string format(const char* capname, const std::array<int, 9>& p) const;
  // A numeric capability, -1 when absent; a boolean one.
  int number(const char* capname) const;
  bool flag(const char* capname) const;

 private:
  struct Entry;
  explicit Terminfo(Entry* entry) : entry_(entry) {}
  // Makes this entry the current one of ncurses.
  void select() const;
  Entry* entry_;
};

}  // namespace telvex
