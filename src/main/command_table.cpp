#include "main/command_table.h"

#include "commands/command_context.h"
#include "commands/lan_commands.h"
#include "commands/window_commands.h"
#include "modules/prompt/prompt_generation.h"
#include "modules/validation/grammar_check.h"
#include "modules/validation/pattern_matching.h"
#include "modules/validation/sentence_patterns.h"

namespace moskel {

using namespace args;

namespace {

std::optional<std::string_view> view(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

}  // namespace

const CommandTable& command_table() {
  static const CommandTable table({
      sync_command("generate_prompt_from_text", prompt::generate_prompt_from_text, Text{"input"}),
      sync_command("generate_raw_prompt_from_text", prompt::generate_raw_prompt_from_text,
                   Text{"input"}),
      sync_command(
          "validate_dsl_sequence",
          [](const std::string& input, const std::optional<std::string>& locale) {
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
            return validation::analyze_dsl_patterns(input, view(locale));
          },
          Text{"input"}, OptionalText{"locale"}),

      // Projects, templates and files

      // Guided wizards

      // AI providers and key store

      // Sharing: QR codes

      // Sharing: LAN transfer
      async_command("start_lan_sharing", commands::start_lan_sharing, State{}),
      async_command("stop_lan_sharing", commands::stop_lan_sharing, State{}),
      sync_command("get_lan_sharing_status", commands::get_lan_sharing_status, State{}),
      sync_command("get_lan_peers", commands::get_lan_peers, State{}),
      blocking_command("send_project_to_peer", commands::send_project_to_peer, State{},
                       Text{"peerAddress"}, Port{"peerPort"}, Text{"projectName"},
                       Text{"projectData"}),
      sync_command("get_pending_transfers", commands::get_pending_transfers, State{}),
      blocking_command("accept_transfer", commands::accept_transfer, State{}, Text{"offerId"}),
      blocking_command("reject_transfer", commands::reject_transfer, State{}, Text{"offerId"}),

      // Window
      async_command("set_window_title", commands::set_window_title, Window{}, Text{"title"}),
      sync_command("greet", commands::greet, Text{"name"}),
  });
  return table;
}

}  // namespace moskel
