// The page's stores in local storage: each of them, as the page opens them, keeps a stored text it
// cannot read aside before anything writes its key again, and no page script reaches local storage
// except through the one store helper.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { SOURCE_ROOT, skipReason, startHostAndBrowser, closeAll, openPage } = require('./harness');

const SCRIPTS = path.join(SOURCE_ROOT, 'res', 'js');
// Texts no store can read whole: JSON cut short, JSON of a kind no store holds, and a list whose
// records the list stores can read but not the entries beside them.
const DAMAGED = ['{"blocks":[{"id":"1","blockType":"moskel_noun"', '"just a text"',
  '[{"id":"custom_1","name":"A","steps":[]},{"id":"custom_2","name":"B","steps":[]},5,"x"]'];

describe('the page\'s stores', { skip: skipReason() }, () => {
  let host;
  let browser;

  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
  });
  after(async () => {
    await closeAll(null, browser, host);
  });

  it('reach local storage only through the store helper', () => {
    const offenders = [];
    for (const name of fs.readdirSync(SCRIPTS).filter((file) => file.endsWith('.js') && file !== 'page-store.js')) {
      const lines = fs.readFileSync(path.join(SCRIPTS, name), 'utf8').split(/\r?\n/);
      lines.forEach((line, index) => {
        if (/\b(localStorage|Storage\.prototype)\b/.test(line.replace(/\/\/.*$/, ''))) offenders.push(`${name}:${index + 1}`);
      });
    }
    assert.deepEqual(offenders, []);
  });

  // Every store the page opens, taken from the page itself: with a damaged text in each, the page
  // starts and writes none of them over; the user's first click on the favourites' button writes
  // that store, and a write of every other store, as its module writes it, keeps the old text aside.
  for (const damaged of DAMAGED) {
    it(`keep ${JSON.stringify(damaged.slice(0, 20))}… aside in every store that checks its text`, async () => {
      const probe = await openPage(browser, host, { storage: { 'moskel-lang': 'en' } });
      const stores = await probe.page.evaluate(() => window.pageStore.all()
        .filter((store) => store.checksText).map((store) => ({ key: store.key, aside: store.aside })));
      await probe.close();
      const keys = stores.map((store) => store.key);
      for (const key of ['moskel-vav-block-favorites', 'moskel-project-index', 'moskel-vav-templates',
        'moskel-vav-template-categories', 'moskel-vav-custom-wizards', 'moskel-vav-color-theme']) {
        assert.ok(keys.includes(key), `${key} is one of the page's stores: ${keys.join(', ')}`);
      }

      const storage = { 'moskel-lang': 'en', ...Object.fromEntries(keys.map((key) => [key, damaged])) };
      const view = await openPage(browser, host, { storage, initScript: 'window.alert = () => {};' });
      try {
        const read = () => view.page.evaluate((all) => Object.fromEntries(all.map(({ key, aside }) => [key,
          { stored: localStorage.getItem(key), aside: localStorage.getItem(aside) }])), stores);
        const started = await read();
        for (const key of keys) assert.equal(started[key].stored, damaged, `${key} after the start`);
        await view.page.click('#btnBlockFavorites');
        await view.page.waitForFunction(() => (localStorage.getItem('moskel-vav-block-favorites') || '').includes('paletteState'));
        assert.equal((await read())['moskel-vav-block-favorites'].aside, damaged);
        await view.page.evaluate((all) => {
          for (const store of window.pageStore.all()) {
            if (all.includes(store.key) && localStorage.getItem(store.key) !== null && !store.key.includes('favorites')) {
              store.save('[]');
            }
          }
        }, keys);
        const written = await read();
        for (const key of keys) {
          assert.equal(written[key].aside, damaged, `${key}'s old text kept aside`);
          assert.notEqual(written[key].stored, damaged, `${key} written`);
        }
      } finally {
        await view.close();
      }
    });
  }
});
