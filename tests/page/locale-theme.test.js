// The interface language (cycle, static texts, storage) and light and dark mode.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHostAndBrowser, closeAll, openPage, settle } = require('./harness');

// Every resize observer the page makes, with what each watches while it is connected.
const OBSERVERS = `
  window.__observing = new Map();
  window.ResizeObserver = class extends ResizeObserver {
    observe(target, options) {
      window.__observing.set(this, [...(window.__observing.get(this) || []), target]);
      return super.observe(target, options);
    }
    disconnect() {
      window.__observing.delete(this);
      return super.disconnect();
    }
  };
`;

const COUNT_EVENTS = `window.__locales = []; window.addEventListener('localechange', (e) => window.__locales.push(e.detail.locale));`;

function uiState(page) {
  return page.evaluate(() => ({
    locale: i18n.getLocale(),
    lang: document.documentElement.getAttribute('lang'),
    stored: localStorage.getItem('moskel-lang'),
    label: document.querySelector('#btnLang .toolbar-label').textContent,
    tooltip: document.getElementById('btnLang').title,
    search: document.getElementById('projectSearch').placeholder,
    category: workspace.getToolbox().getToolboxItems()[1].getName(),
  }));
}

function themeState(page) {
  return page.evaluate(() => ({
    mode: document.documentElement.getAttribute('data-theme'),
    stored: localStorage.getItem('moskel-theme'),
    icon: document.querySelector('#btnTheme .toolbar-icon').textContent,
    tooltip: document.getElementById('btnTheme').title,
    editor: workspace.getTheme().name,
  }));
}

describe('language and display mode', { skip: skipReason() }, () => {
  let host;
  let browser;
  before(async () => ({ host, browser } = await startHostAndBrowser()));
  after(() => closeAll(browser, host));

  it('cycles ja, en, fr with the button, storing each code and rewriting the texts', async () => {
    const view = await openPage(browser, host, { initScript: COUNT_EVENTS });
    try {
      assert.deepEqual(await uiState(view.page), { locale: 'ja', lang: 'ja', stored: null, label: 'JA',
        tooltip: 'Switch to English', search: 'プロジェクトを検索...', category: '助詞' });
      const expected = [
        { locale: 'en', lang: 'en', stored: 'en', label: 'EN', tooltip: 'Passer en français', search: 'Search projects...', category: 'Connector' },
        { locale: 'fr', lang: 'fr', stored: 'fr', label: 'FR', tooltip: '日本語に切り替え', search: 'Rechercher des projets...', category: 'Connecteur' },
        { locale: 'ja', lang: 'ja', stored: 'ja', label: 'JA', tooltip: 'Switch to English', search: 'プロジェクトを検索...', category: '助詞' },
      ];
      for (const state of expected) {
        await view.page.click('#btnLang');
        assert.deepEqual(await uiState(view.page), state);
      }
      assert.deepEqual(await view.page.evaluate(() => window.__locales), ['en', 'fr', 'ja']);

      // An unsupported code changes nothing; the current one runs every step again.
      await view.page.evaluate(() => { i18n.setLocale('de'); i18n.setLocale('ja'); });
      assert.deepEqual(await view.page.evaluate(() => window.__locales), ['en', 'fr', 'ja', 'ja']);
      assert.ok(view.messages.some((m) => m.type === 'warning' && m.text === 'Unsupported locale: de'));
    } finally {
      await view.close();
    }
  });

  it('starts from the stored language, and from Japanese texts for a stored unknown code', async () => {
    for (const [stored, texts, lang] of [['fr', 'Espace de travail', 'fr'], ['de', 'ワークスペース', 'de']]) {
      const view = await openPage(browser, host, { storage: { 'moskel-lang': stored } });
      try {
        assert.equal(await view.page.textContent('.workspace h2'), texts);
        assert.equal(await view.page.getAttribute('html', 'lang'), lang);
        if (stored === 'de') {
          await view.page.click('#btnLang');
          assert.equal(await view.page.evaluate(() => localStorage.getItem('moskel-lang')), 'ja');
        }
      } finally {
        await view.close();
      }
    }
  });

  it('takes the display mode from storage, else from the system preference without storing it', async () => {
    const cases = [
      // [stored, system, mode, icon, tooltip key text (ja), editor theme (the colour theme's own for
      // the mode: anything but dark counts as light), kept in storage]
      [undefined, 'dark', 'dark', '🌙', 'ライトモードへ切替', 'custom-dark', null],
      [undefined, 'light', 'light', '☀️', 'ダークモードへ切替', 'custom-light', null],
      ['', 'dark', 'dark', '🌙', 'ライトモードへ切替', 'custom-dark', ''],
      ['light', 'dark', 'light', '☀️', 'ダークモードへ切替', 'custom-light', 'light'],
      ['dark', 'light', 'dark', '🌙', 'ライトモードへ切替', 'custom-dark', 'dark'],
      ['sepia', 'light', 'sepia', '☀️', 'ダークモードへ切替', 'custom-light', 'sepia'],
    ];
    for (const [stored, colorScheme, mode, icon, tooltip, editor, keptInStorage] of cases) {
      const storage = stored === undefined ? {} : { 'moskel-theme': stored };
      const view = await openPage(browser, host, { storage, colorScheme });
      try {
        assert.deepEqual(await themeState(view.page), { mode, stored: keptInStorage, icon, tooltip, editor }, `${stored} ${colorScheme}`);
      } finally {
        await view.close();
      }
    }
  });

  it('toggles the mode, recolouring the editor, and keeps the tooltip in the current language', async () => {
    const view = await openPage(browser, host, { storage: { 'moskel-theme': 'sepia' } });
    try {
      const page = view.page;
      await page.click('#btnTheme');
      assert.deepEqual(await themeState(page), { mode: 'dark', stored: 'dark', icon: '🌙', tooltip: 'ライトモードへ切替', editor: 'custom-dark' });
      // The dark defaults of the colour themes.
      const colours = await page.evaluate(() => ['workspaceBackgroundColour', 'toolboxBackgroundColour', 'flyoutBackgroundColour']
        .map((name) => workspace.getTheme().getComponentStyle(name)));
      assert.deepEqual(colours, ['#1a1a2e', '#16213e', '#0f0f1a']);
      await page.click('#btnLang');
      await settle(page);
      assert.deepEqual(await themeState(page), { mode: 'dark', stored: 'dark', icon: '🌙', tooltip: 'Switch to Light Mode', editor: 'custom-dark' });
      await page.click('#btnTheme');
      assert.deepEqual(await themeState(page), { mode: 'light', stored: 'light', icon: '☀️', tooltip: 'Switch to Dark Mode', editor: 'custom-light' });
    } finally {
      await view.close();
    }
  });

  // Each rebuild of the workspace follows its new toolbox and area and lets go of the old ones.
  it('keeps as many resize observers after each change of language as before, one on the toolbox', async () => {
    const view = await openPage(browser, host, { initScript: OBSERVERS });
    try {
      const observers = () => view.page.evaluate(() => ({
        live: window.__observing.size,
        onToolbox: [...window.__observing.values()].filter((targets) => targets.includes(workspace.getToolbox().HtmlDiv)).length,
      }));
      const first = await observers();
      assert.equal(first.onToolbox, 1);
      for (let i = 0; i < 4; i += 1) {
        const before = await view.page.evaluate(() => { window.__old = workspace; return i18n.getLocale(); });
        await view.page.click('#btnLang');
        await view.page.waitForFunction((locale) => i18n.getLocale() !== locale && workspace && workspace !== window.__old, before);
        assert.deepEqual(await observers(), first);
      }
    } finally {
      await view.close();
    }
  });

  // A switch of language builds the block editor again; what the old one bound to the page's
  // lasting elements (the window, the document, the body and the editor's areas on it) goes with it.
  it('leaves as many listeners on the page\'s lasting elements after a round of languages', async () => {
    const view = await openPage(browser, host);
    try {
      const page = view.page;
      const cdp = await view.context.newCDPSession(page);
      const listeners = async () => {
        const { result } = await cdp.send('Runtime.evaluate', {
          expression: '[window, document, document.body, ...document.body.children]' });
        const { result: entries } = await cdp.send('Runtime.getProperties', { objectId: result.objectId, ownProperties: true });
        const counts = {};
        for (const entry of entries.filter((e) => /^\d+$/.test(e.name))) {
          const { listeners: bound } = await cdp.send('DOMDebugger.getEventListeners', { objectId: entry.value.objectId });
          // The editor names its areas with ids of its own making, new ones for new areas.
          const name = entry.value.description.replace(/#blockly-\w+/, '#blockly-…');
          for (const { type } of bound) counts[`${name} ${type}`] = (counts[`${name} ${type}`] || 0) + 1;
        }
        await cdp.send('Runtime.releaseObject', { objectId: result.objectId });
        return counts;
      };
      const before = await listeners();
      for (const locale of ['en', 'fr', 'ja']) {
        await page.click('#btnLang');
        assert.equal(await page.evaluate(() => i18n.getLocale()), locale);
      }
      assert.deepEqual(await listeners(), before);
    } finally {
      await view.close();
    }
  });

  // Each switch gives the editor the theme of the new mode, which makes it draw its filters again;
  // the first use of a theme adds its stylesheet. From then on a switch leaves what the page shows
  // as it was in that mode, element for element, apart from the colours.
  it('leaves the page\'s elements as they were at every switch of the mode', async () => {
    const view = await openPage(browser, host);
    try {
      const page = view.page;
      const elements = () => page.evaluate(() => {
        const counts = {};
        for (const element of document.querySelectorAll('*')) counts[element.tagName] = (counts[element.tagName] || 0) + 1;
        return counts;
      });
      const first = {};
      for (const mode of ['dark', 'light', 'dark', 'light', 'dark', 'light']) {
        await page.click('#btnTheme');
        assert.equal((await themeState(page)).mode, mode);
        const counts = await elements();
        if (first[mode]) assert.deepEqual(counts, first[mode], `after a switch to ${mode}`);
        else first[mode] = counts;
      }
    } finally {
      await view.close();
    }
  });
});
