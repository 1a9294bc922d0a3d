// The process entry of the desktop application.
#include "main/bounded_exit.h"
#include "main/start_application.h"
#include "shell/gtk/gtk_shell.h"

namespace {

// The GTK shell as the start-up sees it.
class DesktopShell : public moskel::ShellHost {
 public:
  moskel::shell::WindowControl& window() override { return shell_.window(); }
  moskel::shell::DialogService& dialogs() override { return shell_.dialogs(); }

  int run(moskel::config::AppContext context,
          std::function<bool(moskel::Call&&)> backend) override {
    context_ = std::move(context);
    const int status = shell_.run(context_, std::move(backend));
    // The window has gone: whatever the backend's threads are still doing as the start-up takes
    // it down, the process ends soon.
    moskel::end_process_within(moskel::kShutdownGrace, status);
    return status;
  }

 private:
  moskel::shell::gtk::GtkShell shell_;
  moskel::config::AppContext context_;
};

}  // namespace

int main() {
  DesktopShell shell;
  return moskel::start_application(shell);
}
