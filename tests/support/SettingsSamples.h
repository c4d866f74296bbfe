// The settings files and values the settings tests share: the defaults' bytes and one custom set.
#pragma once

#include <string>

#include "settings/Settings.h"

namespace telvex::testing {

inline const std::string kDefaultFile = " 11 \r\n 0 \r\nc:\\\r\nc:\\pcplus\\\r\n";
inline const std::string kCustomFile = " 14 \r\n 1 \r\nd:\\in\\\r\ne:\\tel\\\r\n";

inline Settings make(float foreground, float background, std::string downloadPath, std::string programPath) {
  Settings s;
  s.foreground = foreground;
  s.background = background;
  s.downloadPath = std::move(downloadPath);
  s.programPath = std::move(programPath);
  return s;
}

// The values that kCustomFile holds.
inline const Settings kCustom = make(14, 1, "d:\\in\\", "e:\\tel\\");

}  // namespace telvex::testing
