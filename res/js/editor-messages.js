// The block editor's own message tables (its menus: Duplicate, Delete Block, Undo, Clean up
// Blocks...), one per page language, and the switch between them. Loaded after the editor and
// before its message scripts, which it catches as they run so that each table stays apart.
(function () {
  'use strict';
  const tables = Object.create(null);
  const expected = ['en', 'ja', 'fr'];

  // Each message script hands its table to an AMD-style `define` when there is one, instead of
  // writing it over the editor's current messages; `define` is only there while they load.
  function define(dependencies, factory) {
    const script = document.currentScript;
    const match = script && /\/msg\/([a-z]+)\.js$/.exec(new URL(/** @type {HTMLScriptElement} */ (script).src, location.href).pathname);
    const factoryOf = typeof dependencies === 'function' ? dependencies : factory;
    if (!match || typeof factoryOf !== 'function') return;
    try {
      tables[match[1]] = factoryOf();
    } catch (error) {
      console.error('Block editor messages for ' + match[1] + ' failed to load:', error);
    }
    if (expected.every((code) => code in tables)) finish();
  }
  define.amd = true;

  function finish() {
    if (window.define === define) delete window.define;
  }

  // The editor's messages in `locale`, over the English ones so that no message is ever missing.
  function apply(locale) {
    if (typeof Blockly === 'undefined' || typeof Blockly.setLocale !== 'function') return false; // library
    finish();
    if (tables.en) Blockly.setLocale(tables.en);
    const table = Object.prototype.hasOwnProperty.call(tables, locale) ? tables[locale] : null;
    if (table && locale !== 'en') Blockly.setLocale(table);
    return table !== null;
  }

  // Also without the editor, so that its message scripts end quietly instead of failing.
  Object.defineProperty(window, 'define', { value: define, configurable: true, writable: true });
  document.addEventListener('DOMContentLoaded', finish);
  window.editorMessages = Object.freeze({ apply });
})();
