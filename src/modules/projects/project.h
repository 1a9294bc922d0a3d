// The project record and all of its JSON forms: the file text, the compact answer form, the free
// value that exports embed, and reading from JSON text or from a parsed value with one set of
// rules and failure texts. Pure functions; callable from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/json_reader.h"
#include "core/result.h"

namespace moskel::projects {

struct ProjectMetadata {
  std::string name;
  std::optional<std::string> description;
  std::string created_at;
  std::string modified_at;
  std::optional<std::string> author;
  std::vector<std::string> tags;

  bool operator==(const ProjectMetadata&) const = default;
};

struct MoskeProject {
  std::string version;
  ProjectMetadata metadata;
  Json workspace;  // the block editor's serialization, held as given
  Json settings;   // the view settings, held as given

  bool operator==(const MoskeProject&) const = default;
};

// A fresh project named `name`, stamped with `timestamp` for both creation and modification,
// with an empty workspace and the view at its origin.
MoskeProject new_project(std::string name, const std::string& timestamp);

// Readers for `json::read_struct` (the bridge's record argument uses these too).
void read_record(json::Source& source, ProjectMetadata& metadata);
void read_record(json::Source& source, MoskeProject& project);

// From file text; failures end with "at line L column C", but for nesting deeper than a file may
// (json::kFileTooDeep).
Result<MoskeProject> parse_project_text(std::string_view text);
// The metadata of file text that `parse_project_text` accepts, refusing what it refuses; the
// workspace and settings are checked and dropped without being built.
Result<ProjectMetadata> parse_project_metadata_text(std::string_view text);
// From an already parsed value; failures carry no position.
Result<MoskeProject> project_from_json_value(const Json& value);

// Members in declared order, absent optionals and empty tags left out (file and answers).
void to_json(OrderedJson& json, const ProjectMetadata& metadata);
void to_json(OrderedJson& json, const MoskeProject& project);

// The file text: indented by two blanks, no final line break.
std::string project_to_file_text(const MoskeProject& project);
// The same members as a free value, so its keys come out in byte order wherever it is written.
Json project_to_json_value(const MoskeProject& project);

}  // namespace moskel::projects
