// The four user settings, kept for the whole run and stored in TELVEX.DAT.
#pragma once

#include <string>

#include "console/Colours.h"

namespace telvex {

struct Settings {
  float foreground = colours::kLightCyan;  // text colour number
  float background = colours::kBlack;      // background colour number
  std::string downloadPath = "c:\\";
  std::string programPath = "c:\\pcplus\\";
  // A path read as UTF-8 that holds characters the PC set lacks is kept in the file's own bytes
  // instead of PC bytes, so that it reaches commands and a later save unchanged.
  bool downloadPathVerbatim = false;
  bool programPathVerbatim = false;
};

}  // namespace telvex
