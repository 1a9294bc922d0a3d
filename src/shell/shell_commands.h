// The shell's own commands ("plugin:..."): the dialog commands that the page's `alert` and
// `confirm` call, and the application's name, version and identifier. The permission check comes
// before, in the page's routing. Runs on the host's event-loop thread; the answer may come later
// (confirm).
#pragma once

#include <string>

#include "core/bridge.h"
#include "shell/dialog_service.h"
#include "shell/permissions.h"

namespace moskel::shell {

struct ShellCommandContext {
  const PermissionTable& permissions;
  DialogService& dialogs;
  std::string product_name;  // title of the page's message boxes
  std::string version;
  std::string identifier;
};

// Answers `call`, a shell command the permission check let through, and says yes; says no, with
// `call` untouched, when this shell does not offer the command.
bool run_shell_command(Call& call, const ShellCommandContext& context);

}  // namespace moskel::shell
