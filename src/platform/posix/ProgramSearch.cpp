#include "platform/posix/ProgramSearch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace telvex {

std::string findProgram(std::string_view program, const char* searchPath) {
  // A name with a slash in it is a path: it is never put under a directory of PATH.
  if (program.empty() || program.find('/') != std::string_view::npos) return {};
  std::string_view rest = searchPath != nullptr ? searchPath : "/bin:/usr/bin";
  for (;;) {
    const std::size_t colon = rest.find(':');
    const std::string_view directory = rest.substr(0, colon);
    if (directory.starts_with('/')) {
      std::string candidate(directory);
      if (!candidate.ends_with('/')) candidate += '/';
      candidate += program;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
        return candidate;
      }
    }
    if (colon == std::string_view::npos) return {};
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace telvex
