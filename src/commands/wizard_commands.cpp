/*
 * Hands out the built-in wizard list and moves a wizard file's text between page and disk, without
 * parsing it. Writing and reading share one size cap, so an export is never too large to import.
 */
#include "commands/wizard_commands.h"

#include "core/file_path.h"
#include "core/file_read.h"
#include "core/safe_write.h"
#include "core/utf8.h"
#include "modules/wizards/builtin_wizards.h"

namespace moskel::commands {

std::vector<wizards::WizardTemplate> get_wizard_templates(
    const std::optional<std::string>& locale) {
  // A missing locale stays distinct from an empty one, which is passed on as an empty view.
  return locale ? wizards::wizard_templates(std::string_view(*locale))
                : wizards::wizard_templates(std::nullopt);
}

Result<Unit> export_custom_wizards(const std::string& path, const std::string& data) {
  auto written = write_file_atomically(path, data, ReadBackLimit{kMaxWizardFileBytes, "wizard file"});
  if (!written) return make_error("Failed to write wizard file: " + written.error());
  return Unit{};
}

Result<std::string> import_custom_wizards(const std::string& path) {
  // Checked ahead of the read so that a missing file gets its own message with the path.
  if (!path_exists(path)) return make_error("File not found: " + path);

  auto text = read_regular_file(path, kMaxWizardFileBytes);
  if (!text) return make_error("Failed to read wizard file: " + text.error());
  if (!is_valid_utf8(*text)) {
    return make_error("Failed to read wizard file: the file is not valid UTF-8 text");
  }
  return std::move(text).value();
}

}  // namespace moskel::commands
