// What every file system behind the seam must do, run against each of them: a place holds one
// file system on a directory of its own and sets up and inspects that directory from outside it.
// Names may hold one slash: "shared/x" is x in a directory that the place provides beside the names
// of the directory itself.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "settings/FileSystem.h"

namespace telvex::testing {

class FileSystemPlace {
 public:
  virtual ~FileSystemPlace() = default;
  virtual FileSystem& files() = 0;

  // Setting up, as another program would.
  virtual void put(const std::string& name, const std::string& content, unsigned mode = 0644) = 0;
  virtual void makeDirectory(const std::string& name) = 0;
  // A symbolic link holding target, which is read from the link's own directory.
  virtual void symlink(const std::string& name, const std::string& target) = 0;
  // A second name for the file of an existing name.
  virtual void link(const std::string& existing, const std::string& name) = 0;
  // Removes the entry (a link itself).
  virtual void erase(const std::string& name) = 0;
  // Gives the entry itself (a link is not followed) to another owner, as root can; "." is the directory.
  virtual void setOwner(const std::string& name, unsigned owner) = 0;
  virtual void setMode(const std::string& name, unsigned mode) = 0;
  // The absolute path of a name, for a link that holds one.
  virtual std::string absolute(const std::string& name) const = 0;
  // A write lock that someone else holds on the file until the returned handle goes.
  virtual std::shared_ptr<void> lockElsewhere(const std::string& name) = 0;

  // Looking. The entries of the directory itself, sorted.
  virtual std::vector<std::string> names() const = 0;
  // Every name below the directory, those in shared/ with it, sorted.
  virtual std::vector<std::string> allNames() const = 0;
  // The bytes a name stands for after symbolic links; "<missing>" or "<directory>" instead.
  virtual std::string content(const std::string& name) const = 0;
  virtual unsigned mode(const std::string& name) const = 0;
  virtual bool isSymlink(const std::string& name) const = 0;
  // Handles (files and directories) the file system has open now that it did not have when the place
  // was made.
  virtual int openFiles() const = 0;
  // Whether the program reads and writes files whatever their permissions (root).
  virtual bool privileged() const = 0;
};

struct FileSystemMaker {
  const char* name;
  std::function<std::unique_ptr<FileSystemPlace>()> make;
};

class FileSystemContract : public ::testing::TestWithParam<FileSystemMaker> {
 protected:
  FileSystemContract() : place_(GetParam().make()) {}
  FileSystemPlace& place() { return *place_; }
  FileSystem& files() { return place_->files(); }

 private:
  std::unique_ptr<FileSystemPlace> place_;
};

// The current directory of files, open.
inline std::unique_ptr<Directory> current(FileSystem& files) {
  std::unique_ptr<Directory> directory;
  EXPECT_EQ(files.openCurrent(directory), FileResult::Ok);
  return directory;
}

// The directory name in holder, open.
inline std::unique_ptr<Directory> opened(Directory& holder, std::string_view name) {
  std::unique_ptr<Directory> directory;
  EXPECT_EQ(holder.openDirectory(name, directory), FileResult::Ok) << name;
  return directory;
}

// The entries of directory, sorted.
inline std::vector<std::string> listed(Directory& directory) {
  std::vector<std::string> names;
  EXPECT_EQ(directory.listNames([&](std::string_view name) { names.emplace_back(name); }), FileResult::Ok);
  std::sort(names.begin(), names.end());
  return names;
}

inline void PrintTo(const FileSystemMaker& maker, std::ostream* out) { *out << maker.name; }
inline std::string makerName(const ::testing::TestParamInfo<FileSystemMaker>& info) { return info.param.name; }

}  // namespace telvex::testing
