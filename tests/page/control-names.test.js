// Every control of the page has a name that a screen reader can say, in each of the page's
// languages: Chromium's accessibility tree is read with the page as it starts, with its panels
// filled, and with each of its dialogs open in turn, and a button, field, list or link whose name is
// missing or holds no letter or digit (a "×", an arrow, an emoji) fails, as does one left in
// Japanese after the page changed to English or French.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHostAndBrowser, closeAll, openPage, settle } = require('./harness');

// The roles of what the user acts on, as Chromium names them in its tree.
const CONTROL_ROLES = new Set(['button', 'link', 'textbox', 'searchbox', 'combobox', 'listbox', 'checkbox', 'radio',
  'switch', 'slider', 'spinbutton', 'menuitem', 'menuitemcheckbox', 'menuitemradio', 'tab', 'option', 'treeitem',
  'ColorWell', 'PopUpButton', 'ToggleButton', 'DisclosureTriangle', 'MenuListOption']);

// A name says something when it holds a letter or a digit of any script.
const SAYS_SOMETHING = /[\p{L}\p{N}]/u;
// Japanese script in a name of the English or French page: a name left from before a change of
// language.
const JAPANESE = /[\p{Script=Hiragana}\p{Script=Katakana}\p{Script=Han}]/u;

// How each of the page's dialogs opens, by its id, filled as a user meets it. The page's dialogs
// are its overlays (see dialog-focus.js); one that is missing here fails the test.
const DIALOGS = {
  exportModal: () => exportManager.showModal(),
  tagEditorModal: () => projectSidebar.showTagEditor('/tmp/report.moskel'),
  templateEditorModal: () => templateManager.showTemplateEditor(window.__templateId),
  categoryEditorModal: () => categoryEditor.showModal(),
  colorThemeModal: () => colorThemeManager.showModal(),
  colorThemeResetConfirmDialog: () => { colorThemeManager.showModal(); colorThemeManager.showResetConfirmDialog(); },
  aiCompareModal: () => aiCompareManager.showCompareModal(),
  templateNameModal: () => showTemplateNameModal(() => {}),
  qrShareModal: () => qrShareManager.showModal(),
  qrShareModalImport: () => { qrShareManager.showModal(); document.getElementById('qrTabImport').click(); },
  lanShareModal: () => lanShareManager.showModal(),
  wizardModal: () => wizardManager.showModal(),
  wizardModalStep: () => {
    wizardManager.showModal();
    document.querySelector('#wizardCardList .wizard-card:not(.wizard-card-create)').click();
  },
  wizardEditorModal: () => wizardEditor.showEditor(null),
  wizardImportModeModal: () => document.getElementById('wizardImportModeModal').classList.add('modal-visible'),
  apiKeyModal: () => apiKeyManager.showModal(),
};

// The page with something in each of its lists and panels: a project in the sidebar, a template,
// a sentence in the workspace and its prompt, an answer of an AI beside it, a favourite block in
// the palette and a category of the user's own.
const FILL = `(async () => {
  projectIndex.addToIndex({ metadata: { name: 'Report', tags: ['work'] } }, '/tmp/report.moskel');
  const top = Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 0, y: 0 }, workspace);
  window.__templateId = templateManager.saveTemplate('Greeting', top).id;
  workspace.clear();
  Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 40, y: 40, fields: { TEXT: 'Word' } }, workspace);
  aiSendManager.showResponse({ provider: 'openai', model: 'gpt', content: 'An answer' });
  blockFavoritesManager.addFavorite(workspace.getTopBlocks(false)[0], 'Word');
  categoryManager.createCategory('Mine');
})()`;

// Every control in Chromium's tree of the page that the user can reach and whose name says
// nothing, or is not in the page's language: [role, name, a short description of its element].
async function unnamedControls(page, cdp, locale) {
  const { nodes } = await cdp.send('Accessibility.getFullAXTree');
  const found = [];
  for (const node of nodes) {
    const role = node.role?.value;
    if (node.ignored || !CONTROL_ROLES.has(role)) continue;
    const name = String(node.name?.value ?? '').trim();
    if (SAYS_SOMETHING.test(name) && (locale === 'ja' || !JAPANESE.test(name))) continue;
    let element = '(no element)';
    if (node.backendDOMNodeId) {
      const { object } = await cdp.send('DOM.resolveNode', { backendNodeId: node.backendDOMNodeId });
      const { result } = await cdp.send('Runtime.callFunctionOn', { objectId: object.objectId, returnByValue: true,
        functionDeclaration: `function () {
          const el = this.nodeType === 1 ? this : this.parentElement;
          const dialog = el.closest('.modal-overlay, .confirm-dialog-overlay');
          return (dialog ? '#' + dialog.id + ' ' : '') + el.outerHTML.slice(0, 160);
        }` });
      element = result.value;
    }
    found.push([role, name, element]);
  }
  return found;
}

describe('the name of every control', { skip: skipReason() }, () => {
  let host;
  let browser;
  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    await host.invoke('save_api_key', { provider: 'openai', apiKey: 'sk-fake-openai' });
  });
  after(async () => {
    await closeAll(browser, host);
  });

  for (const locale of ['ja', 'en', 'fr']) {
    it(`says what each control does in ${locale}, on the page and in every dialog`, async () => {
      // The page starts in Japanese and changes to the language with its own button, so that a
      // name set in Japanese and left so shows.
      const view = await openPage(browser, host, { storage: { 'moskel-lang': 'ja' } });
      try {
        const { page } = view;
        while (await page.evaluate(() => getLocale()) !== locale) await page.click('#btnLang');
        // The width at which the header shows its buttons as icons alone in French.
        await page.setViewportSize({ width: 1280, height: 800 });
        await page.evaluate(FILL);
        await settle(page);
        const cdp = await page.context().newCDPSession(page);
        await cdp.send('Accessibility.enable');
        await cdp.send('DOM.enable');
        assert.equal(await page.evaluate(() => document.documentElement.lang), locale);
        // Each control once, with where it was first met.
        const failures = new Map();
        const record = async (where) => {
          for (const [role, name, element] of await unnamedControls(page, cdp, locale)) {
            const control = `${role} "${name}" ${element}`;
            if (!failures.has(control)) failures.set(control, where);
          }
        };
        await record('the page');

        const dialogs = await page.evaluate(() => [...document.querySelectorAll('.modal-overlay, .confirm-dialog-overlay')]
          .map((dialog) => dialog.id));
        const unlisted = dialogs.filter((id) => !Object.keys(DIALOGS).some((name) => name.startsWith(id)));
        assert.deepEqual(unlisted, [], 'dialogs of the page that this test does not open');

        for (const [name, open] of Object.entries(DIALOGS)) {
          const id = dialogs.find((dialog) => name.startsWith(dialog));
          assert.ok(id, `${name} is not a dialog of the page`);
          await page.evaluate(open);
          await page.waitForFunction((dialog) => dialogFocus.isOpen(document.getElementById(dialog)), id);
          await settle(page);
          await record(name);
          await page.evaluate(() => {
            for (const dialog of document.querySelectorAll('.modal-overlay, .confirm-dialog-overlay')) {
              dialog.classList.remove('modal-visible', 'visible');
              if (dialog.id === 'apiKeyModal') dialog.style.display = 'none';
            }
          });
        }
        assert.deepEqual([...failures].map(([control, where]) => `${where}: ${control}`), []);
      } finally {
        await view.close();
      }
    });
  }
});
