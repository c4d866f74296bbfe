// The four user settings, kept for the whole run and stored in TELVEX.DAT.
#pragma once

#include <string>

namespace telvex {

struct Settings {
  float foreground = 11;  // text colour number
  float background = 0;   // background colour number
  std::string downloadPath = "c:\\";
  std::string programPath = "c:\\pcplus\\";
};

}  // namespace telvex
