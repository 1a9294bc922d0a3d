// The shell's own commands ("plugin:..."), behind the permission check: the dialog commands that
// the page's `alert` and `confirm` call, and the application's name, version and identifier.
// Runs on the host's event-loop thread; the answer may come later (confirm).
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

// Answers `call`, a shell command from `source`: refused by the check, run, or, for a granted
// command that this shell does not offer, rejected as not found.
void run_shell_command(Call call, const CallSource& source, const ShellCommandContext& context);

}  // namespace moskel::shell
