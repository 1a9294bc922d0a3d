/*
 * Takes a page message from the key check to its answer: `receive` reads the call, `run` guards it
 * against exceptions, and `dispatch` picks the shell or the backend by the name's prefix. The
 * boolean of `dispatch` says whether somebody took the call, and goes back to
 * `dispatch_or_reject`.
 */
#include "shell/page_router.h"

#include <exception>

#include "shell/page_call.h"

namespace moskel::shell {

PageRouter::PageRouter(std::string call_key, ShellCommandContext shell_commands, Backend backend)
    : call_key_(std::move(call_key)),
      shell_commands_(std::move(shell_commands)),
      backend_(std::move(backend)) {}

bool PageRouter::receive(std::string_view message, const CallSource& source, Reply reply) const {
  // Only the program's own page holds the key.
  if (!source.local || !starts_with_key(message, call_key_)) return false;
  auto decoded = read_page_call(message.substr(call_key_.size()));
  if (!decoded) {
    reply(reject_with(decoded.error()));
    return true;
  }
  run(Call{std::move(decoded->name), std::move(decoded->payload), std::move(reply)}, source);
  return true;
}

void PageRouter::run(Call call, const CallSource& source) const {
  // Copied before `call` is moved away, because the handler below still needs a way to answer.
  Reply reply = call.reply;
  // Whatever breaks, the call is still answered.
  try {
    dispatch_or_reject(std::move(call),
                       [&](Call&& taken) { return dispatch(std::move(taken), source); });
  } catch (const std::exception& fault) {
    reply(reject_with(fault.what()));
  }
}

bool PageRouter::dispatch(Call&& call, const CallSource& source) const {
  if (!is_shell_command(call.name)) return backend_(std::move(call));
  // Only success or failure counts here; the list of matching grants is not used. A refusal
  // returns true because the call has been answered.
  if (auto granted = check_command(shell_commands_.permissions, call.name, source); !granted) {
    call.reply(reject_with(granted.error()));
    return true;
  }
  return run_shell_command(call, shell_commands_);
}

}  // namespace moskel::shell
