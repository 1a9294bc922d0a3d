/*
 * Builds the greeting text and passes a title on to the window, putting "runtime error: " before
 * the window's own error.
 */
#include "commands/window_commands.h"

namespace moskel::commands {

std::string greet(std::string_view name) {
  return "Hello, " + std::string(name) + "! Welcome to Moskel.";
}

Result<Unit> set_window_title(shell::WindowControl& window, std::string title) {
  auto done = window.set_title(std::move(title));
  if (!done) return make_error("runtime error: " + done.error());
  return Unit{};
}

}  // namespace moskel::commands
