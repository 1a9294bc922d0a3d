// What a page script or a stored value must not be able to break: every call through the bridge is
// answered, whatever its content, a shell command the window is not granted is refused, the call
// key stays out of reach of page functions, and a stored language that names no table leaves the
// language button working.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHostAndBrowser, closeAll, openPage } = require('./harness');

// The settled outcome of one bridge call made inside the page: "ok <value>" or "err <reason>".
function callInPage(page, build) {
  return page.evaluate(`(async () => {
    try {
      const value = await (${build})();
      return 'ok ' + JSON.stringify(value);
    } catch (error) {
      return 'err ' + String(error);
    }
  })()`);
}

describe('a hostile page against the bridge', { skip: skipReason() }, () => {
  let host;
  let browser;
  let callKey;
  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    const script = await (await fetch(new URL('/__test/bridge.js', host.url))).text();
    callKey = /const key = "([0-9a-f]+)";/.exec(script)[1];
  });
  after(async () => {
    await closeAll(browser, host);
  });

  it('answers every call, also those the reader refuses or whose bytes are no bytes', async () => {
    const view = await openPage(browser, host);
    try {
      const invoke = '(cmd, args) => window.__HOST_INTERNALS__.invoke(cmd, args)';
      const cases = [
        // A lone surrogate, which JSON.stringify writes as an escape the reader refuses.
        [`() => (${invoke})('greet', { name: '\\ud800' })`, /^err bad call: unexpected end of hex escape at line 1 column \d+$/],
        [`() => { let deep = {}; for (let i = 0; i < 600; i++) deep = [deep]; return (${invoke})('greet', { name: deep }); }`,
          /^err bad call: recursion limit exceeded at line 1 column \d+$/],
        // Array.from replaced: the bytes still arrive as bytes, and the command says what it wanted.
        [`() => { Array.from = () => ['x', {}, -1]; return (${invoke})('greet', new Uint8Array([1, 2, 3])); }`,
          /^err invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload$/],
        [`() => (${invoke})('greet', new DataView(new ArrayBuffer(2)))`, /^err invalid args `name` for command `greet`: .* bytes payload$/],
        [`() => (${invoke})('greet', { name: 'Ada' })`, /^ok "Hello, Ada! Welcome to Moskel\."$/],
        [`() => (${invoke})('greet', { name: 1n })`, /^err TypeError: .*BigInt/],
      ];
      for (const [build, expected] of cases) {
        assert.match(await callInPage(view.page, build), expected, build);
      }
    } finally {
      await view.close();
    }
  });

  it('is refused the shell commands the main window is not granted', async () => {
    const view = await openPage(browser, host);
    try {
      const invoke = '(cmd, args) => window.__HOST_INTERNALS__.invoke(cmd, args)';
      const cases = [
        [`() => (${invoke})('plugin:fs|read_text_file', { path: '/etc/hostname' })`, /^err Command plugin:fs\|read_text_file not allowed by ACL$/],
        [`() => (${invoke})('plugin:shell|open', { path: 'https://example.com' })`, /^err Command plugin:shell\|open not allowed by ACL$/],
        // A granted one in the same place is answered.
        [`() => (${invoke})('plugin:app|name')`, /^ok "[^"]+"$/],
      ];
      for (const [build, expected] of cases) {
        assert.match(await callInPage(view.page, build), expected, build);
      }
    } finally {
      await view.close();
    }
  });

  it('never hands the call key to a function the page has replaced', async () => {
    const view = await openPage(browser, host, {
      // Installed before the page's own scripts, as early as any page script can be.
      initScript: `(() => {
        const seen = [];
        window.__seen = seen;
        // Every string the replaced functions are handed, directly or as an own property.
        const record = (value) => {
          if (typeof value === 'string') { seen.push(value); return; }
          if (value === null || typeof value !== 'object') return;
          for (const name of Object.keys(value)) if (typeof value[name] === 'string') seen.push(value[name]);
        };
        Object.defineProperty(Object.prototype, 'toJSON', { configurable: true, writable: true,
          value: function toJSON() { record(this); return this; } });
        const from = Array.from;
        Array.from = function (...args) { record(args[0]); return from.apply(this, args); };
        const join = Array.prototype.join;
        Array.prototype.join = function (...args) { record(this); return join.apply(this, args); };
        // Getters that any options object without members of these names reaches, as a transport's
        // request options would.
        for (const name of ['signal', 'headers']) {
          Object.defineProperty(Object.prototype, name, { configurable: true,
            get() { record(this); return undefined; } });
        }
      })();`,
    });
    try {
      const answer = await callInPage(view.page, `() => window.__HOST_INTERNALS__.invoke('greet', { name: 'Ada' })`);
      assert.equal(answer, 'ok "Hello, Ada! Welcome to Moskel."');
      await callInPage(view.page, `() => window.__HOST_INTERNALS__.invoke('greet', new Uint8Array([1, 2]))`);
      const seen = await view.page.evaluate(() => window.__seen);
      assert.ok(seen.length > 0, 'the replaced functions did run');
      assert.deepEqual(seen.filter((text) => text.includes(callKey)), []);
    } finally {
      await view.close();
    }
  });

  // A stored language text far longer than any code is damaged storage: the page starts as with
  // none, in Japanese, without taking the text for its language; the text stays as it was until the
  // first switch replaces it.
  it('starts in Japanese at once with a damaged stored language of megabytes', async () => {
    const stored = 'x'.repeat(4000000);
    const view = await openPage(browser, host, { storage: { 'moskel-lang': stored } });
    try {
      assert.equal(await view.page.textContent('.subtitle'), 'ビジュアルプロンプト言語ジェネレーター');
      assert.deepEqual(await view.page.evaluate(() => [i18n.getLocale(), document.documentElement.lang,
        localStorage.getItem('moskel-lang').length]), ['ja', 'ja', stored.length]);
      await view.page.click('#btnLang');
      assert.deepEqual(await view.page.evaluate(() => [i18n.getLocale(), localStorage.getItem('moskel-lang')]), ['en', 'en']);
    } finally {
      await view.close();
    }
  });

  // An unknown stored code reads the Japanese texts and the button moves on to Japanese; a name that
  // Object.prototype holds must behave the same, not find an inherited value.
  for (const stored of ['toString', 'constructor', '__proto__', 'xx']) {
    it(`reads Japanese with a stored language of "${stored}", and the language button works`, async () => {
      const view = await openPage(browser, host, { storage: { 'moskel-lang': stored } });
      try {
        assert.equal(await view.page.textContent('.subtitle'), 'ビジュアルプロンプト言語ジェネレーター');
        for (const locale of ['ja', 'en']) {
          await view.page.click('#btnLang');
          assert.deepEqual(await view.page.evaluate(() => [i18n.getLocale(), localStorage.getItem('moskel-lang')]), [locale, locale]);
        }
        assert.equal(await view.page.textContent('.subtitle'), 'Visual Prompt Language Generator');
      } finally {
        await view.close();
      }
    });
  }
});
