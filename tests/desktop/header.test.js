// The header in the real window, whose fonts differ from the browser tests' ones: in every language
// and at the smallest and the largest supported size, all toolbar buttons stand on one row at one
// height, also where a label in Latin letters sits beside Japanese ones.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startApp, waitInPage, windowOrigin } = require('./app-driver');

const APP = process.env.MOSKEL_APP;
const SIZES = [[1280, 720], [1920, 1000]];
const LOCALES = ['ja', 'en', 'fr'];

// Each button's top and height, once per distinct pair.
const BUTTON_BOXES = `[...new Set([...document.querySelectorAll('.app-header .toolbar-btn')].map((button) => {
  const box = button.getBoundingClientRect();
  return Math.round(box.top) + '/' + Math.round(box.height);
}))]`;

describe('the desktop header', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  let app;
  before(async () => {
    app = await startApp(APP);
    await waitInPage(app.page, 'the start-up', `typeof workspace !== 'undefined' && workspace !== null &&
      !!document.querySelector('.blocklyToolboxCategory')`);
  });
  after(async () => {
    await app?.stop();
  });

  it('keeps every toolbar button on one row at one height in each language and size', async () => {
    const { page } = app;
    const { id } = windowOrigin(app.child.pid);
    for (const [width, height] of SIZES) {
      execFileSync('xdotool', ['windowsize', id, String(width), String(height)]);
      await waitInPage(page, `the window at ${width}x${height}`, `innerWidth === ${width} && innerHeight === ${height}`);
      for (const locale of LOCALES) {
        await page.evaluate(`(i18n.setLocale('${locale}'), 1)`);
        await waitInPage(page, `the page in ${locale}`, `document.documentElement.lang === '${locale}'`);
        // Two frames: the header has taken its level for this language and width.
        await page.evaluate('new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(1))))');
        assert.deepEqual((await page.evaluate(BUTTON_BOXES)).length, 1,
          `one top and one height for all buttons at ${width}x${height} in ${locale}: ${await page.evaluate(BUTTON_BOXES)}`);
      }
    }
  });
});
