// The backend as a host sees it: the shared state, the async runtime and the command table.
// `dispatch` is called on the host's event-loop thread; replies may arrive on any thread.
#pragma once

#include "commands/command_context.h"
#include "core/bridge.h"

namespace moskel {

class Backend {
 public:
  // `ai_options` stay at their defaults in the program; test hosts point the AI client at a local
  // test server through them.
  Backend(AppState state, shell::WindowControl& window, shell::DialogService& dialogs,
          ai::ClientOptions ai_options = {});
  // Stops the run's long work over the user's files, gives up the AI requests still waiting on
  // their providers, ends every wait on a LAN peer and answers every open dialog as cancelled, so
  // that closing the program waits for none of them; other running commands finish first.
  ~Backend();
  Backend(const Backend&) = delete;
  Backend& operator=(const Backend&) = delete;

  // Yes when the call found its command (answered now or by its task).
  bool dispatch(Call&& call);
  // Like `dispatch`, but answers a name that matches nothing with "Command {} not found".
  void dispatch_or_reject(Call&& call);

  AppState& state() { return state_; }

 private:
  AppState state_;
  ai::AiClient ai_client_;
  Runtime runtime_;  // declared after the state and the client: its tasks are finished before they go
  CommandContext context_;
};

}  // namespace moskel
