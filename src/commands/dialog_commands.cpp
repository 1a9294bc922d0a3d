/*
 * Shows the native dialogs and hands each outcome to the caller's callback. Opening dialogs pass
 * the callback straight through, while saving ones go through `save_path`, which completes the
 * file name and may put a second question before it answers. That second step uses the dialog
 * service again from within the first callback, so the service has to outlive any open save
 * dialog.
 */
#include "commands/dialog_commands.h"

#include <filesystem>
#include <system_error>

#include "core/unicode.h"

namespace moskel::commands {

namespace {

// The extension goes in without its dot, unlike the suffixes given to `save_path`.
shell::FileFilter filter(std::string name, std::string extension) {
  return shell::FileFilter{std::move(name), {std::move(extension)}};
}

void open_path(shell::DialogService& dialogs, std::string title, std::optional<shell::FileFilter> only,
               PathAnswer answer) {
  dialogs.open_file(shell::FileDialogRequest{std::move(title), std::move(only), {}}, std::move(answer));
}

// Looks at the name itself and not at a link's target, so a link pointing nowhere still counts as
// existing. A status that cannot be read counts as absent.
bool exists_without_following(const std::string& path) {
  std::error_code error;
  auto status = std::filesystem::symlink_status(path, error);
  return !error && status.type() != std::filesystem::file_type::not_found;
}

// The dialog asked before replacing the file the user picked; when the suffix is added here the
// file that will be written is another one, so that one is asked about here.
void save_path(shell::DialogService& dialogs, std::string title, shell::FileFilter only,
               std::string suggested, std::string suffix, PathAnswer answer) {
  // Picking `/a/plan` with the suffix `.moskel` yields `/a/plan.moskel`, and the second question
  // comes only if that name is taken. Each way through calls `answer` once.
  dialogs.save_file(
      shell::FileDialogRequest{std::move(title), std::move(only), std::move(suggested)},
      [&dialogs, suffix = std::move(suffix), answer = std::move(answer)](ChosenPath chosen) {
        if (!chosen) return answer(std::nullopt);
        std::string path = with_save_suffix(*chosen, suffix);
        if (path == *chosen || !exists_without_following(path)) return answer(std::move(path));
        std::string name = std::filesystem::path(path).filename().string();
        // Declining gives the same empty answer as cancelling the first dialog, which is not shown
        // again.
        dialogs.ask_ok_cancel(
            shell::MessageRequest{"Confirm Save",
                                  "\"" + name + "\" already exists.\nDo you want to replace it?",
                                  shell::MessageLevel::Warning},
            [answer, path](bool replace) { answer(replace ? ChosenPath(path) : std::nullopt); });
      });
}

}  // namespace

// The enum value is the index, so `kExportFormatNames` has to keep the order of `ExportFormat`.
std::string_view extension_of(ExportFormat format) {
  return kExportFormatNames[static_cast<std::size_t>(format)];
}

// Only the comparison uses the lowered path; the result keeps the user's spelling. With `.txt`,
// `Notes.TXT` stays as it is and `notes.md` becomes `notes.md.txt`.
std::string with_save_suffix(const std::string& path, std::string_view suffix) {
  if (unicode::to_lower(path).ends_with(suffix)) return path;
  return path + std::string(suffix);
}

void show_open_dialog(shell::DialogService& dialogs, PathAnswer answer) {
  open_path(dialogs, "Open Project", filter("Moskel Project", "moskel"), std::move(answer));
}

// The suggested name is shown as given, without a suffix; a missing one is added after the user
// has chosen.
void show_save_dialog(shell::DialogService& dialogs, const std::string& default_name,
                      PathAnswer answer) {
  save_path(dialogs, "Save Project", filter("Moskel Project", "moskel"), default_name, ".moskel",
            std::move(answer));
}

void show_folder_dialog(shell::DialogService& dialogs, PathAnswer answer) {
  dialogs.pick_folder(shell::FileDialogRequest{"Select Folder to Scan", {}, {}}, std::move(answer));
}

void show_confirm_dialog(shell::DialogService& dialogs, std::string title, std::string message,
                         ChoiceAnswer answer) {
  dialogs.ask_ok_cancel(
      shell::MessageRequest{std::move(title), std::move(message), shell::MessageLevel::Warning},
      std::move(answer));
}

// For `notes` and `Md` the dialog suggests `notes.md`, filters on `md` and completes the chosen
// path with `.md`.
void show_export_dialog(shell::DialogService& dialogs, const std::string& default_name,
                        ExportFormat format, PathAnswer answer) {
  // Indexed by the enum value too: a new format needs an entry here and in `kExportFormatNames`,
  // or the lookup runs past the end.
  static constexpr std::array<std::string_view, 3> kFilterNames{"Text Files", "Markdown Files",
                                                                "JSON Files"};
  std::string extension(extension_of(format));
  std::string suffix = "." + extension;
  save_path(dialogs, "Export",
            filter(std::string(kFilterNames[static_cast<std::size_t>(format)]), extension),
            default_name + suffix, suffix, std::move(answer));
}

// The whole hyphenated suffix has to match, so a chosen `a.moskel` becomes
// `a.moskel.moskel-template`.
void show_template_export_dialog(shell::DialogService& dialogs, const std::string& default_name,
                                 PathAnswer answer) {
  save_path(dialogs, "Export Template", filter("Moskel Template", "moskel-template"),
            default_name + ".moskel-template", ".moskel-template", std::move(answer));
}

void show_template_import_dialog(shell::DialogService& dialogs, PathAnswer answer) {
  open_path(dialogs, "Import Template", filter("Moskel Template", "moskel-template"),
            std::move(answer));
}

void show_qr_save_dialog(shell::DialogService& dialogs, const std::string& default_name,
                         PathAnswer answer) {
  save_path(dialogs, "Save QR Code", filter("PNG Images", "png"), default_name + ".png", ".png",
            std::move(answer));
}

void show_qr_open_dialog(shell::DialogService& dialogs, PathAnswer answer) {
  open_path(dialogs, "Open QR Code Image", filter("PNG Images", "png"), std::move(answer));
}

// Unlike the template and QR savers, this one adds nothing to the suggestion, so a caller wanting
// `.json` shown has to include it in `default_name`.
void show_wizard_export_dialog(shell::DialogService& dialogs, const std::string& default_name,
                               PathAnswer answer) {
  save_path(dialogs, "Export Custom Wizards", filter("Wizard JSON", "json"), default_name, ".json",
            std::move(answer));
}

// The filter only guides the dialog; the chosen path is passed on without a check of its extension
// here.
void show_wizard_import_dialog(shell::DialogService& dialogs, PathAnswer answer) {
  open_path(dialogs, "Import Custom Wizards", filter("Wizard JSON", "json"), std::move(answer));
}

}  // namespace moskel::commands
