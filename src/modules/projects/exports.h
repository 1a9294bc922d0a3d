// The documents written by the prompt, project and template exports and their result record.
// Pure functions; callable from any thread.
#pragma once

#include <optional>
#include <string>

#include "core/json.h"
#include "modules/projects/project.h"

namespace moskel::projects {

// The answer of every export: `path` is the path written, none on failure.
struct ExportResult {
  bool success = false;
  std::optional<std::string> path;
  std::string message;
};

void to_json(OrderedJson& json, const ExportResult& result);

ExportResult export_succeeded(std::string path, std::string message);
ExportResult export_failed(std::string message);

enum class PromptDocument { Text, Markdown, Json };

// The prompt as the chosen document; `exported_at` stamps the JSON form.
std::string prompt_document(PromptDocument kind, const std::string& content,
                            const std::string& exported_at);

// The project export: the project as a free value beside its prompt, keys in byte order.
std::string project_export_document(const MoskeProject& project, const std::string& prompt,
                                    const std::string& exported_at);

}  // namespace moskel::projects
