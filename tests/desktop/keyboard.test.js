// The dialogs from the keyboard in the real window, with real keys through the X server. Only there
// does Shift+Tab arrive as the X keymap gives it (ISO_Left_Tab, which the webview reports with the
// key value "Unidentified"), so a key sent from inside the page cannot stand in for it.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startApp, waitInPage, windowOrigin, click, openBlockTextEditor } = require('./app-driver');

const APP = process.env.MOSKEL_APP;

// Installed once in the page: where the focus is (the element's id, else its first class with its
// icon or its place among the elements of that class, and whether it lies inside the dialog of id
// `dialog`), and a record of it at each release of the Tab key.
const FOCUS_PROBE = `(() => {
  window.__focusOf = (dialog) => {
    const active = document.activeElement;
    const kind = active.classList[0];
    const name = active.id || (kind && (active.dataset.icon ? kind + ':' + active.dataset.icon
      : kind + '#' + [...document.getElementsByClassName(kind)].indexOf(active))) || active.tagName;
    return { name, inside: document.getElementById(dialog).contains(active) };
  };
  window.__tabs = [];
  document.addEventListener('keyup', (event) => {
    if (event.code === 'Tab') window.__tabs.push(window.__focusOf(window.__tabDialog));
  }, true);
  return 1;
})()`;

const FOCUS_OF = (dialog) => `window.__focusOf('${dialog}')`;

// Closes every open dialog the way its own close button does, dropping the wizard editor's edits.
const CLOSE_DIALOGS = `(() => {
  wizardEditor.instance.openedState = null;
  for (let dialog = dialogFocus.topmost(), guard = 0; dialog && guard < 20; dialog = dialogFocus.topmost(), guard += 1) {
    if (dialog.id === 'apiKeyModal') apiKeyManager.hideModal();
    else if (ESCAPE_CLOSERS[dialog.id]) ESCAPE_CLOSERS[dialog.id]();
    else dialog.classList.remove('modal-visible', 'visible');
  }
  return dialogFocus.topmost() === null;
})()`;

// [dialog, how it opens]
const DIALOGS = [
  ['tagEditorModal', `(projectIndex.addToIndex({ metadata: { name: 'Report', tags: ['work'] } }, '/tmp/report.moskel'),
    projectSidebar.showTagEditor('/tmp/report.moskel'))`],
  ['wizardModal', 'wizardManager.showModal()'],
  ['apiKeyModal', 'apiKeyManager.showModal()'],
  ['templateNameModal', 'showTemplateNameModal(() => {})'],
  ['exportModal', 'exportManager.showModal()'],
  ['qrShareModal', 'qrShareManager.showModal()'],
  ['lanShareModal', 'lanShareManager.showModal()'],
  ['categoryEditorModal', 'categoryEditor.showModal()'],
  ['colorThemeModal', 'colorThemeManager.showModal()'],
  ['wizardEditorModal', 'wizardEditor.showEditor(null)'],
];

// [dialog, the button that opens it, its first control, its close button]
const OPENED_BY_BUTTON = [
  ['apiKeyModal', 'btnSettings', '#apiKeyList .btn-edit-key', 'closeApiKeyModal'],
  ['exportModal', 'btnExport', '#exportTypePrompt', 'btnCloseExportModal'],
  ['qrShareModal', 'btnQrShare', '#qrTabGenerate', 'btnCloseQrModal'],
  ['lanShareModal', 'btnLanShare', '#btnToggleSharing', 'btnCloseLanModal'],
  ['colorThemeModal', 'btnColorTheme', '#colorThemeTabLight', 'btnCloseColorThemeModal'],
  ['wizardModal', 'btnWizard', '#wizardCardList .wizard-card', 'btnCloseWizardModal'],
  ['aiCompareModal', 'btnCompareAi', '#compareProviderList a, #compareProviderList input:enabled', 'btnCloseCompareModal'],
];

// Where the focus is, and whether it shows the page's own mark: matching :focus-visible, a solid
// outline of 2 px in the text colour 2 px off the control, inside it a 2 px ring of the surface
// colour (the engine's own ring is neither), of a colour that stands out from the dialog's own
// background. Read once the control's transitions (a card's shadow fading in) have ended.
const FOCUS_MARK = `(() => {
  const active = document.activeElement;
  const transitions = active.getAnimations().filter((animation) => animation instanceof CSSTransition);
  return Promise.all(transitions.map((transition) => transition.finished.catch(() => {}))).then(() => active);
})().then((active) => {
  const style = getComputedStyle(active);
  const resolved = (token) => {
    const probe = document.createElement('span');
    probe.style.color = getComputedStyle(active).getPropertyValue(token).trim();
    document.body.appendChild(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  };
  const ownMark = style.outlineStyle === 'solid' && style.outlineWidth === '2px' && style.outlineOffset === '2px'
    && style.outlineColor === resolved('--text-primary') && style.boxShadow === resolved('--bg-surface') + ' 0px 0px 0px 2px';
  const box = active.closest('.modal-content') || document.body;
  const rgb = (text) => (text.match(/[\\d.]+/g) || []).slice(0, 3).map(Number);
  const luminance = (text) => {
    const [r, g, b] = rgb(text).map((v) => { const c = v / 255; return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4; });
    return 0.2126 * r + 0.7152 * g + 0.0722 * b;
  };
  const [light, dark] = [luminance(style.outlineColor), luminance(getComputedStyle(box).backgroundColor)].sort((a, b) => b - a);
  return { visible: active.matches(':focus-visible') && ownMark, contrast: (light + 0.05) / (dark + 0.05),
    mark: [style.outlineStyle, style.outlineWidth, style.outlineOffset, style.outlineColor, style.boxShadow].join(' / ') };
})`;

describe('the dialogs from the keyboard', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  let app;
  let page;
  let windowId;
  before(async () => {
    app = await startApp(APP);
    page = app.page;
    await waitInPage(page, 'the start-up', `typeof workspace !== 'undefined' && workspace !== null &&
      !!document.querySelector('.blocklyToolboxCategory') && !!document.querySelector('#wizardCardList')`);
    await page.evaluate(`(i18n.setLocale('en'), 1)`);
    await waitInPage(page, 'the page in English', `document.documentElement.lang === 'en'`);
    await page.evaluate(FOCUS_PROBE);
    windowId = windowOrigin(app.child.pid).id;
  });
  after(async () => {
    await app?.stop();
  });

  // Real key presses: the window first takes the keyboard (there is no window manager to give it).
  function keys(...names) {
    execFileSync('xdotool', ['windowfocus', '--sync', windowId]);
    execFileSync('xdotool', ['key', '--clearmodifiers', ...names]);
  }

  // Presses Tab or Shift+Tab (`key`) `times` times; answers where the focus was after each.
  async function press(dialog, key, times) {
    await page.evaluate(`(window.__tabDialog = '${dialog}', window.__tabs = [], 1)`);
    keys(...Array(times).fill(key));
    return waitInPage(page, `${times} presses of ${key} in ${dialog}`, `window.__tabs.length === ${times} && window.__tabs`);
  }

  // Presses Tab or Shift+Tab until `expected` holds of where the focus is, `limit` times at most.
  async function walkTo(dialog, key, expected, limit = 30) {
    for (let presses = 0; presses < limit; presses += 1) {
      if (expected(await page.evaluate(FOCUS_OF(dialog)))) return;
      await press(dialog, key, 1);
    }
    const at = await page.evaluate(FOCUS_OF(dialog));
    assert.ok(expected(at), `${key} did not reach the control looked for in ${dialog}: at ${JSON.stringify(at)}`);
  }

  // The next test starts with no dialog open and the focus on the page behind.
  beforeEach(async () => {
    assert.equal(await page.evaluate(CLOSE_DIALOGS), true);
    await page.evaluate(`(document.getElementById('projectSearch').focus(), 1)`);
  });

  it('keeps Tab and Shift+Tab inside each dialog', async () => {
    for (const [dialog, show] of DIALOGS) {
      await page.evaluate(`(${show}, 1)`);
      await waitInPage(page, `${dialog} to open`, `(() => {
        const overlay = document.getElementById('${dialog}');
        return overlay && getComputedStyle(overlay).display !== 'none' && overlay.getClientRects().length > 0;
      })()`);
      const stops = await page.evaluate(`document.getElementById('${dialog}')
        .querySelectorAll('button:not(:disabled), input:not(:disabled), select, textarea, [tabindex="0"]').length`);
      for (const key of ['shift+Tab', 'Tab']) {
        const seen = await press(dialog, key, stops + 2);
        assert.deepEqual(seen.filter(({ inside }) => !inside), [], `${key} left ${dialog}: ${JSON.stringify(seen)}`);
      }
      assert.equal(await page.evaluate(CLOSE_DIALOGS), true);
    }
  });

  it('runs a wizard from its card to Apply with Tab, Shift+Tab, Enter and Space, the focus never on the page behind', async () => {
    await page.evaluate('(wizardManager.showModal(), 1)');
    await waitInPage(page, 'the wizard list', `!!document.querySelector('#wizardModal.modal-visible .wizard-card')`);
    // Every card is a Tab stop.
    const cards = await page.evaluate(`document.querySelectorAll('#wizardCardList .wizard-card').length`);
    const buttons = await page.evaluate(`[...document.querySelectorAll('#wizardModal button')]
      .filter((node) => node.getClientRects().length > 0).length`);
    const seen = await press('wizardModal', 'Tab', buttons + cards);
    assert.equal(new Set(seen.map(({ name }) => name).filter((name) => name.startsWith('wizard-card#'))).size, cards,
      `every card a Tab stop: ${JSON.stringify(seen)}`);

    // The sample wizard: two steps that each need an answer.
    const sample = await page.evaluate(`'wizard-card#' + [...document.querySelectorAll('#wizardCardList .wizard-card')]
      .findIndex((card) => card.querySelector('.wizard-sample-badge'))`);
    await walkTo('wizardModal', 'Tab', ({ name }) => name === sample);
    keys('Return');
    await waitInPage(page, 'the first step', `document.getElementById('wizardStepContent').style.display === ''`);
    assert.deepEqual(await page.evaluate(FOCUS_OF('wizardModal')), { name: 'wizard-option#0', inside: true });
    keys('space');
    await waitInPage(page, 'the first answer', `wizardManager.instance.selections.scene === 'business'`);
    await walkTo('wizardModal', 'Tab', ({ name }) => name === 'btnWizardNext');
    keys('Return');
    await waitInPage(page, 'the second step', 'wizardManager.instance.currentStep === 1');
    await walkTo('wizardModal', 'shift+Tab', ({ name }) => name === 'wizard-option#0');
    keys('Down', 'space');
    await waitInPage(page, 'the second answer', `wizardManager.instance.selections.purpose === 'report'`);
    await walkTo('wizardModal', 'Tab', ({ name }) => name === 'btnWizardNext');
    keys('Return');
    await waitInPage(page, 'the preview', `document.getElementById('wizardPreviewScreen').style.display === ''`);
    assert.deepEqual(await page.evaluate(FOCUS_OF('wizardModal')), { name: 'btnWizardApply', inside: true });
    keys('Return');
    await waitInPage(page, 'the chain in the workspace', `!document.getElementById('wizardModal').classList.contains('modal-visible') &&
      workspace.getAllBlocks(false).length === 4`);
    await page.evaluate('(workspace.clear(), 1)');
  });

  it('opens the wizard editor from the create card with Space, its name field focused, and picks its icon with the arrows', async () => {
    await page.evaluate('(wizardManager.showModal(), 1)');
    await waitInPage(page, 'the wizard list', `!!document.querySelector('#wizardModal.modal-visible .wizard-card-create')`);
    await walkTo('wizardModal', 'Tab', ({ name }) => name === 'wizard-card#0');
    keys('space');
    await waitInPage(page, 'the editor', `document.getElementById('wizardEditorModal').classList.contains('modal-visible')`);
    assert.deepEqual(await page.evaluate(FOCUS_OF('wizardEditorModal')), { name: 'wizardEditorName', inside: true });
    // One Tab stop for the icons: the chosen one.
    await walkTo('wizardEditorModal', 'Tab', ({ name }) => name.startsWith('wizard-icon-option'), 2);
    const state = `({ icon: wizardEditor.instance.selectedIcon, ...${FOCUS_OF('wizardEditorModal')} })`;
    assert.deepEqual(await page.evaluate(state), { icon: '🧙', name: 'wizard-icon-option:🧙', inside: true });
    keys('Right');
    await waitInPage(page, 'the next icon', `wizardEditor.instance.selectedIcon === '🔎'`);
    keys('Left', 'Left');
    await waitInPage(page, 'the last icon', `wizardEditor.instance.selectedIcon === '⭐'`);
    assert.deepEqual(await page.evaluate(state), { icon: '⭐', name: 'wizard-icon-option:⭐', inside: true });
    await walkTo('wizardEditorModal', 'Tab', ({ name }) => !name.startsWith('wizard-icon-option'), 1);
    assert.deepEqual(await page.evaluate(FOCUS_OF('wizardEditorModal')), { name: 'btnAddWizardStep', inside: true });
  });

  // The window at one of the sizes tried, in one of the modes.
  async function layout(width, height, mode) {
    execFileSync('xdotool', ['windowsize', windowId, String(width), String(height)]);
    await waitInPage(page, `the window at ${width}x${height}`, `innerWidth === ${width} && innerHeight === ${height}`);
    await page.evaluate(`((document.documentElement.getAttribute('data-theme') || 'light') === '${mode}' || toggleTheme(), 1)`);
  }

  async function openDialog(dialog, first) {
    await waitInPage(page, `${dialog} open with its first control`, `(() => {
      const overlay = document.getElementById('${dialog}');
      const first = document.querySelector('${first}');
      return overlay.getClientRects().length > 0 && first && first.getClientRects().length > 0;
    })()`);
    assert.equal(await page.evaluate(`document.activeElement === document.querySelector('${first}')`), true,
      `${dialog} opened with the focus on ${JSON.stringify(await page.evaluate(FOCUS_OF(dialog)))}`);
  }

  async function closedTo(dialog, name) {
    await waitInPage(page, `${dialog} to close`, `document.getElementById('${dialog}').getClientRects().length === 0`);
    assert.deepEqual(await page.evaluate(FOCUS_OF(dialog)), { name, inside: false }, `the focus after ${dialog} closed`);
  }

  it('opens each dialog from its button by a key with the focus on its first control, and gives it back on Escape and on Close', async () => {
    // A prompt, for the compare button to be enabled.
    await page.evaluate(`(Blockly.serialization.workspaces.load({ blocks: { languageVersion: 0, blocks: [{ type: 'moskel_noun',
      x: 40, y: 40, fields: { TEXT: 'report' }, next: { block: { type: 'moskel_verb_summarize' } } }] } }, workspace), 1)`);
    await waitInPage(page, 'the compare button', `!document.getElementById('btnCompareAi').disabled`);
    for (const [width, height, mode] of [[1280, 720, 'light'], [1920, 1080, 'dark']]) {
      await layout(width, height, mode);
      for (const [dialog, button, first, close] of OPENED_BY_BUTTON) {
        await page.evaluate(`(document.getElementById('${button}').focus(), 1)`);
        keys('Return');
        await openDialog(dialog, first);
        keys('Escape');
        await closedTo(dialog, button);
        keys('space');
        await openDialog(dialog, first);
        const at = await page.evaluate(`(() => {
          const rect = document.getElementById('${close}').getBoundingClientRect();
          return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
        })()`);
        click(windowOrigin(app.child.pid), at);
        await closedTo(dialog, button);
      }
    }
    await page.evaluate('(workspace.clear(), 1)');
  });

  it('gives the focus back to the control inside a dialog that opened another, and past a dialog that led to the next', async () => {
    await page.evaluate(`(document.getElementById('btnColorTheme').focus(), 1)`);
    keys('Return');
    await openDialog('colorThemeModal', '#colorThemeTabLight');
    await walkTo('colorThemeModal', 'Tab', ({ name }) => name === 'btnResetColorTheme');
    keys('Return');
    await openDialog('colorThemeResetConfirmDialog', '#btnResetConfirmCancel');
    // Cancel, the first control, and then OK both give the focus back to Reset.
    for (const answer of ['btnResetConfirmCancel', 'btnResetConfirmOK']) {
      if (answer !== 'btnResetConfirmCancel') {
        keys('Return');
        await openDialog('colorThemeResetConfirmDialog', '#btnResetConfirmCancel');
        await walkTo('colorThemeResetConfirmDialog', 'Tab', ({ name }) => name === answer);
      }
      keys('Return');
      await waitInPage(page, 'the question to close', `document.getElementById('colorThemeResetConfirmDialog').getClientRects().length === 0`);
      assert.deepEqual(await page.evaluate(FOCUS_OF('colorThemeModal')), { name: 'btnResetColorTheme', inside: true },
        `the focus after ${answer}`);
    }
    keys('Escape');
    await closedTo('colorThemeModal', 'btnColorTheme');

    // The wizard list gives way to the editor and comes back when it closes.
    await page.evaluate(`(document.getElementById('btnWizard').focus(), 1)`);
    keys('Return');
    await openDialog('wizardModal', '#wizardCardList .wizard-card-create');
    keys('space');
    await waitInPage(page, 'the editor', `document.getElementById('wizardEditorModal').classList.contains('modal-visible')`);
    keys('Escape');
    await openDialog('wizardModal', '#wizardCardList .wizard-card-create');
    keys('Escape');
    await closedTo('wizardModal', 'btnWizard');
  });

  it('shows the focus mark on the wizard cards reached by keys after the wizard was opened with the mouse', async () => {
    for (const [width, height, mode] of [[1280, 720, 'light'], [1280, 720, 'dark'], [1920, 1080, 'light'], [1920, 1080, 'dark']]) {
      await layout(width, height, mode);
      const button = await page.evaluate(`(() => {
        const rect = document.getElementById('btnWizard').getBoundingClientRect();
        return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
      })()`);
      click(windowOrigin(app.child.pid), button);
      await waitInPage(page, 'the wizard list', `!!document.querySelector('#wizardModal.modal-visible .wizard-card')`);
      const sample = await page.evaluate(`'wizard-card#' + [...document.querySelectorAll('#wizardCardList .wizard-card')]
        .findIndex((card) => card.querySelector('.wizard-sample-badge'))`);
      await walkTo('wizardModal', 'Tab', ({ name }) => name === sample);
      const marks = [['the wizard card', await page.evaluate(FOCUS_MARK)]];
      keys('Return');
      await waitInPage(page, 'the first step', `document.getElementById('wizardStepContent').style.display === ''`);
      marks.push(['the answer card the step starts on', await page.evaluate(FOCUS_MARK)]);
      await walkTo('wizardModal', 'Tab', ({ name }) => name === 'btnWizardNext');
      await walkTo('wizardModal', 'shift+Tab', ({ name }) => name === 'wizard-option#0');
      marks.push(['the answer card reached by Shift+Tab', await page.evaluate(FOCUS_MARK)]);
      for (const [what, mark] of marks) {
        assert.equal(mark.visible, true, `${what} shows not the page's focus mark at ${width}x${height} in ${mode} mode: ${mark.mark}`);
        assert.ok(mark.contrast >= 3, `the focus mark of ${what} stands out ${mark.contrast.toFixed(2)}:1 at ${width}x${height} in ${mode} mode`);
      }
      keys('Escape');
      await closedTo('wizardModal', 'btnWizard');
    }
  });

  it('undoes and redoes from inside a block\'s open text editor, the typed text first becoming the last edit', async () => {
    // An edit of the test's own that the user could undo (the editor records no undo for a load),
    // whatever the tests before it left on the workspace.
    await page.evaluate(`(workspace.clear(), Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 40, y: 40,
      fields: { TEXT: 'Word' } }, workspace, { recordUndo: true }), 1)`);
    await waitInPage(page, 'an edit to undo', `!document.getElementById('btnUndo').disabled`);
    // The findings mark a word standing alone with a warning (it has no verb) once the backend has
    // answered the edit; the icon widens the block and moves its text field. Until it has come, a
    // click meant for the field, on a loaded machine or in a window just started, meets the block
    // where the field no longer is.
    await waitInPage(page, 'the findings mark on the word', `workspace.getTopBlocks(false)[0].getIcons().length > 0`);
    const origin = windowOrigin(app.child.pid);
    execFileSync('xdotool', ['windowfocus', '--sync', windowId]);
    // Keys from here on go straight to the page: a change of the window's focus would end the edit.
    const type = (...names) => execFileSync('xdotool', ['key', '--clearmodifiers', ...names]);
    const openEditor = () => openBlockTextEditor(page, origin);
    const shows = (text) => `!Blockly.WidgetDiv.isVisible() && workspace.getAllBlocks(false).length === 1 &&
      workspace.getTopBlocks(false)[0].getFieldValue('TEXT') === '${text}'`;
    await openEditor();
    type('shift+a', 'shift+b', 'shift+c');
    await waitInPage(page, 'the typed text', `workspace.getTopBlocks(false)[0].getFieldValue('TEXT') === 'ABC'`);
    type('ctrl+z');
    await waitInPage(page, 'Ctrl+Z in the editor to take the typed text back', shows('Word'));
    // [the keys in an editor opened anew, the text afterwards, the keys outside it, the text then]
    for (const [redo, undo] of [['ctrl+y', 'ctrl+z'], ['ctrl+shift+z', 'ctrl+z']]) {
      await openEditor();
      type(redo);
      await waitInPage(page, `${redo} in the editor to bring the typed text back`, shows('ABC'));
      type(undo);
      await waitInPage(page, `${undo} outside the editor to take it back again`, shows('Word'));
    }
    await page.evaluate('(workspace.clear(), 1)');
  });

  // Clicks the templates flyout's button whose text starts with `text` (the flyout opened first).
  async function clickFlyoutButton(text) {
    const origin = windowOrigin(app.child.pid);
    const category = await page.evaluate(`(() => {
      const item = workspace.getToolbox().getToolboxItemById('catMyTemplates');
      const rect = (item.getDiv().querySelector('.blocklyToolboxCategory') || item.getDiv()).getBoundingClientRect();
      return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
    })()`);
    click(origin, category);
    const button = await waitInPage(page, `the flyout's button ${text}`, `(() => {
      const flyout = workspace.getFlyout();
      if (!flyout || !flyout.isVisible()) return null;
      const found = [...document.querySelectorAll('.blocklyFlyoutButton')]
        .find((node) => node.textContent.startsWith(${JSON.stringify(text)}));
      if (!found) return null;
      const rect = found.getBoundingClientRect();
      return rect.width > 0 && { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
    })()`);
    click(origin, button);
  }

  // With an edit to undo (the undo button enabled), Enter and Space where the focus went after
  // `dialog` closed act on nothing: the workspace and its history stay as they were.
  async function focusActsOnNothing(dialog) {
    const before = await page.evaluate(`[workspace.getAllBlocks(false).length, workspace.getUndoStack().length,
      document.getElementById('btnUndo').disabled]`);
    assert.equal(before[2], false, 'the undo button is enabled');
    const at = await page.evaluate(FOCUS_OF(dialog));
    await page.evaluate(`(window.__spaceReleased = false, document.addEventListener('keyup', function seen(event) {
      if (event.code !== 'Space') return;
      window.__spaceReleased = true;
      document.removeEventListener('keyup', seen, true);
    }, true), 1)`);
    keys('Return', 'space');
    await waitInPage(page, 'the keys to arrive', 'window.__spaceReleased');
    assert.deepEqual(await page.evaluate(`[workspace.getAllBlocks(false).length, workspace.getUndoStack().length,
      document.getElementById('btnUndo').disabled]`), before, `Enter and Space on ${JSON.stringify(at)} after ${dialog} closed`);
    assert.equal(await page.evaluate(`!!document.activeElement.closest('.app-header')`), false,
      `the focus on the toolbar after ${dialog} closed: ${JSON.stringify(at)}`);
  }

  it('opens the category editor from the templates flyout with the focus in its name field', async () => {
    // An edit the user could undo, of the test's own (the editor records none for an append of
    // its own unless asked).
    await page.evaluate(`(Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 40, y: 40 }, workspace,
      { recordUndo: true }), 1)`);
    await waitInPage(page, 'an edit to undo', `!document.getElementById('btnUndo').disabled`);
    await clickFlyoutButton(await page.evaluate(`t('category.manage')`));
    await waitInPage(page, 'the category editor', `document.getElementById('categoryEditorModal').classList.contains('modal-visible')`);
    assert.deepEqual(await page.evaluate(FOCUS_OF('categoryEditorModal')), { name: 'newCategoryName', inside: true });
    keys('shift+w', 'o', 'r', 'k', 'Return');
    await waitInPage(page, 'the new category', `categoryManager.getCategories().some((entry) => entry.name === 'Work')`);
    keys('Escape');
    await waitInPage(page, 'the editor closed', `!document.getElementById('categoryEditorModal').classList.contains('modal-visible')`);
    await focusActsOnNothing('categoryEditorModal');
  });

  it('gives the focus, where its opener has gone, to what took its place or to where keys act on nothing', async () => {
    await page.evaluate(`(Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 40, y: 40 }, workspace,
      { recordUndo: true }), templateManager.saveTemplate('Greeting', workspace.getTopBlocks(false)[0]), 1)`);
    await waitInPage(page, 'an edit to undo', `!document.getElementById('btnUndo').disabled`);
    // The template editor opened by the flyout's Edit button, which goes with the flyout.
    await clickFlyoutButton(await page.evaluate(`t('template.edit')`));
    await waitInPage(page, 'the template editor', `document.activeElement.id === 'templateName'`);
    keys('Escape');
    await waitInPage(page, 'the editor closed', `!document.getElementById('templateEditorModal').classList.contains('modal-visible')`);
    await focusActsOnNothing('templateEditorModal');

    // The tag editor's Save rebuilds the sidebar's list, its opener with it: the focus goes to the
    // rebuilt item's tags button.
    const file = '/tmp/focus-report.moskel';
    await page.evaluate(`(projectIndex.addToIndex({ metadata: { name: 'Focus', tags: [] } }, '${file}'), projectSidebar.render(),
      projectSidebar.isOpen || projectSidebar.toggle(), 1)`);
    const tagsButton = `[...document.querySelectorAll('#recentProjectsList .project-item')]
      .find((item) => item.title === '${file}').querySelector('.project-item-tags-btn')`;
    await waitInPage(page, 'the listed project', `(() => { const b = ${tagsButton}; return !!b && b.getClientRects().length > 0; })()`);
    await page.evaluate(`(${tagsButton}.focus(), 1)`);
    keys('Return');
    await waitInPage(page, 'the tag editor', `document.activeElement.id === 'newTagInput'`);
    keys('u', 'r', 'g', 'e', 'n', 't', 'Return');
    await waitInPage(page, 'the tag', `projectIndex.getProject('${file}').tags.includes('urgent')`);
    await walkTo('tagEditorModal', 'Tab', ({ name }) => name === 'btnSaveTagsEdit');
    keys('Return');
    await waitInPage(page, 'the editor closed', `!document.getElementById('tagEditorModal').classList.contains('modal-visible')`);
    assert.equal(await page.evaluate(`document.activeElement === ${tagsButton}`), true,
      `the focus after Save: ${JSON.stringify(await page.evaluate(FOCUS_OF('tagEditorModal')))}`);
  });
});
