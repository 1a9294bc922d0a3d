// What the application hands to commands through injected parameters.
#pragma once

#include "commands/app_state.h"
#include "core/bridge.h"
#include "modules/ai/ai_client.h"
#include "shell/dialog_service.h"
#include "shell/window_control.h"

namespace moskel {

struct CommandContext {
  AppState& state;
  shell::WindowControl& window;
  shell::DialogService& dialogs;
  Runtime& runtime;
  const ai::AiClient& ai_client;
};

namespace args {

// The shared state; never read from the argument object.
struct State {
  using type = AppState&;
  type read(const ArgInput& in) const { return in.context().state; }
};

// The calling window.
struct Window {
  using type = shell::WindowControl&;
  type read(const ArgInput& in) const { return in.context().window; }
};

// The host's native dialogs.
struct Dialogs {
  using type = shell::DialogService&;
  type read(const ArgInput& in) const { return in.context().dialogs; }
};

// The run's stop token, which long work over the user's files checks as it goes.
struct RunStopping {
  using type = std::stop_token;
  type read(const ArgInput& in) const { return in.context().runtime.stopping(); }
};

// The client through which every AI request goes.
struct AiClientArg {
  using type = const ai::AiClient&;
  type read(const ArgInput& in) const { return in.context().ai_client; }
};

}  // namespace args
}  // namespace moskel
