// Bodies of the native dialog commands: each fixes its own title, filter and save suffix, opens
// its dialog and returns at once; the answer goes to `answer` from the dialog's own callback (on
// the host's event-loop thread), so that nothing waits for the user.
#pragma once

#include <array>
#include <functional>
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
// Where a dialog command's answer goes, from the dialog's own callback.
using PathAnswer = std::function<void(ChosenPath)>;
using ChoiceAnswer = std::function<void(bool)>;

void show_open_dialog(shell::DialogService& dialogs, PathAnswer answer);
void show_save_dialog(shell::DialogService& dialogs, const std::string& default_name,
                      PathAnswer answer);
void show_folder_dialog(shell::DialogService& dialogs, PathAnswer answer);
void show_confirm_dialog(shell::DialogService& dialogs, std::string title, std::string message,
                         ChoiceAnswer answer);
void show_export_dialog(shell::DialogService& dialogs, const std::string& default_name,
                        ExportFormat format, PathAnswer answer);
void show_template_export_dialog(shell::DialogService& dialogs, const std::string& default_name,
                                 PathAnswer answer);
void show_template_import_dialog(shell::DialogService& dialogs, PathAnswer answer);
void show_qr_save_dialog(shell::DialogService& dialogs, const std::string& default_name,
                         PathAnswer answer);
void show_qr_open_dialog(shell::DialogService& dialogs, PathAnswer answer);
void show_wizard_export_dialog(shell::DialogService& dialogs, const std::string& default_name,
                               PathAnswer answer);
void show_wizard_import_dialog(shell::DialogService& dialogs, PathAnswer answer);

// `path` when its lower-cased form ends with `suffix` (lower case), else `path` + `suffix`.
std::string with_save_suffix(const std::string& path, std::string_view suffix);

}  // namespace moskel::commands
