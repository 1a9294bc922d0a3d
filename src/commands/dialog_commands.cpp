#include "commands/dialog_commands.h"

#include <filesystem>
#include <system_error>

#include "core/unicode.h"

namespace moskel::commands {

namespace {

shell::FileFilter filter(std::string name, std::string extension) {
  return shell::FileFilter{std::move(name), {std::move(extension)}};
}

ChosenPath open_path(shell::DialogService& dialogs, std::string title,
                     std::optional<shell::FileFilter> only) {
  return shell::open_file(dialogs, shell::FileDialogRequest{std::move(title), std::move(only), {}})
      .get();
}

bool exists_without_following(const std::string& path) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

// The dialog asked before replacing the file the user picked; when the suffix is added here the
// file that will be written is another one, so that one is asked about here.
ChosenPath save_path(shell::DialogService& dialogs, std::string title, shell::FileFilter only,
                     std::string suggested, std::string_view suffix) {
  ChosenPath chosen =
      shell::save_file(dialogs, shell::FileDialogRequest{std::move(title), std::move(only),
                                                         std::move(suggested)})
          .get();
  if (!chosen) return std::nullopt;
  std::string answer = with_save_suffix(*chosen, suffix);
  if (answer != *chosen && exists_without_following(answer)) {
    std::string name = std::filesystem::path(answer).filename().string();
    bool replace = shell::ask_ok_cancel(
                       dialogs,
                       shell::MessageRequest{"Confirm Save",
                                             "\"" + name +
                                                 "\" already exists.\nDo you want to replace it?",
                                             shell::MessageLevel::Warning})
                       .get();
    if (!replace) return std::nullopt;
  }
  return answer;
}

}  // namespace

std::string_view extension_of(ExportFormat format) {
  return kExportFormatNames[static_cast<std::size_t>(format)];
}

std::string with_save_suffix(const std::string& path, std::string_view suffix) {
  if (unicode::to_lower(path).ends_with(suffix)) return path;
  return path + std::string(suffix);
}

ChosenPath show_open_dialog(shell::DialogService& dialogs) {
  return open_path(dialogs, "Open Project", filter("Moskel Project", "moskel"));
}

ChosenPath show_save_dialog(shell::DialogService& dialogs, const std::string& default_name) {
  return save_path(dialogs, "Save Project", filter("Moskel Project", "moskel"), default_name,
                   ".moskel");
}

ChosenPath show_folder_dialog(shell::DialogService& dialogs) {
  return shell::pick_folder(dialogs, shell::FileDialogRequest{"Select Folder to Scan", {}, {}})
      .get();
}

bool show_confirm_dialog(shell::DialogService& dialogs, std::string title, std::string message) {
  return shell::ask_ok_cancel(dialogs, shell::MessageRequest{std::move(title), std::move(message),
                                                             shell::MessageLevel::Warning})
      .get();
}

ChosenPath show_export_dialog(shell::DialogService& dialogs, const std::string& default_name,
                              ExportFormat format) {
  static constexpr std::array<std::string_view, 3> kFilterNames{"Text Files", "Markdown Files",
                                                                "JSON Files"};
  std::string extension(extension_of(format));
  std::string suffix = "." + extension;
  return save_path(dialogs, "Export",
                   filter(std::string(kFilterNames[static_cast<std::size_t>(format)]), extension),
                   default_name + suffix, suffix);
}

ChosenPath show_template_export_dialog(shell::DialogService& dialogs,
                                       const std::string& default_name) {
  return save_path(dialogs, "Export Template", filter("Moskel Template", "moskel-template"),
                   default_name + ".moskel-template", ".moskel-template");
}

ChosenPath show_template_import_dialog(shell::DialogService& dialogs) {
  return open_path(dialogs, "Import Template", filter("Moskel Template", "moskel-template"));
}

ChosenPath show_qr_save_dialog(shell::DialogService& dialogs, const std::string& default_name) {
  return save_path(dialogs, "Save QR Code", filter("PNG Images", "png"), default_name + ".png",
                   ".png");
}

ChosenPath show_qr_open_dialog(shell::DialogService& dialogs) {
  return open_path(dialogs, "Open QR Code Image", filter("PNG Images", "png"));
}

ChosenPath show_wizard_export_dialog(shell::DialogService& dialogs,
                                     const std::string& default_name) {
  return save_path(dialogs, "Export Custom Wizards", filter("Wizard JSON", "json"), default_name,
                   ".json");
}

ChosenPath show_wizard_import_dialog(shell::DialogService& dialogs) {
  return open_path(dialogs, "Import Custom Wizards", filter("Wizard JSON", "json"));
}

}  // namespace moskel::commands
