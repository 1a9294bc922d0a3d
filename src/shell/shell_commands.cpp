/*
 * Answers the dialog commands and the queries for facts about the application. The name alone
 * selects the branch, and each branch that answers returns true, also when the answer is a
 * rejection. Message and fact calls are answered before the function returns, while a confirm
 * waits for the dialog's callback.
 */
#include "shell/shell_commands.h"

namespace moskel::shell {

namespace {

// The page's dialogs pass their text as `message`; `alert` and `confirm` turn it into text first.
Result<std::string> message_argument(const Call& call) {
  // A payload of raw bytes gives null here and gets the same error as an object without the key.
  const Json* payload = std::get_if<Json>(&call.payload);
  if (payload == nullptr || !payload->is_object() || !payload->contains("message")) {
    return make_error("invalid args `message` for command `" + call.name +
                      "`: command " + call.name + " missing required key message");
  }
  const Json& message = (*payload)["message"];
  if (!message.is_string()) {
    return make_error("invalid args `message` for command `" + call.name +
                      "`: " + json::wrong_type_text(message, "a string"));
  }
  return message.get<std::string>();
}

}  // namespace

bool run_shell_command(Call& call, const ShellCommandContext& context) {
  if (call.name == "plugin:dialog|message" || call.name == "plugin:dialog|confirm") {
    auto message = message_argument(call);
    if (!message) {
      call.reply(reject_with(message.error()));
      return true;
    }
    MessageRequest request{context.product_name, std::move(*message), MessageLevel::Info};
    if (call.name == "plugin:dialog|message") {
      context.dialogs.show_message(std::move(request));
      call.reply(resolve_with(OrderedJson(nullptr)));
    } else {
      // The callback takes over the reply, as it may run after `call` is gone. From here on
      // `call.reply` must not be used.
      context.dialogs.ask_ok_cancel(std::move(request), [reply = std::move(call.reply)](bool ok) {
        reply(resolve_with(OrderedJson(ok)));
      });
    }
    return true;
  }
  // Points into `context`, so nothing is copied until the reply; null marks a name not offered
  // here.
  const std::string* fact = call.name == "plugin:app|name"         ? &context.product_name
                            : call.name == "plugin:app|version"    ? &context.version
                            : call.name == "plugin:app|identifier" ? &context.identifier
                                                                   : nullptr;
  if (fact == nullptr) return false;
  call.reply(resolve_with(*fact));
  return true;
}

}  // namespace moskel::shell
