// What the tests of the settings file on real directories share: the files' bytes, a temporary
// directory, children under a deadline and a tmpfs of their own.
#pragma once

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "platform/posix/PosixFileSystem.h"
#include "rules/Errors.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsFormat.h"
#include "support/ErrorOf.h"
#include "support/ForkedChild.h"
#include "support/SettingsSamples.h"
#include "support/TemporaryDirectory.h"

namespace telvex::posixtest {

namespace fs = std::filesystem;

using testing::kCustomFile;
using testing::kDefaultFile;

inline Settings custom() { return testing::kCustom; }

using testing::ExitStatus;
using testing::errorOf;
using testing::runInChild;

using testing::TemporaryDirectory;

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

inline void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
  }
  ::chmod(path.c_str(), mode);
}

inline unsigned modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

inline mode_t currentUmask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

// Runs body in a forked child within a deadline of 20 s.
inline ExitStatus inChild(const std::function<int(std::string& message)>& body) { return runInChild(body, 20.0); }

constexpr int kSkip = 77;

// Mounts a small tmpfs on path in a private mount namespace of this (child) process.
inline bool mountTmpfs(const std::string& path, const char* options, std::string& message) {
  if (::unshare(CLONE_NEWNS) != 0) {
    message = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
    return false;
  }
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount("telvex-test", path.c_str(), "tmpfs", 0, options) != 0) {
    message = std::string("mount tmpfs: ") + std::strerror(errno);
    return false;
  }
  return true;
}

#define CHILD_CHECK(condition, code) \
  do { \
    if (!(condition)) { \
      message = "failed: " #condition; \
      return code; \
    } \
  } while (false)

}  // namespace telvex::posixtest
