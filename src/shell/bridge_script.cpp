#include "shell/bridge_script.h"

#include <algorithm>

#include "core/json.h"
#include "core/uuid.h"

namespace moskel::shell {

std::string new_call_key() {
  std::string key = new_uuid_v4() + new_uuid_v4();
  key.erase(std::remove(key.begin(), key.end(), '-'), key.end());
  return key;
}

std::string bridge_script(std::string_view call_key, std::string_view post) {
  // The key lives only in this closure; page scripts can call `invoke` but cannot read it.
  return R"js((() => {
  'use strict';
  const key = )js" + write_compact(Json(std::string(call_key))) + R"js(;
  const post = )js" + std::string(post) + R"js(;
  const parse = JSON.parse;
  function invoke(cmd, args, options) {
    let message;
    if (args instanceof ArrayBuffer || ArrayBuffer.isView(args)) {
      const view = args instanceof ArrayBuffer
          ? new Uint8Array(args) : new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
      message = { key, cmd: String(cmd), bytes: Array.from(view) };
    } else {
      message = { key, cmd: String(cmd), args: args === undefined ? {} : args };
    }
    return post(message).then((answer) => {
      const value = parse(answer.slice(1));
      if (answer[0] === '1') return value;
      throw value;
    });
  }
  Object.defineProperty(window, '__HOST_INTERNALS__', {
    value: Object.freeze({ invoke }), writable: false, configurable: false, enumerable: false,
  });
  const text = (message) => (message === undefined ? '' : String(message));
  window.alert = function alert(message) {
    invoke('plugin:dialog|message', { message: text(message) }).catch(() => {});
  };
  window.confirm = function confirm(message) {
    return invoke('plugin:dialog|confirm', { message: text(message) });
  };
})();
)js";
}

}  // namespace moskel::shell
