// What a host reads from one message of its page's bridge: the per-run key in front, then the call
// as JSON text. Everything in it is untrusted page data. Portable; any thread.
#pragma once

#include <string>
#include <string_view>

#include "core/bridge.h"
#include "core/result.h"

namespace moskel::shell {

// The command name and payload of one page call.
struct PageCall {
  std::string name;
  Payload payload = Json::object();
};

// Whether `message` starts with `key` (compared in full, in time independent of where it differs).
bool starts_with_key(std::string_view message, std::string_view key);

// Reads the call text {"cmd": NAME, "args": VALUE} or {"cmd": NAME, "bytes": [0-255, ...]}; an
// absent "args" is an empty object. The error is the text to reject the call with: the reader's
// own, or which part of the envelope is wrong.
Result<PageCall> read_page_call(std::string_view text);

}  // namespace moskel::shell
