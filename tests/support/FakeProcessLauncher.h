// A process launcher that records what it was asked to run and answers with a set result.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "services/Command.h"

namespace telvex::testing {

class FakeProcessLauncher : public ProcessLauncher {
 public:
  struct Run {
    std::string program;
    std::vector<std::string> arguments;
  };

  int run(const std::string& program, const std::vector<std::string>& arguments) override {
    runs.push_back({program, arguments});
    if (duringRun) duringRun();
    return result;
  }

  int result = 0;                   // 0, or the errno value of a start that failed
  std::function<void()> duringRun;  // stands for what the command does while it runs
  std::vector<Run> runs;
};

}  // namespace telvex::testing
