// The grant of the main window: which of the shell's own commands its page may call. Any thread.
#pragma once

#include "shell/permissions.h"

namespace moskel::config {

// Every command of the shell's core default sets and of the dialog service's default set,
// granted to window `main` for the program's own page files.
shell::PermissionTable main_window_permissions();

}  // namespace moskel::config
