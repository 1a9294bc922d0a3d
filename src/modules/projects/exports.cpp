/*
 * Turns export outcomes and export content into JSON or text without touching the disk. The two
 * result builders fill one record for success and failure, which to_json then writes as the
 * answer, while the document functions return finished text.
 */
#include "modules/projects/exports.h"

namespace moskel::projects {

void to_json(OrderedJson& json, const ExportResult& result) {
  json = OrderedJson::object();
  json["success"] = result.success;
  // A missing path becomes a null member instead of being left out, so the answer has the same
  // three keys after success and failure.
  json["path"] = result.path ? OrderedJson(*result.path) : OrderedJson();
  json["message"] = result.message;
}

ExportResult export_succeeded(std::string path, std::string message) {
  return ExportResult{true, std::move(path), std::move(message)};
}

ExportResult export_failed(std::string message) {
  return ExportResult{false, std::nullopt, std::move(message)};
}

std::string prompt_document(PromptDocument kind, const std::string& content,
                            const std::string& exported_at) {
  switch (kind) {
    case PromptDocument::Text: return content;
    case PromptDocument::Markdown: return "# Generated Prompt\n\n" + content + "\n";
    case PromptDocument::Json:
      return write_indented(Json{{"content", content},
                                 {"exportedAt", exported_at},
                                 {"type", "prompt"},
                                 {"version", "1.0.0"}});
  }
  // Reached only for a value outside the three enumerators, where the content goes back unchanged.
  return content;
}

std::string project_export_document(const MoskeProject& project, const std::string& prompt,
                                    const std::string& exported_at) {
  return write_indented(Json{{"exportedAt", exported_at},
                             {"generatedPrompt", prompt},
                             {"project", project_to_json_value(project)},
                             {"type", "project_export"},
                             {"version", "1.0.0"}});
}

}  // namespace moskel::projects
