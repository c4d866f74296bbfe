// Starting programs on the host, and the environment this process runs with.
#pragma once

#include <string>
#include <vector>

#include "services/Command.h"

namespace telvex {

// fork and exec with the environment, current directory and standard descriptors of this
// process; the child starts with default signal dispositions and an empty signal mask.
// While the child runs, SIGINT and the terminal's quit key are the child's; a signal that ends
// this process ends the child first (ForwardedSignals). A program named by an absolute path is run
// as it is; a bare name is looked up in PATH (findProgram), never in the current directory; any
// other relative name (./x, ../x, bin/x) is not run (ENOENT).
class SpawnProcessLauncher : public ProcessLauncher {
 public:
  int run(const std::string& name, const std::vector<std::string>& arguments) override;
};

// The environment of this process, for CommandRunner.
const char* const* processEnvironment();

}  // namespace telvex
