// How a host answers its page, the same in every host: the run's call key checked, the call read,
// the shell's own commands ("plugin:...") run behind the permission check, every other call handed
// to the backend, and a name that neither knows answered "Command {} not found". A host keeps only
// its transport: getting a message to `receive` and the answer back. Call on the host's
// event-loop thread; answers may come later, from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/bridge.h"
#include "shell/permissions.h"
#include "shell/shell_commands.h"

namespace moskel::shell {

class PageRouter {
 public:
  // Says whether the backend has the command; if so, it answers the call.
  using Backend = std::function<bool(Call&&)>;

  PageRouter(std::string call_key, ShellCommandContext shell_commands, Backend backend);

  // The key the page's bridge puts in front of every message in this run.
  const std::string& call_key() const { return call_key_; }

  // One message of the page's bridge from `source`. No when it does not come from the bridge of
  // the program's own page (another document, or without this run's key): then `reply` is left
  // alone and the host decides what becomes of the message. Otherwise yes, and the call is
  // answered through `reply` whatever its text holds.
  bool receive(std::string_view message, const CallSource& source, Reply reply) const;

  // One call already read, from `source`.
  void run(Call call, const CallSource& source) const;

 private:
  bool dispatch(Call&& call, const CallSource& source) const;

  std::string call_key_;
  ShellCommandContext shell_commands_;
  Backend backend_;
};

}  // namespace moskel::shell
