// The translation table and `t`, evaluated in a bare script context: every key in all three
// languages with the same placeholders, the block vocabulary's rules, and the look-up rules of `t`.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const vm = require('node:vm');

const SOURCE_ROOT = path.resolve(__dirname, '..', '..');

// Loads js/i18n.js, after the store helper it reads its key through as the page does, with just
// enough of a window to run it.
function loadI18n(stored = {}) {
  const storage = new Map(Object.entries(stored));
  const warnings = [];
  const window = {
    localStorage: { getItem: (k) => (storage.has(k) ? storage.get(k) : null), setItem: (k, v) => storage.set(k, String(v)) },
    dispatchEvent() {},
  };
  const context = vm.createContext({
    window,
    document: { readyState: 'loading', addEventListener() {}, documentElement: { setAttribute() {} }, querySelectorAll: () => [] },
    console: { log() {}, warn: (text) => warnings.push(text) },
    CustomEvent: class {},
  });
  for (const script of ['page-store.js', 'i18n.js']) {
    vm.runInContext(fs.readFileSync(path.join(SOURCE_ROOT, 'res', 'js', script), 'utf8'), context);
  }
  return { i18n: window.i18n, warnings, storage };
}

const placeholders = (text) => (text.match(/\{[A-Za-z]+\}/g) || []).sort();

describe('translation table', () => {
  const { i18n } = loadI18n();
  const { ja, en, fr } = i18n.TRANSLATIONS;

  it('holds the same keys in the same order, each with the same placeholders, in ja, en and fr', () => {
    assert.deepEqual(Object.keys(i18n.TRANSLATIONS), ['ja', 'en', 'fr']);
    assert.deepEqual(Object.keys(en), Object.keys(ja));
    assert.deepEqual(Object.keys(fr), Object.keys(ja));
    for (const key of Object.keys(ja)) {
      assert.deepEqual(placeholders(en[key]), placeholders(ja[key]), key);
      assert.deepEqual(placeholders(fr[key]), placeholders(ja[key]), key);
    }
  });

  it('has every key that the document names', () => {
    const html = fs.readFileSync(path.join(SOURCE_ROOT, 'res', 'index.html'), 'utf8');
    const keys = [...html.matchAll(/data-i18n(?:-title|-placeholder|-aria-label)?="([^"]+)"/g)].map((m) => m[1]);
    assert.ok(keys.length > 40);
    assert.deepEqual(keys.filter((key) => !(key in ja)), []);
  });

  it('gives every word block a label, tooltip and an output of the label and one blank', () => {
    const silent = new Set(['en blockly.particle.ga', 'en blockly.particle.wo', 'fr blockly.particle.ga', 'fr blockly.particle.wo']);
    for (const [locale, map] of Object.entries(i18n.TRANSLATIONS)) {
      const words = Object.keys(map).filter((key) => key.endsWith('.output')).map((key) => key.slice(0, -'.output'.length));
      assert.equal(words.length, 37, locale);
      for (const word of words) {
        assert.ok(map[word + '.label'] && map[word + '.tooltip'], `${locale} ${word}`);
        assert.equal(map[word + '.output'], silent.has(`${locale} ${word}`) ? '' : map[word + '.label'] + ' ', `${locale} ${word}`);
      }
    }
  });
});

describe('t', () => {
  it('fills placeholders literally, everywhere they occur, and member by member', () => {
    const { i18n } = loadI18n({ 'moskel-lang': 'en' });
    const table = i18n.TRANSLATIONS.en;
    const cases = [
      ['Data size: {size} bytes', { size: 512 }, 'Data size: 512 bytes'],
      ['Data size: {size} bytes', undefined, 'Data size: {size} bytes'],
      ['{a} and {a}', { a: 'x' }, 'x and x'],
      ['{a}', { a: '$&{b}', b: 'B' }, '$&B'],
      ['{a}', { zzz: 1 }, '{a}'],
    ];
    for (const [text, params, expected] of cases) {
      table['test.key'] = text;
      assert.equal(i18n.t('test.key', params), expected, text);
    }
  });

  it('returns empty texts as they are and the key itself, with one warning, for a missing key', () => {
    const { i18n, warnings } = loadI18n({ 'moskel-lang': 'en' });
    assert.equal(i18n.t('blockly.particle.ga.output'), '');
    assert.deepEqual(warnings, []);
    assert.equal(i18n.t('no.such.key'), 'no.such.key');
    assert.deepEqual(warnings, ['Translation key not found: no.such.key']);
  });

  it('starts in Japanese without a stored choice, and reads Japanese texts for an unknown one', () => {
    for (const [stored, locale] of [[{}, 'ja'], [{ 'moskel-lang': '' }, 'ja'], [{ 'moskel-lang': 'de' }, 'de']]) {
      const { i18n, storage } = loadI18n(stored);
      assert.equal(i18n.getLocale(), locale);
      assert.equal(i18n.t('workspace.title'), 'ワークスペース');
      assert.deepEqual([...storage.keys()], Object.keys(stored), 'nothing is written at start');
    }
  });
});
