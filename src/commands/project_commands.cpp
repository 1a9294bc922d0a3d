#include "commands/project_commands.h"

#include <exception>

#include "core/file_path.h"
#include "core/json_reader.h"
#include "core/safe_write.h"
#include "core/timestamp.h"
#include "modules/projects/project_files.h"

namespace moskel::commands {

namespace {

constexpr std::string_view kProjectSuffix = ".moskel";
constexpr std::string_view kTemplateSuffix = ".moskel-template";

// What is written here came in on the call line, so it nests at most json::kMaxCallDepth levels
// and the writer's recursion stays far within any thread's stack (a value read from a file, which
// may nest much deeper, never comes here). The text is built whole in memory before the file's
// cap is checked; a writer that fails on the way (out of memory, say) becomes a text rather than
// a half-written file.
template <typename Write>
Result<std::string> serialize(Write write) {
  try {
    return write();
  } catch (const std::exception& fault) {
    return make_error(fault.what());
  }
}

// The rejection of a file the reader refused: its text after `head`, except for a file nested
// deeper than a file may, whose fixed text stands alone so that the page can tell the user its own
// reason.
std::string parse_failure(std::string_view head, const std::string& reason) {
  if (reason == json::kFileTooDeep) return reason;
  return std::string(head) + reason;
}

}  // namespace

projects::MoskeProject create_new_project(std::string name) {
  return projects::new_project(std::move(name), now_utc_timestamp());
}

Result<Unit> save_project(const std::string& path, const projects::MoskeProject& project) {
  if (!projects::has_extension(path, kProjectSuffix)) {
    return make_error("File must have .moskel extension");
  }
  auto text = serialize([&] { return projects::project_to_file_text(project); });
  if (!text) return make_error("Failed to serialize project: " + text.error());
  auto written = write_file_atomically(path, *text, ReadBackLimit{projects::kMaxFileBytes, "project file"});
  if (!written) return make_error("Failed to write file: " + written.error());
  return Unit{};
}

Result<projects::MoskeProject> load_project(const std::string& path) {
  if (!path_exists(path)) return make_error("File not found: " + path);
  if (!projects::has_extension(path, kProjectSuffix)) {
    return make_error("File must have .moskel extension");
  }
  auto text = projects::read_text_file(path);
  if (!text) return make_error("Failed to read file: " + text.error());
  auto project = projects::parse_project_text(*text);
  if (!project) return make_error(parse_failure("Failed to parse project file: ", project.error()));
  return project;
}

projects::MoskeProject update_project_timestamp(projects::MoskeProject project) {
  project.metadata.modified_at = now_utc_timestamp();
  return project;
}

Result<std::vector<projects::ProjectSummary>> scan_projects_folder(const std::string& folder_path,
                                                                   std::stop_token stopping) {
  return projects::scan_projects_folder(folder_path, std::move(stopping));
}

projects::ExportResult export_prompt(const std::string& path, const std::string& content,
                                     ExportFormat format) {
  static constexpr projects::PromptDocument kDocuments[] = {
      projects::PromptDocument::Text, projects::PromptDocument::Markdown,
      projects::PromptDocument::Json};
  auto document = serialize([&] {
    return projects::prompt_document(kDocuments[static_cast<std::size_t>(format)], content,
                                     now_utc_timestamp());
  });
  if (!document) return projects::export_failed("Failed to serialize JSON: " + document.error());
  auto written = write_file_atomically(path, *document);
  if (!written) return projects::export_failed("Failed to write file: " + written.error());
  return projects::export_succeeded(path, "Export successful");
}

projects::ExportResult export_project(const std::string& path,
                                      const projects::MoskeProject& project,
                                      const std::string& prompt) {
  auto document = serialize([&] {
    return projects::project_export_document(project, prompt, now_utc_timestamp());
  });
  if (!document) {
    return projects::export_failed("Failed to serialize project: " + document.error());
  }
  auto written = write_file_atomically(path, *document);
  if (!written) return projects::export_failed("Failed to write file: " + written.error());
  return projects::export_succeeded(path, "Project export successful");
}

projects::ExportResult export_template(const std::string& path, const Json& template_file) {
  if (!projects::has_extension(path, kTemplateSuffix)) {
    return projects::export_failed("File must have .moskel-template extension");
  }
  auto text = serialize([&] { return write_indented(template_file); });
  if (!text) return projects::export_failed("Failed to serialize template: " + text.error());
  // `import_template` reads it back with the project files' cap.
  auto written = write_file_atomically(path, *text, ReadBackLimit{projects::kMaxFileBytes, "template file"});
  if (!written) return projects::export_failed("Failed to write file: " + written.error());
  return projects::export_succeeded(path, "Template export successful");
}

Result<Json> import_template(const std::string& path) {
  if (!projects::has_extension(path, kTemplateSuffix)) {
    return make_error("File must have .moskel-template extension");
  }
  if (!path_exists(path)) return make_error("File not found: " + path);
  auto text = projects::read_text_file(path);
  if (!text) return make_error("Failed to read file: " + text.error());
  auto document = json::parse_file_json(*text);
  if (!document) return make_error(parse_failure("Failed to parse template file: ", document.error()));
  const Json& value = *document;
  auto type = value.is_object() ? value.find("type") : value.end();
  if (!value.is_object() || type == value.end() || !type->is_string() ||
      type->get_ref<const std::string&>() != "moskel-template") {
    return make_error("Invalid template file format: missing or incorrect type field");
  }
  if (!value.contains("template")) {
    return make_error("Invalid template file format: missing template data");
  }
  return document;
}

}  // namespace moskel::commands
