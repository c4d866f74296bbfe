// The file-system contract on a real directory of its own (base/work, with base/work/shared made
// when a name needs it).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/posix/PosixFileSystem.h"
#include "settings/FileSystemContract.h"
#include "support/TemporaryDirectory.h"

namespace telvex::testing {
namespace {

namespace fs = std::filesystem;

// Runs the shared file-system contract against a real directory, so that the kernel decides about
// modes, links, owners and locks. The tests prepare and inspect files through the place with
// direct system calls, while the file system under test works on the same directory through its
// own object. Descriptors are counted from /proc/self/fd, and the difference from a baseline shows
// what the file system still holds open. The listing's own descriptor is in both counts and
// cancels out.
int descriptorsOpen() {
  return static_cast<int>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator{}));
}

class PosixPlace : public FileSystemPlace {
 public:
  // The comma expression creates the directory before files_ receives its path; this relies on
  // dir_, work_ and files_ being declared in that order.
  PosixPlace() : work_(dir_.path() / "work"), files_((fs::create_directory(work_), work_.string())) {
    baseline_ = descriptorsOpen();
  }

  FileSystem& files() override { return files_; }
  // The mode given to a new file by the stream depends on the umask, so chmod sets the exact one
  // afterwards.
  void put(const std::string& name, const std::string& content, unsigned mode) override {
    const std::string path = at(name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
    ::chmod(path.c_str(), mode);
  }
  void makeDirectory(const std::string& name) override { ::mkdir(at(name).c_str(), 0755); }
  void symlink(const std::string& name, const std::string& target) override {
    at(target);  // a link into shared/ finds the directory there, even where it leads to nothing
    if (::symlink(target.c_str(), at(name).c_str()) != 0) throw std::runtime_error("cannot make the link " + name);
  }
  void link(const std::string& existing, const std::string& name) override {
    if (::link(at(existing).c_str(), at(name).c_str()) != 0) throw std::runtime_error("cannot link " + name);
  }
  void erase(const std::string& name) override { ::unlink(at(name).c_str()); }
  // lchown changes a link itself, not its target, and the number serves as both user and group.
  void setOwner(const std::string& name, unsigned owner) override {
    if (::lchown(at(name).c_str(), owner, owner) != 0) throw std::runtime_error("cannot give away " + name);
  }
  void setMode(const std::string& name, unsigned mode) override { ::chmod(at(name).c_str(), mode); }
  std::string absolute(const std::string& name) const override { return path(name); }
  // An open-file-description lock conflicts with other opens even within one process, which a
  // classic fcntl lock would not. Zero start and length cover the whole file.
  std::shared_ptr<void> lockElsewhere(const std::string& name) override {
    const int fd = ::open(at(name).c_str(), O_RDWR | O_CLOEXEC);
    struct flock request {};
    request.l_type = F_WRLCK;
    request.l_whence = SEEK_SET;
    if (fd < 0 || ::fcntl(fd, F_OFD_SETLK, &request) != 0) throw std::runtime_error("cannot lock " + name);
    ++held_;
    // A shared_ptr runs its deleter even for a null pointer, so dropping the last copy releases
    // the lock. The deleter uses this, so the handle must not outlive the place.
    return std::shared_ptr<void>(nullptr, [this, fd](void*) {
      ::close(fd);
      --held_;
    });
  }

  std::vector<std::string> names() const override {
    std::vector<std::string> result;
    for (const auto& entry : fs::directory_iterator(work_)) {
      const std::string name = entry.path().filename().string();
      // Hidden only when at() made it as a side effect.
      if (!(madeShared_ && name == "shared")) result.push_back(name);
    }
    std::sort(result.begin(), result.end());
    return result;
  }
  std::vector<std::string> allNames() const override {
    std::vector<std::string> result = names();
    if (madeShared_) {
      for (const auto& entry : fs::directory_iterator(work_ / "shared"))
        result.push_back("shared/" + entry.path().filename().string());
    }
    std::sort(result.begin(), result.end());
    return result;
  }
  std::string content(const std::string& name) const override {
    struct stat st {};
    // stat follows links, so a dangling link reads as missing.
    if (::stat(path(name).c_str(), &st) != 0) return "<missing>";
    if (S_ISDIR(st.st_mode)) return "<directory>";
    std::ifstream in(path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  unsigned mode(const std::string& name) const override {
    struct stat st {};
    ::stat(path(name).c_str(), &st);
    return st.st_mode & 07777;
  }
  bool isSymlink(const std::string& name) const override { return fs::is_symlink(path(name)); }
  // With a baseline of 5, one lock held and 7 open now, the result is 1.
  int openFiles() const override { return descriptorsOpen() - baseline_ - held_; }
  bool privileged() const override { return ::geteuid() == 0; }

 private:
  std::string path(const std::string& name) const { return (work_ / name).string(); }
  // The path of name, with shared/ made when it is in there.
  std::string at(const std::string& name) {
    // Only the modifying calls come through here; const queries use path() and create nothing.
    if (name.starts_with("shared/") && !madeShared_) {
      fs::create_directory(work_ / "shared");
      madeShared_ = true;
    }
    return path(name);
  }

  TemporaryDirectory dir_{"telvex-contract"};
  fs::path work_;
  PosixFileSystem files_;
  bool madeShared_ = false;
  int baseline_ = 0;
  int held_ = 0;
};

INSTANTIATE_TEST_SUITE_P(Posix, FileSystemContract,
                         ::testing::Values(FileSystemMaker{"Posix", [] { return std::make_unique<PosixPlace>(); }}),
                         makerName);

}  // namespace
}  // namespace telvex::testing
