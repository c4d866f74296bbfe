// Finding a program named without an absolute path, as the shell finds a command.
#pragma once

#include <string>
#include <string_view>

namespace telvex {

// The first executable regular file directory/program under the absolute directories of searchPath (a
// PATH value; the system's default search path when null), or empty when there is none. The current
// directory is never searched: an empty or relative entry of PATH is passed over. Only a bare name is
// searched: a program with a slash in it (./x, ../x, bin/x) is never found.
std::string findProgram(std::string_view program, const char* searchPath);

}  // namespace telvex
