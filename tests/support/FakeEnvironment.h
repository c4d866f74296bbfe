// A fixed environment in the form of environ, for the command runner's lookup.
#pragma once

#include <string>
#include <vector>

#include "services/Command.h"

namespace telvex::testing {

class FakeEnvironment {
 public:
  explicit FakeEnvironment(std::vector<std::string> entries) : entries_(std::move(entries)) {
    for (const auto& entry : entries_) pointers_.push_back(entry.c_str());
    pointers_.push_back(nullptr);
  }
  FakeEnvironment(const FakeEnvironment&) = delete;
  FakeEnvironment& operator=(const FakeEnvironment&) = delete;

  EnvironmentSource source() const {
    return [this] { return pointers_.data(); };
  }

 private:
  std::vector<std::string> entries_;
  std::vector<const char*> pointers_;
};

}  // namespace telvex::testing
