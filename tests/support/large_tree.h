// A folder tree of a test's own that one folder scan takes seconds to walk: many folders, each of
// many project files and as many other files. Every file is a hard link to one of two, so that
// making the tree costs a link a file. Removed when the object goes.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace moskel::testing {

class LargeTree {
 public:
  explicit LargeTree(int folders = 40, int per_folder = 1000) {
    std::string pattern = (std::filesystem::temp_directory_path() / "moskel-large-tree-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
    const std::filesystem::path project = root_ / "project.source";
    const std::filesystem::path other = root_ / "other.source";
    std::ofstream(project) << R"({"version":"1.0.0","metadata":{"name":"Plan","createdAt":"c",)"
                           << R"("modifiedAt":"m"},"workspace":{"blocks":{}},"settings":{}})";
    std::ofstream(other) << "notes";
    for (int f = 0; f < folders; ++f) {
      const std::filesystem::path folder = root_ / ("folder-" + std::to_string(f));
      std::filesystem::create_directory(folder);
      for (int i = 0; i < per_folder; ++i) {
        const std::string name = std::to_string(i);
        ::link(project.c_str(), (folder / (name + ".moskel")).c_str());
        ::link(other.c_str(), (folder / (name + ".txt")).c_str());
      }
    }
  }
  ~LargeTree() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  LargeTree(const LargeTree&) = delete;
  LargeTree& operator=(const LargeTree&) = delete;

  std::string root() const { return root_.string(); }

  // Whether this process holds a folder of the tree open: a scan is walking it.
  bool walked_now() const {
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
      std::error_code unreadable;
      const std::string target = std::filesystem::read_symlink(fd.path(), unreadable).string();
      if (!unreadable && target.starts_with(root_.string() + "/")) return true;
    }
    return false;
  }

 private:
  std::filesystem::path root_;
};

}  // namespace moskel::testing
