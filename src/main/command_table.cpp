/*
 * Binds the command names the page sends to the functions that carry them out, together with a
 * description of how each argument is obtained. An entry is made by a helper such as sync_command
 * or peer_wait_command, and the choice of helper decides where the command runs and what it may
 * hold up while it waits. The descriptors after the function stand in the order of its parameters.
 * The table is built on the first call of command_table and is shared and read-only from then on.
 * Small lambdas adapt the validation functions, which take an optional view where the arguments
 * arrive as an optional string.
 */
#include "main/command_table.h"

#include "commands/ai_commands.h"
#include "commands/analysis_commands.h"
#include "commands/compare_commands.h"
#include "commands/command_context.h"
#include "commands/dialog_commands.h"
#include "commands/key_commands.h"
#include "commands/lan_commands.h"
#include "commands/project_commands.h"
#include "commands/qr_commands.h"
#include "commands/window_commands.h"
#include "commands/wizard_commands.h"
#include "modules/ai/providers.h"
#include "modules/prompt/prompt_generation.h"
#include "modules/validation/grammar_check.h"
#include "modules/validation/pattern_matching.h"
#include "modules/validation/sentence_patterns.h"

namespace moskel {

using namespace args;

namespace {

// Borrows the characters of an optional string without copying them, so the result must not
// outlive the string inside `text`. The test is for presence, not for length: an absent locale
// stays absent, "de" becomes a view of two characters, and an empty string becomes a view that is
// present with length zero. The callee can therefore tell "not given" from "given but empty".
std::optional<std::string_view> view(const std::optional<std::string>& text) {
  // The first branch names the optional type in full because a bare string_view and nullopt have
  // no common type for the conditional to take.
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

// Hands out one table for the whole process. The language guarantees that a local static is
// initialised once even when several threads make the first call together: one builds it and the
// others wait. If building throws, nothing is kept, the exception reaches the caller and the next
// call starts again.
const CommandTable& command_table() {
  // In an entry the name comes first, then the callable, then one descriptor for each of its
  // parameters. Both the name and the quoted keys, such as "folderPath", are a contract with the
  // page, so renaming one here needs the same change there. Order matters as much: in send_to_ai,
  // `provider` and `prompt` are both Text, so exchanging the two descriptors would still compile
  // and pass each value as the other. Descriptors without a quoted key, such as State{} or
  // Dialogs{}, fill a parameter too and must keep their position.
  static const CommandTable table({
      sync_command("generate_prompt_from_text", prompt::generate_prompt_from_text, Text{"input"}),
      sync_command("generate_raw_prompt_from_text", prompt::generate_raw_prompt_from_text,
                   Text{"input"}),
      sync_command(
          "validate_dsl_sequence",
          [](const std::string& input, const std::optional<std::string>& locale) {
            // The view points into the lambda's own `locale` argument, which stays alive until
            // this call has returned. The lambda takes owning types because its parameters have to
            // fit the Text and OptionalText descriptors listed after it.
            return validation::validate_dsl_sequence(input, view(locale));
          },
          Text{"input"}, OptionalText{"locale"}),
      sync_command(
          "get_patterns",
          [](const std::optional<std::string>& locale) { return validation::get_patterns(view(locale)); },
          OptionalText{"locale"}),
      sync_command(
          "analyze_dsl_patterns",
          [](const std::string& input, const std::optional<std::string>& locale) {
            // The same adaptation as for validate_dsl_sequence: an absent locale is passed on as
            // absent, and no default is chosen here.
            return validation::analyze_dsl_patterns(input, view(locale));
          },
          Text{"input"}, OptionalText{"locale"}),

      // Projects, templates and files
      sync_command("create_new_project", commands::create_new_project, Text{"name"}),
      sync_command("save_project", commands::save_project, Path{"path"},
                   Record<projects::MoskeProject>{"project"}),
      sync_command("load_project", commands::load_project, Path{"path"}),
      sync_command("update_project_timestamp", commands::update_project_timestamp,
                   Record<projects::MoskeProject>{"project"}),
      // A walk as long as the tree the user picked: on a file-walk thread, stopping with the run.
      file_walk_command("scan_projects_folder", commands::scan_projects_folder, Path{"folderPath"},
                        RunStopping{}),
      sync_command("export_prompt", commands::export_prompt, Path{"path"}, Text{"content"},
                   Variant<commands::ExportFormat, 3>{"format", commands::kExportFormatNames}),
      sync_command("export_project", commands::export_project, Path{"path"},
                   Record<projects::MoskeProject>{"project"}, Text{"prompt"}),
      sync_command("export_template", commands::export_template, Path{"path"},
                   AnyJson{"template"}),
      sync_command("import_template", commands::import_template, Path{"path"}),
      // A dialog waits on the user: answered from its own callback, holding no thread.
      user_wait_command("show_open_dialog", commands::show_open_dialog, Dialogs{}),
      user_wait_command("show_save_dialog", commands::show_save_dialog, Dialogs{},
                        Text{"defaultName"}),
      user_wait_command("show_folder_dialog", commands::show_folder_dialog, Dialogs{}),
      user_wait_command("show_confirm_dialog", commands::show_confirm_dialog, Dialogs{},
                        Text{"title"}, Text{"message"}),
      user_wait_command("show_export_dialog", commands::show_export_dialog, Dialogs{},
                        Text{"defaultName"},
                        Variant<commands::ExportFormat, 3>{"format", commands::kExportFormatNames}),
      user_wait_command("show_template_export_dialog", commands::show_template_export_dialog,
                        Dialogs{}, Text{"defaultName"}),
      user_wait_command("show_template_import_dialog", commands::show_template_import_dialog,
                        Dialogs{}),
      user_wait_command("show_qr_save_dialog", commands::show_qr_save_dialog, Dialogs{},
                        Text{"defaultName"}),
      user_wait_command("show_qr_open_dialog", commands::show_qr_open_dialog, Dialogs{}),
      user_wait_command("show_wizard_export_dialog", commands::show_wizard_export_dialog,
                        Dialogs{}, Text{"defaultName"}),
      user_wait_command("show_wizard_import_dialog", commands::show_wizard_import_dialog,
                        Dialogs{}),

      // Guided wizards
      sync_command("get_wizard_templates", commands::get_wizard_templates, OptionalText{"locale"}),
      sync_command("export_custom_wizards", commands::export_custom_wizards, Path{"path"},
                   Text{"data"}),
      sync_command("import_custom_wizards", commands::import_custom_wizards, Path{"path"}),

      // AI providers and key store
      sync_command("get_ai_providers", [] { return ai::provider_list(); }),
      // A request waits on its provider for up to ten minutes: each on a thread of its own, so that
      // every other command still runs however many wait (the client bounds how many may).
      peer_wait_command("send_to_ai", commands::send_to_ai, AiClientArg{}, Text{"provider"}, Text{"prompt"},
                        OptionalText{"model"}),
      // The comparison waits on its requests' threads for as long as the slowest provider needs.
      peer_wait_command("send_to_multiple_ai", commands::send_to_multiple_ai, AiClientArg{}, Text{"prompt"},
                        ListOf<commands::AiCompareRequest>{"requests"}),
      peer_wait_command("analyze_text_with_ai", commands::analyze_text_with_ai, AiClientArg{}, Text{"provider"},
                        Text{"text"}, Text{"locale"}),
      sync_command("list_api_keys", commands::list_api_keys),
      sync_command("save_api_key", commands::save_api_key, Text{"provider"}, Text{"apiKey"}),
      sync_command("delete_api_key", commands::delete_api_key, Text{"provider"}),
      sync_command("has_api_key", commands::has_api_key, Text{"provider"}),
      sync_command("get_api_key", commands::get_api_key, Text{"provider"}),

      // Sharing: QR codes
      sync_command("generate_qr_code", commands::generate_qr_code, Text{"name"},
                   Text{"workspaceState"}, Text{"locale"}),
      sync_command("save_qr_code", commands::save_qr_code, Text{"name"}, Text{"workspaceState"},
                   Text{"locale"}, Path{"path"}),
      // Reading an image from someone else may take its whole search budget: never on the
      // window's thread, and given up when the run ends.
      blocking_command("decode_qr_code", commands::decode_qr_code, Path{"path"}, RunStopping{}),

      // Sharing: LAN transfer
      async_command("start_lan_sharing", commands::start_lan_sharing, State{}),
      async_command("stop_lan_sharing", commands::stop_lan_sharing, State{}),
      sync_command("get_lan_sharing_status", commands::get_lan_sharing_status, State{}),
      sync_command("get_lan_peers", commands::get_lan_peers, State{}),
      peer_wait_command("send_project_to_peer", commands::send_project_to_peer, State{},
                        Text{"peerAddress"}, Port{"peerPort"}, Text{"projectName"},
                        Text{"projectData"}),
      sync_command("get_pending_transfers", commands::get_pending_transfers, State{}),
      peer_wait_command("accept_transfer", commands::accept_transfer, State{}, Text{"offerId"}),
      peer_wait_command("reject_transfer", commands::reject_transfer, State{}, Text{"offerId"}),

      // Window
      async_command("set_window_title", commands::set_window_title, Window{}, Text{"title"}),
      sync_command("greet", commands::greet, Text{"name"}),
  });
  // A reference, so callers share the table instead of copying it. It stays valid until static
  // objects are destroyed at process exit.
  return table;
}

}  // namespace moskel
