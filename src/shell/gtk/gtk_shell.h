// The desktop host: the GTK 3 main window `main` with its WebKitGTK view, the page served on the
// shell's own scheme, the injected bridge and the native dialogs. Make it and call `run` on the
// main thread; `dialogs()` and `window()` may be used from any thread once it exists.
#pragma once

#include <functional>
#include <memory>

#include "config/app_context.h"
#include "core/bridge.h"
#include "shell/dialog_service.h"
#include "shell/page_router.h"
#include "shell/window_control.h"

namespace moskel::shell::gtk {

// The page's one origin: every page file and its local storage belong to it.
inline constexpr const char* kScheme = "moskel";
inline constexpr const char* kOrigin = "moskel://localhost";

class GtkShell {
 public:
  GtkShell();
  ~GtkShell();
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  DialogService& dialogs();
  WindowControl& window();

  // Opens the window from `context` and runs the GTK main loop until the window has closed.
  // The page's calls are routed as every host routes them; those that are not the shell's own go
  // to `backend`, on this thread. Returns the exit status: 0 when the window closed (also when a
  // close ended a page that no longer answered), 101 when the shell could not start or the page's
  // web process ended on its own.
  int run(const config::AppContext& context, PageRouter::Backend backend);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace moskel::shell::gtk
