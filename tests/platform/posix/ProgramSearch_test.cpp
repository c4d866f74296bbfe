#include "platform/posix/ProgramSearch.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/TemporaryDirectory.h"

namespace telvex {
namespace {

namespace fs = std::filesystem;

TEST(FindProgram, SearchesABareNameInTheAbsoluteDirectoriesOfPathOnly) {
  const testing::TemporaryDirectory temporary("telvex-search");
  const fs::path& dir = temporary.path();
  for (const char* sub : {"bin", "noexec", "tree/bin"}) fs::create_directories(dir / sub);
  const auto program = [&](const std::string& name, unsigned mode) {
    std::ofstream(dir / name) << "#!/bin/sh\n";
    ::chmod((dir / name).c_str(), mode);
  };
  program("bin/cmd", 0755);
  program("noexec/cmd", 0644);
  program("tree/bin/cmd", 0755);
  fs::create_directory(dir / "bin/dir");  // a directory is no program

  const std::string d = dir.string();
  struct Case {
    std::string name;
    std::string path;  // PATH
    std::string found;
  };
  const Case cases[] = {
      {"cmd", d + "/bin", d + "/bin/cmd"},
      {"cmd", d + "/noexec:" + d + "/bin/", d + "/bin/cmd"},
      {"cmd", ":.:bin:" + d + "/bin", d + "/bin/cmd"},
      // A name with a slash is no bare name: never looked for under PATH, nor from here.
      {"bin/cmd", d + "/tree", ""},
      {"./cmd", d + "/bin", ""},
      {"../bin/cmd", d + "/tree", ""},
      {"../../bin/cmd", d + "/tree/bin", ""},
      {"../../../" + dir.filename().string() + "/bin/cmd", d + "/tree/bin", ""},
      {"/cmd", d + "/bin", ""},
      {"cmd", "", ""},
      {"cmd", ".:bin:tree/bin", ""},
      {"cmd", d + "/noexec", ""},
      {"dir", d + "/bin", ""},
      {"", d + "/bin", ""},
  };
  // Relative entries would find the programs from here.
  const fs::path here = fs::current_path();
  fs::current_path(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + " in PATH=" + c.path);
    EXPECT_EQ(findProgram(c.name, c.path.c_str()), c.found);
  }
  fs::current_path(here);
  EXPECT_EQ(findProgram("sh", nullptr), "/bin/sh");  // no PATH: the system's default
}

}  // namespace
}  // namespace telvex
