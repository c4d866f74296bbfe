// Where the running program's file is.
#pragma once

#include <string>

namespace telvex {

// The absolute path of the running program's file, its links resolved; empty when it cannot be told.
std::string executablePath();

}  // namespace telvex
