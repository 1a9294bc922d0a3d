/*
 * Collects project summaries from a folder tree. scan_projects_folder checks the chosen folder,
 * then a single Walk recurses through it, gathering matches in `found` and remembering entered
 * folders across all levels. A failure to open the top folder is returned, while one in a
 * sub-folder only leaves that branch out. The stop token is tested again after the walk, before
 * the results are sorted and moved out.
 */
#include "modules/projects/project_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <set>
#include <utility>

#include "core/file_path.h"
#include "core/file_read.h"
#include "core/utf8.h"
#include "modules/projects/project.h"
#include "modules/projects/project_files.h"

namespace moskel::projects {

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The last "." of the name starts the extension, unless it is the name's first character.
bool has_project_extension(std::string_view name) {
  // "a.b.moskel" passes, while "a.moskel.bak" and "A.MOSKEL" do not, since the comparison is
  // case-sensitive.
  auto dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "moskel";
}

bool skipped_folder(std::string_view name) {
  return name.starts_with('.') || name == "target" || name == "node_modules";
}

class Walk {
 public:
  explicit Walk(std::stop_token stopping) : stopping_(std::move(stopping)) {}

  std::vector<ProjectSummary> found;
  bool stopped() const { return stopping_.stop_requested(); }

  // `shown` is the path as the answer spells it (names made valid text), `real` the bytes to open.
  Result<Unit> scan_directory(const std::string& real, const std::string& shown, int depth) {
    std::unique_ptr<DIR, DirCloser> dir(opendir(real.c_str()));
    if (!dir) {
      return make_error("Failed to read directory " + shown + ": " + os_error_text(errno));
    }
    struct stat self {};
    // Identity is taken from the opened handle and recorded before any entry is visited, so a link
    // back to this folder from below is recognised. Device and inode go together because inode
    // numbers repeat across file systems.
    if (fstat(dirfd(dir.get()), &self) == 0) entered_.insert({self.st_dev, self.st_ino});
    while (!stopped()) {
      errno = 0;
      dirent* entry = readdir(dir.get());
      if (entry == nullptr) break;  // the end, or an entry the listing cannot give
      std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string real_child = join(real, name);
      std::string shown_child = join(shown, replace_invalid_utf8(name));
      struct stat info {};
      // stat follows links, so a link to a folder is walked like a folder; a name that cannot be
      // examined goes on to the extension test.
      bool is_folder = stat(real_child.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
      if (is_folder) {
        // The chosen folder has depth 0, so folders at depth 64 are still listed but their
        // sub-folders are not entered.
        if (skipped_folder(name) || depth >= kMaxScanDepth) continue;
        // With several links to one folder, the first one listed decides the path that is shown.
        if (entered_.contains({info.st_dev, info.st_ino})) continue;
        (void)scan_directory(real_child, shown_child, depth + 1);
      } else if (has_project_extension(name)) {
        read_project(real_child, std::move(shown_child));
      }
    }
    return Unit{};
  }

 private:
  static std::string join(const std::string& folder, std::string_view name) {
    std::string path = folder;
    if (path.empty() || (path.back() != '/' && path.back() != '\\')) path += '/';
    path += name;
    return path;
  }

  void read_project(const std::string& real, std::string shown) {
    // A file that fails to read or parse is dropped without ending the scan.
    auto text = read_text_file(real);
    if (!text) return;
    auto read = parse_project_metadata_text(*text);
    if (!read) return;
    ProjectMetadata& metadata = *read;
    found.push_back(ProjectSummary{std::move(shown), std::move(metadata.name),
                                   std::move(metadata.description), std::move(metadata.tags),
                                   std::move(metadata.modified_at)});
  }

  std::stop_token stopping_;
  std::set<std::pair<dev_t, ino_t>> entered_;
};

}  // namespace

void to_json(OrderedJson& json, const ProjectSummary& summary) {
  json = OrderedJson::object();
  json["path"] = summary.path;
  json["name"] = summary.name;
  json["description"] = summary.description ? OrderedJson(*summary.description) : OrderedJson();
  // Written even when empty, unlike in the project file.
  json["tags"] = summary.tags;
  json["modifiedAt"] = summary.modified_at;
}

Result<std::vector<ProjectSummary>> scan_projects_folder(const std::string& folder_path,
                                                         std::stop_token stopping) {
  struct stat info {};
  if (!is_whole_path(folder_path) || stat(folder_path.c_str(), &info) != 0) {
    return make_error("Folder not found: " + folder_path);
  }
  if (!S_ISDIR(info.st_mode)) return make_error("Not a directory: " + folder_path);
  Walk walk(std::move(stopping));
  auto listed = walk.scan_directory(folder_path, folder_path, 0);
  if (!listed) return make_error(listed.error());
  // A walk cut short lists only part of the tree, which is no answer.
  if (walk.stopped()) {
    return make_error("Failed to read directory " + folder_path + ": " + os_error_text(ECANCELED));
  }
  std::stable_sort(walk.found.begin(), walk.found.end(),
                   [](const ProjectSummary& a, const ProjectSummary& b) {
                     // Plain text comparison, so "2024-02-01" comes before "2024-01-31"; it
                     // matches time order only while the stamps share one format. Equal stamps
                     // keep their walk order.
                     return a.modified_at > b.modified_at;
                   });
  return std::move(walk.found);
}

}  // namespace moskel::projects
