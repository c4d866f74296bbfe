// The file-system contract on the in-memory directory.
#include <algorithm>

#include "settings/FileSystemContract.h"
#include "support/MemoryFileSystem.h"

namespace telvex::testing {
namespace {

// Lets the shared FileSystemContract tests run in memory: the set-up calls and the FileSystem
// under test work on the one files_, so what a test puts there is what the program sees.
class MemoryPlace : public FileSystemPlace {
 public:
  FileSystem& files() override { return files_; }
  void put(const std::string& name, const std::string& content, unsigned mode) override {
    files_.put(name, content, mode);
  }
  void makeDirectory(const std::string& name) override { files_.makeDirectory(name); }
  void symlink(const std::string& name, const std::string& target) override {
    files_.makeDirectoriesFor(target);  // a link into shared/ finds the directory there, as on a real one
    files_.symlink(name, target);
  }
  void link(const std::string& existing, const std::string& name) override { files_.link(existing, name); }
  void erase(const std::string& name) override { files_.erase(name); }
  void setOwner(const std::string& name, unsigned owner) override { files_.setOwner(name, owner); }
  void setMode(const std::string& name, unsigned mode) override { files_.entry(name).mode = mode; }
  std::string absolute(const std::string& name) const override { return "/work/" + name; }
  std::shared_ptr<void> lockElsewhere(const std::string& name) override {
    const std::shared_ptr<MemoryFileSystem::Entry> file = files_.find(name);
    file->lockedByOther = true;
    // The pointer is null, but its deleter still runs when the last copy goes, and that ends the
    // lock. The lambda holds the entry, so this works even after the name is erased. The name has
    // to exist when the lock is taken.
    return std::shared_ptr<void>(nullptr, [file](void*) { file->lockedByOther = false; });
  }

  std::vector<std::string> names() const override {
    std::vector<std::string> result = files_.names();
    // Keeps the top directory only: TELVEX.DAT stays, shared/alias.dat goes.
    std::erase_if(result, [](const std::string& n) { return n.find('/') != std::string::npos; });
    return result;
  }
  std::vector<std::string> allNames() const override { return files_.names(); }
  std::string content(const std::string& name) const override {
    const std::shared_ptr<MemoryFileSystem::Entry> file = files_.find(name);
    // A missing name or a directory gives a marker text, so a comparison fails instead of reading
    // through null.
    return !file ? "<missing>" : file->directory ? "<directory>" : file->content;
  }
  unsigned mode(const std::string& name) const override { return files_.find(name)->mode; }
  bool isSymlink(const std::string& name) const override { return files_.isSymlink(name); }
  // Open directories count too, so a test for 0 also finds a directory left open.
  int openFiles() const override { return files_.openFiles() + files_.openDirectories(); }
  bool privileged() const override { return files_.userId == 0; }

 private:
  MemoryFileSystem files_;
};

// Each make() builds a new, empty place, so nothing carries over between cases.
INSTANTIATE_TEST_SUITE_P(Memory, FileSystemContract,
                         ::testing::Values(FileSystemMaker{"Memory", [] { return std::make_unique<MemoryPlace>(); }}),
                         makerName);

}  // namespace
}  // namespace telvex::testing
