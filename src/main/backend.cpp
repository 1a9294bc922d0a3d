#include "main/backend.h"

#include "main/command_table.h"

namespace moskel {

Backend::Backend(AppState state, shell::WindowControl& window, shell::DialogService& dialogs,
                 ai::ClientOptions ai_options)
    : state_(std::move(state)),
      ai_client_(std::move(ai_options)),
      context_{state_, window, dialogs, runtime_, ai_client_} {}

Backend::~Backend() { ai_client_.give_up_waiting(); }

bool Backend::dispatch(Call&& call) { return command_table().dispatch(std::move(call), context_, runtime_); }

void Backend::dispatch_or_reject(Call&& call) {
  std::string name = call.name;
  Reply reply = call.reply;
  if (!dispatch(std::move(call))) reply(reject_with(not_found_text(name)));
}

}  // namespace moskel
