// Keyboard shortcuts and Escape on the topmost dialog.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHostAndBrowser, closeAll, openPage } = require('./harness');

// Stand-ins that record which module action a key or Escape reached.
const RECORDING_MODULES = `
  window.__actions = [];
  const record = (what) => () => { window.__actions.push(what); };
  window.addEventListener('DOMContentLoaded', () => {
    window.projectManager = { newProject: record('new'), loadProject: record('open'),
      saveProject: (saveAs) => window.__actions.push(saveAs ? 'save as' : 'save'), hasUnsavedChanges: () => false };
    window.exportManager = { showModal: record('export'), hideModal: record('hide export') };
    window.projectSidebar = { toggle: record('sidebar') };
    window.wizardEditor = { hideEditor: record('hide wizard editor') };
    window.wizardManager = { hideModal: record('hide wizard') };
  });
`;

// [key, ctrl, shift, alt, action recorded or null, default cancelled]
const SHORTCUT_ROWS = [
  ['n', true, false, false, 'new', true],
  ['N', true, false, false, 'new', true],
  ['o', true, false, false, 'open', true],
  ['s', true, false, false, 'save', true],
  ['S', true, true, false, 'save as', true],
  ['e', true, false, false, 'export', true],
  ['p', true, false, false, 'sidebar', true],
  ['n', true, true, false, null, false],
  ['y', true, true, false, null, false],
  ['n', false, false, false, null, false],
  ['o', true, false, true, 'open', true],
];

describe('keyboard', { skip: skipReason() }, () => {
  let host;
  let browser;
  let view;
  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    view = await openPage(browser, host, { initScript: RECORDING_MODULES });
  });
  after(async () => {
    await closeAll(view, browser, host);
  });

  it('runs each shortcut row and cancels the key only on a match', async () => {
    const seen = await view.page.evaluate((rows) => rows.map(([key, ctrlKey, shiftKey, altKey]) => {
      window.__actions = [];
      const event = new KeyboardEvent('keydown', { key, ctrlKey, shiftKey, altKey, bubbles: true, cancelable: true });
      document.getElementById('projectSearch').dispatchEvent(event);
      return [window.__actions[0] ?? null, event.defaultPrevented];
    }), SHORTCUT_ROWS);
    assert.deepEqual(seen, SHORTCUT_ROWS.map((row) => [row[4], row[5]]));
  });

  it('undoes with Ctrl+Alt+Z like Ctrl+Z, also from inside a text field', async () => {
    const page = view.page;
    await page.evaluate(() => Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 0, y: 0 }, workspace, { recordUndo: true }));
    await page.focus('#projectSearch');
    await page.keyboard.press('Control+Alt+z');
    assert.equal(await page.evaluate(() => workspace.getAllBlocks(false).length), 0);
  });

  it('closes the topmost dialog on Escape, not during a composition, and leaves Escape alone without one', async () => {
    const page = view.page;
    const escape = () => page.evaluate(() => {
      const event = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
      document.body.dispatchEvent(event);
      return event.defaultPrevented;
    });
    const open = (ids) => page.evaluate((list) => {
      window.__actions = [];
      for (const id of list) document.getElementById(id).classList.add('modal-visible');
    }, ids);
    const visible = () => page.$$eval('.modal-overlay.modal-visible', (all) => all.map((el) => el.id));
    const actions = () => page.evaluate(() => window.__actions);

    assert.equal(await escape(), false, 'no dialog: the key is not cancelled');

    // A dialog without a closer of its own loses its class; the later one in the document goes first.
    await open(['tagEditorModal', 'aiCompareModal']);
    assert.equal(await escape(), true);
    assert.deepEqual(await visible(), ['tagEditorModal']);
    await escape();
    assert.deepEqual(await visible(), []);

    // With its module present, the module closes it.
    await open(['exportModal', 'wizardEditorModal']);
    await escape();
    assert.deepEqual(await actions(), ['hide wizard editor']);

    // While an input method composes, Escape is ignored; the next one after it closes.
    await page.evaluate(() => {
      document.getElementById('wizardEditorModal').classList.remove('modal-visible');
      window.__actions = [];
      document.dispatchEvent(new CompositionEvent('compositionstart'));
    });
    assert.equal(await escape(), false);
    assert.deepEqual(await actions(), []);
    await page.evaluate(() => document.dispatchEvent(new CompositionEvent('compositionend')));
    await escape();
    assert.deepEqual(await actions(), ['hide export']);

    // A row whose module is missing does nothing, but the key is still taken.
    await page.evaluate(() => { window.__actions = []; delete window.exportManager; delete window.qrShareManager; });
    await open(['qrShareModal']);
    assert.equal(await escape(), true);
    assert.deepEqual(await visible(), ['exportModal', 'qrShareModal']);
  });
});
