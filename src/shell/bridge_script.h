// The script a host injects at document start into its own page's top frame: the bridge object
// `__HOST_INTERNALS__` and the replacements of `alert` and `confirm`. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace moskel::shell {

// A fresh random call key for one run.
std::string new_call_key();

// `post` is a JavaScript expression, evaluated once before any page script runs, for a function
// that sends one message text and returns a promise of the answer text: "1" followed by the JSON
// result, or "0" followed by the JSON rejection string. The message is the call key followed by
// the call as JSON ({"cmd", "args"} or {"cmd", "bytes"}); the bridge assembles it itself, so no
// function the page can replace ever sees the key.
std::string bridge_script(std::string_view call_key, std::string_view post);

}  // namespace moskel::shell
