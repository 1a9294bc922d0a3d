// The bridge that the browser tests inject into the page: the same `__HOST_INTERNALS__` contract
// as the desktop shell, carried over HTTP to the test host.
#pragma once

namespace moskel::testing {

inline constexpr const char* kBridgeScript = R"JS((function () {
  'use strict';
  if (window.top !== window || window.__HOST_INTERNALS__) return;
  const endpoint = location.origin + '/__invoke';
  async function send(cmd, args) {
    const isBytes = args instanceof ArrayBuffer || ArrayBuffer.isView(args);
    const body = isBytes ? { cmd, bytes: true } : { cmd, args: args === undefined ? {} : args };
    const response = await fetch(endpoint, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    const answer = await response.json();
    if (Object.prototype.hasOwnProperty.call(answer, 'ok')) return answer.ok;
    throw answer.err;
  }
  const invoke = (cmd, args, options) => send(cmd, args);
  Object.defineProperty(window, '__HOST_INTERNALS__', {
    value: Object.freeze({ invoke }),
    writable: false,
    configurable: false,
  });
  window.alert = function (message) {
    send('plugin:dialog|message', { message: String(message === undefined ? '' : message), kind: 'info' })
      .catch(() => {});
  };
  window.confirm = function (message) {
    return send('plugin:dialog|confirm', { message: String(message === undefined ? '' : message), kind: 'warning' });
  };
})();
)JS";

}  // namespace moskel::testing
