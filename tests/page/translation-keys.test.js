// The translation table's source text: no key written twice in a locale (an object literal keeps
// the last silently), and the placeholders that callers fill.
'use strict';

const { it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const SOURCE = fs.readFileSync(path.resolve(__dirname, '..', '..', 'res', 'js', 'i18n.js'), 'utf8');

// The key lines of each locale's map, in source order.
function sourceKeys() {
  const table = SOURCE.slice(SOURCE.indexOf('const TRANSLATIONS = {'), SOURCE.indexOf('\n};', SOURCE.indexOf('const TRANSLATIONS = {')));
  const locales = {};
  let current = null;
  for (const line of table.split(/\r?\n/)) {
    const open = line.match(/^ {2}(\w+): \{$/);
    if (open) {
      current = open[1];
      locales[current] = [];
      continue;
    }
    const entry = line.match(/^ {4}'([^']+)': (.*),$/);
    if (entry && current) locales[current].push({ key: entry[1], text: entry[2] });
  }
  return locales;
}

it('writes each key once per locale, the same keys in ja, en and fr', () => {
  const locales = sourceKeys();
  assert.deepEqual(Object.keys(locales), ['ja', 'en', 'fr']);
  for (const [locale, entries] of Object.entries(locales)) {
    const seen = new Set();
    const twice = entries.filter(({ key }) => seen.has(key) || !seen.add(key)).map(({ key }) => key);
    assert.deepEqual(twice, [], locale);
  }
  assert.deepEqual(locales.en.map((e) => e.key), locales.ja.map((e) => e.key));
  assert.deepEqual(locales.fr.map((e) => e.key), locales.ja.map((e) => e.key));
});

it('holds the placeholder that each filling caller expects, once, in every locale', () => {
  const expected = {
    'kip.apiKey.confirmDelete': '{provider}', 'scan.found': '{count}', 'colorTheme.resetConfirm': '{mode}',
    'vav.compare.elapsed': '{ms}', 'vav.compare.totalTime': '{ms}', 'qr.dataSize': '{size}',
    'wizard.custom.import.count': '{count}', 'wizard.custom.import.skipped': '{count}',
    'template.import.invalidMember': '{member}', 'workspace.refused.unknownType': '{type}',
  };
  for (const [locale, entries] of Object.entries(sourceKeys())) {
    const texts = Object.fromEntries(entries.map(({ key, text }) => [key, text]));
    for (const [key, name] of Object.entries(expected)) {
      assert.deepEqual(texts[key].match(/\{[A-Za-z]+\}/g), [name], `${locale} ${key}`);
    }
  }
});
