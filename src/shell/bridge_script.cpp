/*
 * Creates a per-call key and the page script that carries it. The script runs only in the top
 * window, where it publishes a frozen invoke function and routes alert and confirm through it.
 * invoke sends the key followed directly by a JSON envelope to the post function, then reads the
 * answer: a leading '1' resolves with the JSON after it, any other first character rejects with
 * that JSON.
 */
#include "shell/bridge_script.h"

#include <algorithm>

#include "core/json.h"
#include "core/uuid.h"

namespace moskel::shell {

// Joins two version 4 UUIDs and drops the hyphens: twice 36 characters less 8 hyphens leaves 64
// hex digits.
std::string new_call_key() {
  std::string key = new_uuid_v4() + new_uuid_v4();
  key.erase(std::remove(key.begin(), key.end(), '-'), key.end());
  return key;
}

// The key is written as a JSON string and so arrives quoted. `post` is pasted in unchanged, so it
// must be a JavaScript expression for a function that takes the message and returns a promise of a
// string. The replaced confirm returns a promise too, so page code has to await it.
std::string bridge_script(std::string_view call_key, std::string_view post) {
  // The key lives only in this closure and in the text handed to `post`. Everything the bridge
  // calls with it was taken before any page script ran; page-replaceable functions (toJSON,
  // Array.from, postMessage on the handler...) only ever see the call without the key.
  return R"js((() => {
  'use strict';
  if (window.top !== window) return;
  const key = )js" + write_compact(Json(std::string(call_key))) + R"js(;
  const post = )js" + std::string(post) + R"js(;
  const parse = JSON.parse;
  const stringify = JSON.stringify;
  const isView = ArrayBuffer.isView;
  const rejected = Promise.reject.bind(Promise);
  const NativeArrayBuffer = ArrayBuffer;
  const NativeUint8Array = Uint8Array;
  // The bytes as JSON numbers, without Array.from or join, which the page may have replaced. The
  // host checks every element all the same.
  function bytesText(value) {
    const view = value instanceof NativeArrayBuffer
        ? new NativeUint8Array(value) : new NativeUint8Array(value.buffer, value.byteOffset, value.byteLength);
    let text = '';
    for (let i = 0; i < view.length; i++) text += (i === 0 ? '' : ',') + view[i];
    return text;
  }
  function invoke(cmd, args, options) {
    let message;
    try {
      const name = stringify(String(cmd));
      if (args instanceof NativeArrayBuffer || isView(args)) {
        message = key + '{"cmd":' + name + ',"bytes":[' + bytesText(args) + ']}';
      } else {
        message = key + '{"cmd":' + name + ',"args":' + stringify(args === undefined ? {} : args) + '}';
      }
    } catch (error) {
      return rejected(error);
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
