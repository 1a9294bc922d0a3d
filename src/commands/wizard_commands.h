// Bodies of the wizard commands: the built-in wizard list of a language, and moving the custom
// wizard file's text between the page and the disk. Synchronous; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "modules/wizards/wizard_records.h"

namespace moskel::commands {

// Far above what the page's local storage can hold, so a real wizard file always fits.
inline constexpr std::size_t kMaxWizardFileBytes = 16 * 1024 * 1024;

std::vector<wizards::WizardTemplate> get_wizard_templates(const std::optional<std::string>& locale);

// Replaces the file with `data` as given, or leaves the old file whole when the write fails or
// when `data` is more than `import_custom_wizards` takes.
Result<Unit> export_custom_wizards(const std::string& path, const std::string& data);

// The file's text, unparsed; a leading byte-order mark stays.
Result<std::string> import_custom_wizards(const std::string& path);

}  // namespace moskel::commands
