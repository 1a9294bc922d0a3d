// Bodies of the window title and greeting commands.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"
#include "shell/window_control.h"

namespace moskel::commands {

std::string greet(std::string_view name);

// Runs in the command's task; the host applies the title on its own thread.
Result<Unit> set_window_title(shell::WindowControl& window, std::string title);

}  // namespace moskel::commands
