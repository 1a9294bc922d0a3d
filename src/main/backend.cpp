#include "main/backend.h"

#include "commands/lan_commands.h"
#include "main/command_table.h"

namespace moskel {

namespace {

// Every wait on another computer holds a thread of its own, and each kind has a bound: the AI
// requests, the sends, and the accepts and rejects, which only an offer within its bound can have.
// With threads for all of them at once, none ever waits for a thread.
unsigned peer_wait_threads(const ai::ClientOptions& ai, const lan::LanSettings& lan) {
  return static_cast<unsigned>(ai.max_in_flight) + lan.max_sends + lan.max_pending_offers;
}

}  // namespace

Backend::Backend(AppState state, shell::WindowControl& window, shell::DialogService& dialogs,
                 ai::ClientOptions ai_options)
    : state_(std::move(state)),
      ai_client_(std::move(ai_options)),
      runtime_(kTaskWorkers, 16, peer_wait_threads(ai_client_.options(), state_.lan_settings)),
      context_{state_, window, dialogs, runtime_, ai_client_} {}

Backend::~Backend() {
  // The close ends every kind of wait at once: long work over the user's files sees the run's
  // stop, requests give up their providers, LAN waits end, and open dialogs answer as cancelled.
  runtime_.stop();
  ai_client_.give_up_waiting();
  commands::close_lan_sharing(state_);
  context_.dialogs.close_all();
}

bool Backend::dispatch(Call&& call) { return command_table().dispatch(std::move(call), context_, runtime_); }

void Backend::dispatch_or_reject(Call&& call) {
  moskel::dispatch_or_reject(std::move(call), [this](Call&& taken) { return dispatch(std::move(taken)); });
}

}  // namespace moskel
