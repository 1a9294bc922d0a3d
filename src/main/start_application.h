// The program's start-up: device identity, shared state, command table, the application context
// built on a thread of its own, then the shell's event loop on the calling (main) thread.
#pragma once

#include <functional>

#include "config/app_context.h"
#include "core/bridge.h"
#include "shell/dialog_service.h"
#include "shell/window_control.h"

namespace moskel {

// Exit status of every fatal start-up error.
inline constexpr int kFatalExitStatus = 101;

// What the start-up needs of a desktop shell.
class ShellHost {
 public:
  virtual ~ShellHost() = default;
  // The window that commands may change; usable before `run`.
  virtual shell::WindowControl& window() = 0;
  // The native dialogs that commands open; usable before `run`.
  virtual shell::DialogService& dialogs() = 0;
  // Opens the main window from `context`, routes the page's calls as `shell::PageRouter` does,
  // with `backend` (the command table, which says whether it has the command) behind it, and runs
  // the event loop until the window is closed. Returns the exit status.
  virtual int run(config::AppContext context, std::function<bool(Call&&)> backend) = 0;
};

// Runs the whole start-up and the event loop; returns the process's exit status.
int start_application(ShellHost& shell);

// Runs `build` on a new thread with an 8 MiB stack and waits for it; an error when the thread
// cannot be started.
Result<Unit> run_on_context_thread(std::function<void()> build);

}  // namespace moskel
