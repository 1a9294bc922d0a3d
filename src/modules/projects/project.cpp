/*
 * Converts the project record to and from JSON. Both file-text readers and the parsed-value reader
 * go through read_project and its one field table, so the three expect the same members. Each
 * fills a local record and hands it out only after the whole input has passed, so a failure never
 * exposes a half-filled project. Writing has two forms: to_json keeps the declared order for files
 * and answers, and project_to_json_value builds a sorted value for embedding.
 */
#include "modules/projects/project.h"

namespace moskel::projects {

MoskeProject new_project(std::string name, const std::string& timestamp) {
  MoskeProject project;
  project.version = "1.0.0";
  project.metadata.name = std::move(name);
  project.metadata.created_at = timestamp;
  project.metadata.modified_at = timestamp;
  // Set explicitly, because a default Json would be written as null rather than as an empty
  // object.
  project.workspace = Json::object();
  project.settings = Json{{"zoom", 1.0}, {"scrollX", 0}, {"scrollY", 0}};
  return project;
}

void read_record(json::Source& source, ProjectMetadata& metadata) {
  // In the array form the two optional texts must still stand in their places; only the tags
  // may be left off the end.
  static constexpr json::FieldSpec fields[] = {
      {"name"},       {"description", true}, {"createdAt"},
      {"modifiedAt"}, {"author", true},      {"tags", true, true},
  };
  // The callback gets the index into `fields`, so the table and the case labels must change
  // together: index 3 is "modifiedAt", and the default branch is index 5, the tags.
  json::read_struct(source, "ProjectMetadata", fields, [&](std::size_t i) {
    switch (i) {
      case 0: metadata.name = source.read_string("a string"); break;
      case 1: metadata.description = source.read_optional_string("a string"); break;
      case 2: metadata.created_at = source.read_string("a string"); break;
      case 3: metadata.modified_at = source.read_string("a string"); break;
      case 4: metadata.author = source.read_optional_string("a string"); break;
      default:
        // Tags already in the record are replaced, not appended to.
        metadata.tags.clear();
        json::read_sequence(source, [&] { metadata.tags.push_back(source.read_string("a string")); });
    }
  });
}

namespace {

// `keep_free_values` false checks the workspace and the settings as strictly but keeps neither.
void read_project(json::Source& source, MoskeProject& project, bool keep_free_values) {
  static constexpr json::FieldSpec fields[] = {
      {"version"}, {"metadata"}, {"workspace"}, {"settings"}};
  json::read_struct(source, "MoskeProject", fields, [&](std::size_t i) {
    switch (i) {
      case 0: project.version = source.read_string("a string"); break;
      case 1: read_record(source, project.metadata); break;
      default:
        if (!keep_free_values) {
          // The value is still consumed, so the reader stands at the next member afterwards.
          source.skip_value();
        } else if (i == 2) {
          project.workspace = source.read_value();
        } else {
          project.settings = source.read_value();
        }
    }
  });
}

}  // namespace

void read_record(json::Source& source, MoskeProject& project) {
  read_project(source, project, true);
}

Result<MoskeProject> parse_project_text(std::string_view text) {
  MoskeProject project;
  auto done =
      json::read_from_file_text(text, [&](json::Source& source) { read_record(source, project); });
  if (!done) return make_error(done.error());
  return project;
}

Result<ProjectMetadata> parse_project_metadata_text(std::string_view text) {
  MoskeProject project;
  auto done = json::read_from_file_text(
      text, [&](json::Source& source) { read_project(source, project, false); });
  if (!done) return make_error(done.error());
  // Reached only when the workspace and settings passed too: a fault in either fails the call
  // although just the metadata is returned.
  return std::move(project.metadata);
}

Result<MoskeProject> project_from_json_value(const Json& value) {
  MoskeProject project;
  auto done =
      json::read_from_value(value, [&](json::Source& source) { read_record(source, project); });
  if (!done) return make_error(done.error());
  return project;
}

void to_json(OrderedJson& json, const ProjectMetadata& metadata) {
  json = OrderedJson::object();
  json["name"] = metadata.name;
  // Presence decides, not content: a description set to "" is written, and only an unset one is
  // left out.
  if (metadata.description) json["description"] = *metadata.description;
  json["createdAt"] = metadata.created_at;
  json["modifiedAt"] = metadata.modified_at;
  if (metadata.author) json["author"] = *metadata.author;
  // A missing key reads back as an empty list, so leaving it out loses nothing.
  if (!metadata.tags.empty()) json["tags"] = metadata.tags;
}

void to_json(OrderedJson& json, const MoskeProject& project) {
  json = OrderedJson::object();
  // Room for every member first: a growing ordered object copies the members it holds, and the
  // workspace may be a long chain.
  json.get_ref<OrderedJson::object_t&>().reserve(4);
  json["version"] = project.version;
  json["metadata"] = project.metadata;
  // The free values keep the byte order of their keys: the copy takes the members in the sorted
  // map's own order.
  json["workspace"] = to_ordered(project.workspace);
  json["settings"] = to_ordered(project.settings);
}

std::string project_to_file_text(const MoskeProject& project) {
  // The conversion runs through to_json above, which fixes the member order of the file.
  return write_indented(OrderedJson(project));
}

// Mirrors the two to_json overloads, so a new member must be added here as well. Json sorts its
// keys: the top level comes out as metadata, settings, version, workspace, where the file has
// version, metadata, workspace, settings.
Json project_to_json_value(const MoskeProject& project) {
  Json metadata = Json::object();
  metadata["name"] = project.metadata.name;
  if (project.metadata.description) metadata["description"] = *project.metadata.description;
  metadata["createdAt"] = project.metadata.created_at;
  metadata["modifiedAt"] = project.metadata.modified_at;
  if (project.metadata.author) metadata["author"] = *project.metadata.author;
  if (!project.metadata.tags.empty()) metadata["tags"] = project.metadata.tags;
  return Json{{"version", project.version},
              {"metadata", std::move(metadata)},
              {"workspace", project.workspace},
              {"settings", project.settings}};
}

}  // namespace moskel::projects
