// The folder scan: finds every project file below a folder and sums each up for the project
// index, newest first. Blocking file-system work; call it from a worker thread.
#pragma once

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace moskel::projects {

struct ProjectSummary {
  std::string path;
  std::string name;
  std::optional<std::string> description;
  std::vector<std::string> tags;
  std::string modified_at;
};

// `description` is written as null when there is none.
void to_json(OrderedJson& json, const ProjectSummary& summary);

// Folders nested deeper than this below the chosen one are not entered.
inline constexpr int kMaxScanDepth = 64;

// Walks `folder_path` depth first in listing order and reads every "*.moskel" file that parses
// as a project; sub-folders whose name starts with "." or is "target" or "node_modules" are left
// out, and so is anything that cannot be listed, read or parsed. Each folder is entered once,
// however many links lead to it. Stable-sorted by `modifiedAt` text, newest first. Fails only
// when the chosen folder is missing, no folder, or cannot be listed, and when `stopping` is asked
// to stop: it is checked at every entry, so that the walk ends at once however large the tree.
Result<std::vector<ProjectSummary>> scan_projects_folder(const std::string& folder_path,
                                                         std::stop_token stopping = {});

}  // namespace moskel::projects
