// Keyboard shortcuts and Escape on the topmost dialog.
'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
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

describe('dialogs from the keyboard', { skip: skipReason() }, () => {
  let host;
  let browser;
  let view;
  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    view = await openPage(browser, host, { storage: { 'moskel-lang': 'en' } });
    await view.page.evaluate(() => {
      projectIndex.addToIndex({ metadata: { name: 'Report', tags: ['work'] } }, '/tmp/report.moskel');
      const top = Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 0, y: 0 }, workspace);
      window.__templateId = templateManager.saveTemplate('Greeting', top).id;
      workspace.clear();
    });
  });
  after(async () => {
    await closeAll(view, browser, host);
  });

  // The id (or class) of the focused element after each of `presses` Tab presses, and whether it
  // lay inside the dialog.
  async function tabRound(page, dialog, presses, key = 'Tab') {
    const seen = [];
    for (let i = 0; i < presses; i += 1) {
      await page.keyboard.press(key);
      seen.push(await page.evaluate((id) => {
        const active = document.activeElement;
        return [active.id || active.className, document.getElementById(id).contains(active)];
      }, dialog));
    }
    return seen;
  }

  async function close(page) {
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => document.querySelectorAll('.modal-overlay.modal-visible').length === 0);
  }

  // A test that failed half-way leaves no dialog behind for the next.
  beforeEach(() => view.page.evaluate(() => {
    for (const overlay of document.querySelectorAll('.modal-overlay.modal-visible')) overlay.classList.remove('modal-visible');
  }));

  // [dialog, how it opens, the field it focuses (null: none)]
  const DIALOGS = [
    ['tagEditorModal', () => projectSidebar.showTagEditor('/tmp/report.moskel'), 'newTagInput'],
    ['exportModal', () => exportManager.showModal(), null],
    ['templateEditorModal', () => templateManager.showTemplateEditor(window.__templateId), 'templateName'],
    ['wizardModal', () => { wizardManager.showModal(); document.querySelector('#wizardCardList .wizard-card:not(.wizard-card-create)').click(); }, null],
  ];

  for (const [dialog, show, field] of DIALOGS) {
    it(`keeps Tab and Shift+Tab inside ${dialog}${field ? ' and focuses ' + field : ''}`, async () => {
      const { page } = view;
      await page.focus('#projectSearch');
      await page.evaluate(show);
      await page.waitForSelector(`#${dialog}.modal-visible`);
      const focused = await page.evaluate(() => document.activeElement.id);
      if (field) assert.equal(focused, field);
      const stops = await page.evaluate((id) => document.getElementById(id)
        .querySelectorAll('button:not(:disabled), input, select, textarea, [tabindex="0"]').length, dialog);
      for (const key of ['Tab', 'Shift+Tab']) {
        const round = await tabRound(page, dialog, stops + 2, key);
        assert.deepEqual(round.filter(([, inside]) => !inside), [], `${key} left ${dialog}`);
      }
      await close(page);
    });
  }

  it('chooses wizard options with Tab, the arrows, Enter and Space', async () => {
    const { page } = view;
    await page.evaluate(DIALOGS[3][1]);
    await page.waitForSelector('#wizardStepOptions .wizard-option');
    const chosen = () => page.evaluate(() => ({
      selected: [...document.querySelectorAll('#wizardStepOptions .wizard-option')].findIndex((card) => card.classList.contains('selected')),
      focused: [...document.querySelectorAll('#wizardStepOptions .wizard-option')].indexOf(document.activeElement),
      answers: Object.values(wizardManager.instance.selections).length,
    }));
    // Tab from the dialog's top reaches the first card.
    await page.evaluate(() => document.querySelector('#wizardModal .modal-close').focus());
    let guard = 0;
    while ((await chosen()).focused !== 0 && guard++ < 20) await page.keyboard.press('Tab');
    assert.deepEqual(await chosen(), { selected: -1, focused: 0, answers: 0 });
    await page.keyboard.press('Space');
    assert.deepEqual(await chosen(), { selected: 0, focused: 0, answers: 1 });
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await chosen(), { selected: 1, focused: 1, answers: 1 });
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowUp');
    const last = await page.evaluate(() => document.querySelectorAll('#wizardStepOptions .wizard-option').length - 1);
    assert.deepEqual(await chosen(), { selected: last, focused: last, answers: 1 });
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('Enter');
    assert.deepEqual(await chosen(), { selected: 0, focused: 0, answers: 1 });
    await close(page);
  });

  it('chooses the template icon and colour with Tab, the arrows, Enter and Space', async () => {
    const { page } = view;
    await page.evaluate(DIALOGS[2][1]);
    await page.waitForSelector('#templateEditorModal.modal-visible');
    const state = () => page.evaluate(() => ({ icon: templateEditorInstance.selectedIcon, color: templateEditorInstance.selectedColor,
      focused: document.activeElement.dataset.icon || document.activeElement.dataset.color || document.activeElement.id }));
    const start = await state();
    // One Tab stop per picker: the chosen choice.
    let guard = 0;
    while ((await state()).focused !== start.icon && guard++ < 20) await page.keyboard.press('Tab');
    const icons = await page.evaluate(() => [...document.querySelectorAll('#templateIconSelector .icon-option')].map((o) => o.dataset.icon));
    const next = icons[(icons.indexOf(start.icon) + 1) % icons.length];
    await page.keyboard.press('ArrowRight');
    assert.deepEqual(await state(), { icon: next, color: start.color, focused: next });
    await page.keyboard.press('Tab');
    assert.equal((await state()).focused, String(start.color));
    const colours = await page.evaluate(() => [...document.querySelectorAll('#templateColorSelector .color-option')].map((o) => o.dataset.color));
    const previous = colours[(colours.indexOf(String(start.color)) - 1 + colours.length) % colours.length];
    await page.keyboard.press('ArrowLeft');
    assert.deepEqual(await state(), { icon: next, color: Number(previous), focused: previous });
    await page.keyboard.press('Shift+Tab');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowRight');
    await page.keyboard.press('Space');
    assert.deepEqual(await state(), { icon: next, color: Number(previous), focused: next });
    await close(page);
  });
});
