// The process entry of the desktop application.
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
    return shell_.run(context_, std::move(backend));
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
