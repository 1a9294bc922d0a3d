// Design tokens in both modes, dialog stacking, and the user's colour themes: the dialog's preview,
// apply, reset, export and import, and what is stored surviving a reload and a switch of mode.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const harness = require('./harness');

const { skipReason, startHostAndBrowser, closeAll, openPage, waitForStartup, settle } = harness;

const STORAGE_KEY = 'moskel-vav-color-theme';
const LIGHT_DEFAULTS = {
  '--bg-primary': '#f5f5f5', '--bg-surface': '#ffffff', '--bg-header': '#2c3e50', '--text-primary': '#333333',
  '--accent-primary': '#2874a6', '--blockly-workspace-bg': '#ffffff', '--blockly-toolbox-bg': '#f8f9fa',
  '--blockly-flyout-bg': '#f5f5f5', '--accent-success': '#28a745', '--accent-error': '#dc3545',
  '--accent-warning': '#ffc107',
};
const DARK_DEFAULTS = {
  '--bg-primary': '#1a1a2e', '--bg-surface': '#16213e', '--bg-header': '#0f0f23', '--text-primary': '#e0e0e0',
  '--accent-primary': '#5dade2', '--blockly-workspace-bg': '#1a1a2e', '--blockly-toolbox-bg': '#16213e',
  '--blockly-flyout-bg': '#0f0f1a', '--accent-success': '#58d68d', '--accent-error': '#ec7063',
  '--accent-warning': '#f7dc6f',
};

function record(light = {}, dark = {}) {
  return { version: 1, light: { ...LIGHT_DEFAULTS, ...light }, dark: { ...DARK_DEFAULTS, ...dark } };
}

const storedRecord = (page) => page.evaluate((key) => JSON.parse(localStorage.getItem(key)), STORAGE_KEY);
const inlineToken = (page, token) => page.evaluate((t) => document.documentElement.style.getPropertyValue(t), token);
const computed = (page, selector, property) => page.evaluate(([s, p]) => {
  const element = s === ':root' ? document.documentElement : document.querySelector(s);
  return getComputedStyle(element).getPropertyValue(p).trim();
}, [selector, property]);

// Moves a colour picker the way the browser does while the user drags: one input event per step.
function pickColor(page, suffix, color) {
  return page.evaluate(([id, value]) => {
    const input = document.getElementById('colorInput' + id);
    input.value = value;
    input.dispatchEvent(new Event('input', { bubbles: true }));
  }, [suffix, color]);
}

describe('colour themes and stylesheet', { skip: skipReason() }, () => {
  let host;
  let browser;
  before(async () => ({ host, browser } = await startHostAndBrowser()));
  after(() => closeAll(browser, host));

  it('gives each mode its token set, the dark toolbox taking the colour theme default', async () => {
    const cases = [
      { theme: 'light', selector: ':root', property: '--text-header', expected: '#2c3e50' },
      { theme: 'light', selector: 'body', property: 'background-color', expected: 'rgb(245, 245, 245)' },
      { theme: 'light', selector: '.app-header', property: 'background-color', expected: 'rgb(44, 62, 80)' },
      { theme: 'light', selector: '.blocklyToolbox', property: 'background-color', expected: 'rgb(248, 249, 250)' },
      { theme: 'light', selector: '.app-footer', property: 'background-color', expected: 'rgb(236, 240, 241)' },
      { theme: 'sepia', selector: 'body', property: 'background-color', expected: 'rgb(245, 245, 245)' },
      { theme: 'dark', selector: ':root', property: '--text-header', expected: '#e0e0e0' },
      { theme: 'dark', selector: 'body', property: 'background-color', expected: 'rgb(26, 26, 46)' },
      { theme: 'dark', selector: '.app-header', property: 'background-color', expected: 'rgb(15, 15, 35)' },
      { theme: 'dark', selector: '.blocklyToolbox', property: 'background-color', expected: 'rgb(22, 33, 62)' },
      { theme: 'dark', selector: '.app-footer', property: 'background-color', expected: 'rgb(26, 26, 46)' },
    ];
    const { page, close } = await openPage(browser, host, { storage: { 'moskel-theme': 'light' } });
    // Transitions would show an in-between colour.
    await page.addStyleTag({ content: '* { transition: none !important; }' });
    for (const theme of ['light', 'dark', 'sepia']) {
      await page.evaluate((mode) => document.documentElement.setAttribute('data-theme', mode), theme);
      await settle(page);
      for (const c of cases.filter((row) => row.theme === theme)) {
        assert.equal(await computed(page, c.selector, c.property), c.expected, `${theme} ${c.selector} ${c.property}`);
      }
    }
    assert.equal(await page.evaluate((key) => localStorage.getItem(key), STORAGE_KEY), null, 'nothing stored');
    await close();
  });

  it('draws a later dialog above an earlier one and the confirmation overlay above all', async () => {
    const { page, close } = await openPage(browser, host);
    const topmost = () => page.evaluate(() => document.elementFromPoint(5, 5).closest('[id]').id);
    const show = (id, cls = 'modal-visible') => page.evaluate(([i, c]) => document.getElementById(i).classList.add(c), [id, cls]);

    assert.equal(await computed(page, '#colorThemeModal', 'display'), 'none', 'hidden without modal-visible');
    await show('colorThemeModal');
    assert.equal(await computed(page, '#colorThemeModal', 'display'), 'flex');
    assert.equal(await topmost(), 'colorThemeModal');
    await show('wizardEditorModal');
    await show('exportModal');
    assert.equal(await topmost(), 'wizardEditorModal', 'the later one in the document lies on top');
    await show('colorThemeResetConfirmDialog', 'visible');
    assert.equal(await topmost(), 'colorThemeResetConfirmDialog');
    assert.equal(await computed(page, '#colorThemeResetConfirmDialog', 'z-index'), '10001');
    await close();
  });

  it('previews a colour live, restores it on cancel and stores both modes on apply', async () => {
    const { page, messages, close } = await openPage(browser, host, { storage: { 'moskel-theme': 'light' } });
    await page.click('#btnColorTheme');
    assert.ok(await page.evaluate(() => document.getElementById('colorThemeTabLight').classList.contains('active')));
    assert.equal(await page.textContent('#colorValuebg_primary'), '#F5F5F5');

    await pickColor(page, 'bg_primary', '#112233');
    assert.equal(await inlineToken(page, '--bg-primary'), '#112233', 'previewed at once');
    assert.equal(await page.textContent('#colorValuebg_primary'), '#112233'.toUpperCase());
    assert.equal(await storedRecord(page), null, 'nothing stored while editing');

    // Editing the tab of the other mode shows no preview.
    await page.click('#colorThemeTabDark');
    await pickColor(page, 'bg_surface', '#445566');
    assert.equal(await inlineToken(page, '--bg-surface'), '#ffffff');

    await page.click('#btnCancelColorTheme');
    assert.equal(await inlineToken(page, '--bg-primary'), '#f5f5f5', 'cancel restores the stored colours');
    assert.equal(await storedRecord(page), null);

    // Cancel forgot the chosen tab: the next opening shows the mode in force.
    await page.click('#btnColorTheme');
    assert.ok(await page.evaluate(() => document.getElementById('colorThemeTabLight').classList.contains('active')));
    await pickColor(page, 'bg_primary', '#112233');
    await page.click('#colorThemeTabDark');
    await pickColor(page, 'bg_surface', '#445566');
    await page.click('#btnApplyColorTheme');
    await settle(page);

    assert.deepEqual(await storedRecord(page), record({ '--bg-primary': '#112233' }, { '--bg-surface': '#445566' }));
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark', 'apply switches to the edited tab');
    assert.equal(await page.evaluate(() => localStorage.getItem('moskel-theme')), 'dark');
    assert.equal(await page.textContent('#btnTheme .toolbar-icon'), '🌙');
    assert.equal(await inlineToken(page, '--bg-surface'), '#445566');
    assert.equal(await computed(page, '#colorThemeModal', 'display'), 'none');
    assert.ok(messages.some((m) => m.text === 'Color theme applied for dark mode'));
    await close();
  });

  it('keeps one editor theme per mode while a picker is dragged', async () => {
    const { page, close } = await openPage(browser, host, { storage: { 'moskel-theme': 'dark' } });
    const editorState = () => page.evaluate(() => ({
      theme: workspace.getTheme().name,
      styles: document.querySelectorAll('style.blockly-renderer-style').length,
    }));
    const start = await editorState();
    assert.equal(start.theme, 'custom-dark');
    await page.click('#btnColorTheme');
    for (let step = 0; step < 40; step += 1) {
      await pickColor(page, 'blockly_workspace_bg', '#' + (0x101010 + step * 0x010101).toString(16));
    }
    assert.deepEqual(await editorState(), start);
    await page.click('#btnApplyColorTheme');
    assert.equal(await page.evaluate(() => workspace.getTheme().getComponentStyle('workspaceBackgroundColour')), '#373737');
    assert.deepEqual(await editorState(), start);
    await close();
  });

  it('resets one mode after the question, or both modes at once', async () => {
    const custom = record({ '--bg-primary': '#101010' }, { '--bg-primary': '#202020', '--accent-error': '#303030' });
    const { page, close } = await openPage(browser, host, {
      storage: { 'moskel-theme': 'dark', 'moskel-lang': 'en', [STORAGE_KEY]: JSON.stringify(custom) },
    });
    const events = [];
    await page.exposeFunction('__colorEvent', (detail) => events.push(detail));
    await page.evaluate(() => window.addEventListener('colorthemechange', (e) => window.__colorEvent(e.detail)));

    await page.click('#btnColorTheme');
    await pickColor(page, 'accent_warning', '#404040');
    await page.click('#btnResetColorTheme');
    assert.equal(await page.textContent('#colorThemeResetConfirmMessage'), 'Reset Dark Mode colors to defaults?');
    assert.equal(await computed(page, '#colorThemeResetConfirmDialog', 'display'), 'flex');
    await page.click('#btnResetConfirmOK');
    assert.equal(await computed(page, '#colorThemeResetConfirmDialog', 'display'), 'none');
    assert.deepEqual(await storedRecord(page), record({ '--bg-primary': '#101010' }, {}), 'dark reset, light kept');
    assert.equal(await page.textContent('#colorValuebg_primary'), '#1A1A2E');
    assert.equal(await inlineToken(page, '--bg-primary'), '#1a1a2e');
    // A later cancel does not bring the old dark colours back.
    await page.click('#btnCancelColorTheme');
    assert.equal(await inlineToken(page, '--bg-primary'), '#1a1a2e');

    await page.evaluate(() => colorThemeManager.resetToDefaults());
    assert.deepEqual(await storedRecord(page), record());
    await settle(page);
    assert.deepEqual(events, [{ action: 'reset', mode: 'dark' }, { action: 'reset', mode: null }]);
    await close();
  });

  it('imports an exported theme to the same colours and refuses a bad file whole', async () => {
    const custom = record({ '--accent-primary': '#abcdef' }, { '--bg-header': '#010203' });
    const first = await openPage(browser, host, { storage: { [STORAGE_KEY]: JSON.stringify(custom) } });
    const exported = await first.page.evaluate(() => colorThemeManager.exportTheme());
    await first.close();
    assert.deepEqual(JSON.parse(exported), custom);
    assert.match(exported, /^\{\n {2}"version": 1,\n {2}"light": \{/);

    const { page, messages, close } = await openPage(browser, host, { storage: { 'moskel-theme': 'light' } });
    const badFiles = [
      'not json',
      'null',
      JSON.stringify({ version: 1, light: custom.light }),
      JSON.stringify({ ...custom, dark: { ...custom.dark, '--bg-primary': 7 } }),
      JSON.stringify({ ...custom, light: ['#ffffff'] }),
      JSON.stringify({ ...custom, version: 'two' }),
    ];
    for (const text of badFiles) {
      assert.equal(await page.evaluate((t) => colorThemeManager.importTheme(t), text), false, text);
    }
    assert.equal(messages.filter((m) => m.text.startsWith('Failed to import theme:')).length, badFiles.length);
    assert.equal(await storedRecord(page), null, 'a refused file changes nothing');
    assert.equal(await inlineToken(page, '--accent-primary'), '#2874a6');

    assert.equal(await page.evaluate((t) => colorThemeManager.importTheme(t), exported), true);
    assert.deepEqual(await storedRecord(page), custom);
    assert.equal(await inlineToken(page, '--accent-primary'), '#abcdef');
    await close();
  });

  it('takes any text as a colour, kept as given, from a file and from storage', async () => {
    const texts = { '--bg-primary': 'zzz', '--text-primary': 'red', '--bg-surface': '#0A0B0C', '--accent-error': '' };
    const { page, close } = await openPage(browser, host, {
      storage: { 'moskel-theme': 'light', [STORAGE_KEY]: JSON.stringify({ light: texts }) },
    });
    assert.deepEqual(await page.evaluate(() => colorThemeManager.data), record(texts));
    assert.equal(await inlineToken(page, '--text-primary'), 'red');
    await page.addStyleTag({ content: '* { transition: none !important; }' });
    assert.equal(await computed(page, 'body', 'color'), 'rgb(255, 0, 0)');

    assert.equal(await page.evaluate(() => colorThemeManager.importTheme('{"light":{"--bg-primary":"zzz"},"dark":{}}')), true);
    assert.deepEqual(await storedRecord(page), record({ '--bg-primary': 'zzz' }));
    assert.equal(await inlineToken(page, '--bg-primary'), 'zzz');
    // The dialog shows such a text as it shows a colour.
    await page.click('#btnColorTheme');
    assert.equal(await page.textContent('#colorValuebg_primary'), 'ZZZ');
    await page.click('#btnCancelColorTheme');
    await close();
  });

  it('applies the stored theme after a reload and after a switch of mode or language', async () => {
    const custom = record({ '--bg-header': '#123456' }, { '--bg-header': '#654321', '--blockly-workspace-bg': '#222222' });
    const { page, messages, close } = await openPage(browser, host, {
      storage: { 'moskel-theme': 'light', [STORAGE_KEY]: JSON.stringify(custom) },
    });
    await page.addStyleTag({ content: '* { transition: none !important; }' });
    assert.equal(await computed(page, '.app-header', 'background-color'), 'rgb(18, 52, 86)');
    await page.click('#btnTheme');
    await settle(page);
    assert.equal(await computed(page, '.app-header', 'background-color'), 'rgb(101, 67, 33)');
    const editor = () => page.evaluate(() => ({
      name: workspace.getTheme().name,
      background: workspace.getTheme().getComponentStyle('workspaceBackgroundColour'),
    }));
    assert.deepEqual(await editor(), { name: 'custom-dark', background: '#222222' });
    // A change of language builds a new editor, which takes the colour theme again.
    await page.click('#btnLang');
    assert.deepEqual(await editor(), { name: 'custom-dark', background: '#222222' });

    messages.length = 0;
    await page.reload();
    await waitForStartup(messages);
    assert.equal(await page.getAttribute('html', 'data-theme'), 'dark');
    assert.equal(await inlineToken(page, '--bg-header'), '#654321');
    await close();
  });

  it('falls back to the defaults for whatever part of a stored record is wrong', async () => {
    const cases = [
      { stored: '{not json', expected: record(), warns: true },
      { stored: 'null', expected: record(), warns: true },
      { stored: '[1, 2]', expected: record(), warns: true },
      { stored: JSON.stringify({ light: 'blue', dark: { '--bg-primary': '#0A0B0C' } }),
        expected: record({}, { '--bg-primary': '#0A0B0C' }), warns: true },
      { stored: JSON.stringify({ version: 0, light: { '--text-primary': null, '--accent-error': '#111111' } }),
        expected: record({ '--accent-error': '#111111' }), warns: true },
      { stored: JSON.stringify({ version: 3, dark: { '--bg-header': { url: 'x' }, '--bg-surface': '#222222' } }),
        expected: { ...record({}, { '--bg-surface': '#222222' }), version: 3 }, warns: true },
      { stored: JSON.stringify({ light: { '--accent-error': '#111111' } }), expected: record({ '--accent-error': '#111111' }), warns: false },
    ];
    // A whole start-up on a broken record: it reaches its end, applies the defaults for the broken
    // parts and leaves the stored text alone.
    const broken = cases[5].stored;
    const { page, messages, close } = await openPage(browser, host, {
      storage: { 'moskel-theme': 'dark', [STORAGE_KEY]: broken },
    });
    assert.equal(await inlineToken(page, '--bg-header'), '#0f0f23');
    assert.equal(await inlineToken(page, '--bg-surface'), '#222222');
    assert.equal(await page.evaluate((k) => localStorage.getItem(k), STORAGE_KEY), broken, 'left untouched');

    for (const { stored, expected, warns } of cases) {
      const before = messages.length;
      const loaded = await page.evaluate(([k, text]) => {
        localStorage.setItem(k, text);
        return colorThemeManager.loadData();
      }, [STORAGE_KEY, stored]);
      await settle(page, 20);
      assert.deepEqual(loaded, expected, stored);
      const warned = messages.slice(before).some((m) => m.text.startsWith('Failed to load color theme:'));
      assert.equal(warned, warns, stored);
    }
    await close();
  });
});
