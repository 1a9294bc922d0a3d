// The block editor ships with the page: it, its message tables and its media come from the page's
// own origin, and its own menus follow the page's language.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHostAndBrowser, closeAll, openPage } = require('./harness');

// The editor's menu entries in each language, as its own message tables have them.
const MENUS = {
  ja: { block: ['重複', 'ブロックを削除'], workspace: ['取り消す', 'ブロックを整理する'] },
  en: { block: ['Duplicate', 'Delete Block'], workspace: ['Undo', 'Clean up Blocks'] },
  fr: { block: ['Dupliquer', 'Supprimer le bloc'], workspace: ['Annuler', 'Nettoyer les blocs'] },
};

// The texts of the context menu that a right click on `target` opens; the menu is closed again.
async function contextMenuAt(page, target) {
  const box = await page.evaluate((what) => {
    const element = what === 'block' ? workspace.getTopBlocks()[0].getSvgRoot() : workspace.getParentSvg();
    const rect = element.getBoundingClientRect();
    // The workspace's own menu: a point of empty workspace, right of the toolbox and its flyout.
    return what === 'block' ? { x: rect.x + 10, y: rect.y + rect.height / 2 } : { x: rect.right - 80, y: rect.bottom - 200 };
  }, target);
  await page.mouse.click(box.x, box.y, { button: 'right' });
  const items = await page.locator('.blocklyContextMenu .blocklyMenuItemContent').allTextContents();
  await page.keyboard.press('Escape');
  await page.locator('.blocklyContextMenu').waitFor({ state: 'hidden' });
  return items;
}

describe('the block editor library', { skip: skipReason() }, () => {
  let host;
  let browser;
  before(async () => ({ host, browser } = await startHostAndBrowser()));
  after(() => closeAll(browser, host));

  it('comes with its messages and media from the page itself, nothing from elsewhere', async () => {
    // The first load's start-up runs to its end: a reload in the middle of it would cancel the
    // commands it still waits for, and those would count as failed requests.
    const { context, page } = await openPage(browser, host);
    try {
      // The page was already requested; a reload sees every request from the first byte on.
      const requests = [];
      page.on('requestfinished', async (request) => {
        // A request that finishes as the page closes has no response left to read; its address counts.
        const response = await request.response().catch(() => null);
        requests.push({ url: request.url(), status: response?.status() });
      });
      const failed = [];
      page.on('requestfailed', (request) => failed.push(request.url()));
      const media = page.waitForEvent('requestfinished', (request) => request.url().includes('/vendor/blockly/media/'));
      // Without the cache the reload fetches the media again instead of taking them from memory,
      // which would fire no request at all.
      const cdp = await context.newCDPSession(page);
      await cdp.send('Network.enable');
      await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
      await page.reload();
      await page.waitForFunction(() => typeof workspace !== 'undefined' && workspace !== null);
      await media;
      assert.deepEqual(failed, []);
      const outside = requests.filter((r) => !r.url.startsWith(host.url) && !r.url.startsWith('data:'));
      assert.deepEqual(outside, []);
      const editor = requests.filter((r) => r.url.includes('/vendor/blockly/'));
      assert.ok(editor.some((r) => r.url.endsWith('/vendor/blockly/blockly.min.js')));
      assert.ok(editor.every((r) => r.status === 200), JSON.stringify(editor));
      assert.equal(await page.evaluate(() => typeof define), 'undefined', 'the message loader leaves nothing behind');
    } finally {
      await context.close();
    }
  });

  it('shows its own menus in the page language, switching with it', async () => {
    const view = await openPage(browser, host);
    try {
      const { page } = view;
      await page.evaluate(() => Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 40, y: 40 }, workspace));
      for (const locale of ['ja', 'en', 'fr', 'ja']) {
        assert.equal(await page.evaluate(() => i18n.getLocale()), locale);
        const block = await contextMenuAt(page, 'block');
        const space = await contextMenuAt(page, 'workspace');
        // An entry may carry its keyboard shortcut after the text.
        const has = (items, entry) => items.some((text) => text === entry || text.startsWith(entry + ' '));
        for (const entry of MENUS[locale].block) assert.ok(has(block, entry), `${locale}: ${entry} in ${block}`);
        for (const entry of MENUS[locale].workspace) assert.ok(has(space, entry), `${locale}: ${entry} in ${space}`);
        await page.click('#btnLang');
      }
    } finally {
      await view.close();
    }
  });
});
