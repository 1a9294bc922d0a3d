// Bodies of the project, folder scan, export and template file commands. Synchronous ones run on
// the host's event-loop thread; the folder scan runs on a file-walk thread and stops with the run.
#pragma once

#include <string>

#include "commands/dialog_commands.h"
#include "core/json.h"
#include "core/result.h"
#include "modules/projects/exports.h"
#include "modules/projects/project.h"
#include "modules/projects/project_scan.h"

namespace moskel::commands {

projects::MoskeProject create_new_project(std::string name);
Result<Unit> save_project(const std::string& path, const projects::MoskeProject& project);
Result<projects::MoskeProject> load_project(const std::string& path);
projects::MoskeProject update_project_timestamp(projects::MoskeProject project);

Result<std::vector<projects::ProjectSummary>> scan_projects_folder(const std::string& folder_path,
                                                                   std::stop_token stopping);

projects::ExportResult export_prompt(const std::string& path, const std::string& content,
                                     ExportFormat format);
projects::ExportResult export_project(const std::string& path,
                                      const projects::MoskeProject& project,
                                      const std::string& prompt);
projects::ExportResult export_template(const std::string& path, const Json& template_file);
Result<Json> import_template(const std::string& path);

}  // namespace moskel::commands
