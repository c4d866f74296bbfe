// Another user's settings file on a real directory: owners, modes and symbolic links as the kernel
// reports them through the POSIX file system.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/posix/PosixFileSystem.h"
#include "rules/Errors.h"
#include "settings/ForeignFile.h"
#include "settings/SettingsFile.h"
#include "support/ErrorOf.h"
#include "support/TemporaryDirectory.h"

namespace telvex {
namespace {

namespace fs = std::filesystem;

constexpr unsigned kOther = 4321;
const std::string kFile = " 14 \r\n 1 \r\nd:\\in\\\r\ne:\\tel\\\r\n";

// A temporary directory in which settings files are written with a given mode.
struct Directory : testing::TemporaryDirectory {
  Directory() : TemporaryDirectory("telvex-foreign") {}
  std::string at(const std::string& name) const { return *this / name; }
  void write(const std::string& name, unsigned mode = 0644) const {
    TemporaryDirectory::write(name, kFile);
    ::chmod(at(name).c_str(), mode);
  }
};

TEST(PosixForeignSettingsFile, OwnersModesAndLinksAsTheKernelHasThem) {
  const bool root = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::function<bool(const Directory&)> setUp;
    const char* refusal;  // a part of the line
  };
  const Case cases[] = {
      // (an own file, group- or world-writable: the contract of every file system)
      {"another user's",
       [](const Directory& d) { return d.write("telvex.dat"), ::chown(d.at("telvex.dat").c_str(), kOther, kOther) == 0; },
       "telvex.dat belongs to user 4321"},
      {"another user's link to an own file",
       [](const Directory& d) {
         d.write("mine.dat");
         return ::symlink("mine.dat", d.at("TELVEX.DAT").c_str()) == 0 &&
                ::lchown(d.at("TELVEX.DAT").c_str(), kOther, kOther) == 0;
       },
       "TELVEX.DAT is a symbolic link of user 4321"},
      {"own link to another user's file",
       [](const Directory& d) {
         d.write("theirs.dat");
         return ::chown(d.at("theirs.dat").c_str(), kOther, kOther) == 0 &&
                ::symlink(d.at("theirs.dat").c_str(), d.at("TELVEX.DAT").c_str()) == 0;
       },
       "(named by TELVEX.DAT) belongs to user 4321"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!root) {  // each case gives a file away
      std::cout << "[  SKIPPED ] " << c.what << ": not started as root\n";
      continue;
    }
    Directory dir;
    ASSERT_TRUE(c.setUp(dir));
    PosixFileSystem files(dir.path().string());
    const std::string refusal = foreignSettingsFile(files);
    EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    // Save Setup leaves every name as it was.
    EXPECT_EQ(testing::errorOf([&] { saveSettings(Settings{}, files); }), kPathFileAccessError);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (!entry.is_symlink()) {
        EXPECT_EQ(dir.read(entry.path().filename().string()), kFile) << entry.path();
      }
    }
  }
}

}  // namespace
}  // namespace telvex
