// A fresh directory under the system's temporary directory, removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace telvex::testing {

// Holds the path of a directory made by the constructor; the helpers for writing, reading and
// listing build on that path, and the destructor deletes the tree, so the object must outlive the
// use of its files.
class TemporaryDirectory {
 public:
  explicit TemporaryDirectory(const std::string& prefix = "telvex-test") {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    // mkdtemp overwrites the six X characters in pattern itself, so the final name is known only
    // after the call.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TemporaryDirectory() {
    // The error_code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // A copy would remove the directory while the other object still uses it.
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Names must be relative: joining an absolute one discards path_.
  std::filesystem::path path(const std::string& name) const { return path_ / name; }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

  void write(const std::string& name, std::string_view bytes) const {
    std::ofstream out(path(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Flushing brings buffered write errors out here, where they can still throw.
    if (!out.flush()) throw std::runtime_error("cannot write " + path(name).string());
  }
  // Throws when the file cannot be read.
  std::string read(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path(name).string());
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
  }
  bool exists(const std::string& name) const { return std::filesystem::exists(path(name)); }
  // The names of the entries, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) result.push_back(entry.path().filename());
    // directory_iterator gives no fixed order.
    std::sort(result.begin(), result.end());
    return result;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace telvex::testing
