// Bodies of the native dialog commands: each fixes its own title, filter and save suffix and
// waits for the dialog's answer. Called in a command's task on a worker thread, never on the
// host's event-loop thread, which the dialogs need.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "shell/dialog_service.h"

namespace moskel::commands {

// The format of a prompt export; its name travels on the bridge.
enum class ExportFormat { Txt, Md, Json };
inline constexpr std::array<std::string_view, 3> kExportFormatNames{"txt", "md", "json"};
// "txt", "md" or "json".
std::string_view extension_of(ExportFormat format);

using ChosenPath = std::optional<std::string>;

ChosenPath show_open_dialog(shell::DialogService& dialogs);
ChosenPath show_save_dialog(shell::DialogService& dialogs, const std::string& default_name);
ChosenPath show_folder_dialog(shell::DialogService& dialogs);
bool show_confirm_dialog(shell::DialogService& dialogs, std::string title, std::string message);
ChosenPath show_export_dialog(shell::DialogService& dialogs, const std::string& default_name,
                              ExportFormat format);
ChosenPath show_template_export_dialog(shell::DialogService& dialogs,
                                       const std::string& default_name);
ChosenPath show_template_import_dialog(shell::DialogService& dialogs);
ChosenPath show_qr_save_dialog(shell::DialogService& dialogs, const std::string& default_name);
ChosenPath show_qr_open_dialog(shell::DialogService& dialogs);
ChosenPath show_wizard_export_dialog(shell::DialogService& dialogs,
                                     const std::string& default_name);
ChosenPath show_wizard_import_dialog(shell::DialogService& dialogs);

// `path` when its lower-cased form ends with `suffix` (lower case), else `path` + `suffix`.
std::string with_save_suffix(const std::string& path, std::string_view suffix);

}  // namespace moskel::commands
