// The desktop program's own native questions: the page's text question is a window under the
// program's name that answers what was typed (null on Escape), the leave question speaks the
// desktop's language through the webview's installed translations, and the save dialog (the open
// dialog too when there are no recent places to start in) starts in the user's documents folder,
// whatever folder the program was started in.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');
const {
  startApp, waitInPage, windowOrigin, windowTitled, typeInto, click, dropFirstToolboxBlock, requestClose, ending,
  whileRunning,
} = require('./app-driver');

const APP = process.env.MOSKEL_APP;
const PRODUCT = 'Moskel Vav';

const STARTED = `typeof workspace !== 'undefined' && workspace !== null &&
  !!document.querySelector('.blocklyToolboxCategory')`;
const ONE_UNSAVED_BLOCK = `workspace.getAllBlocks(false).length === 1 && projectManager.hasUnsavedChanges()`;

// The page point at the middle of the element `selector`, once it is shown.
function centreOf(page, selector) {
  return waitInPage(page, `${selector} to show`, `(() => {
    const rect = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
    return rect.width > 0 && { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
  })()`);
}

// Text typed with real keys into the given window.
function typeText(windowId, text) {
  execFileSync('xdotool', ['windowfocus', '--sync', windowId]);
  execFileSync('xdotool', ['type', '--delay', '30', text]);
}

// Clicks `selector` and waits for the text question it brings up, under the program's name (the
// main window's title is longer).
async function askedBy(app, origin, selector) {
  click(origin, await centreOf(app.page, selector));
  return whileRunning(app, 'the text question', () => windowTitled(app.child.pid, PRODUCT));
}

function questionGone(app) {
  return whileRunning(app, 'the text question to go', () => windowTitled(app.child.pid, PRODUCT) === '');
}

// A home folder of its own with a documents folder, as xdg-user-dirs sets one up, recent files
// switched off, and an empty folder to start the program in.
function makeHome() {
  const root = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-home-'));
  const home = path.join(root, 'home');
  fs.mkdirSync(path.join(home, 'Documents'), { recursive: true });
  fs.mkdirSync(path.join(root, 'config'));
  fs.writeFileSync(path.join(root, 'config', 'user-dirs.dirs'), 'XDG_DOCUMENTS_DIR="$HOME/Documents"\n');
  fs.mkdirSync(path.join(root, 'config', 'gtk-3.0'));
  fs.writeFileSync(path.join(root, 'config', 'gtk-3.0', 'settings.ini'), '[Settings]\ngtk-recent-files-enabled=false\n');
  fs.mkdirSync(path.join(root, 'checkout'));
  return { root, home, config: path.join(root, 'config'), checkout: path.join(root, 'checkout') };
}

// Runs `body` with the program started with `options` and one unsaved block dropped into its
// workspace with the real mouse; stops the program afterwards.
async function withUnsavedBlock(options, body) {
  const app = await startApp(APP, options);
  try {
    const { page, child } = app;
    await waitInPage(page, 'the start-up', STARTED);
    const origin = windowOrigin(child.pid);
    await dropFirstToolboxBlock(page, origin);
    await waitInPage(page, 'the dropped block', ONE_UNSAVED_BLOCK);
    await body({ app, page, child, origin });
  } finally {
    await app.stop();
  }
}

describe('the native questions of the desktop window', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  it('asks for a category name under the program\'s name, with the preset text; Escape answers null', async () => {
    await withUnsavedBlock({}, async ({ app, page, origin }) => {
      await page.evaluate(`templateManager.showTemplateEditor(
        templateManager.saveTemplate('Trip', workspace.getTopBlocks(false)[0]).id)`);

      const first = await askedBy(app, origin, '#btnNewCategory');
      typeText(first, 'Travel');
      typeInto(first, 'Return');
      await questionGone(app);
      await waitInPage(page, 'the new category, selected', `(() => {
        const select = document.getElementById('templateCategory');
        return select.options[select.selectedIndex].textContent === 'Travel';
      })()`);
      const count = await page.evaluate('categoryManager.getCategories().length');

      const second = await askedBy(app, origin, '#btnNewCategory');
      typeText(second, 'Ignored');
      typeInto(second, 'Escape');
      await questionGone(app);
      assert.equal(await page.evaluate('categoryManager.getCategories().length'), count, 'a cancel makes no category');

      // Renaming in the category editor starts from the category's name in the field.
      await page.evaluate('templateEditor.hideModal(), categoryEditor.showModal()');
      const id = await page.evaluate(`categoryManager.getCategories().find((category) => category.name === 'Travel').id`);
      const third = await askedBy(app, origin, `#categoryList [data-category-id="${id}"] .category-btn-edit`);
      typeInto(third, 'End');
      typeText(third, 's');
      typeInto(third, 'Return');
      await questionGone(app);
      await waitInPage(page, 'the renamed category',
        `categoryManager.getCategories().some((category) => category.name === 'Travels')`);
    });
  });

  for (const { locale, title, leave } of [
    { locale: 'fr', title: 'Quitter la page', leave: 'alt+q' },
    { locale: 'de', title: 'Seite verlassen', leave: 'alt+s' },
  ]) {
    it(`asks before leaving in the desktop's language (${locale})`, async () => {
      await withUnsavedBlock({ env: { LANGUAGE: locale } }, async ({ app, child, origin }) => {
        requestClose(origin.id);
        const question = await whileRunning(app, `the leave question titled "${title}"`,
          () => windowTitled(child.pid, title));
        typeInto(question, leave);  // the access key of the translated "Leave Page"
        assert.deepEqual(await ending(app), { code: 0, signal: null });
      });
    });
  }

  it('starts the save dialog (the open one without recent files) in the documents folder, in GTK\'s words', async () => {
    const place = makeHome();
    const options = { cwd: place.checkout, env: { HOME: place.home, XDG_CONFIG_HOME: place.config, LANGUAGE: 'fr' } };
    try {
      await withUnsavedBlock(options, async ({ app, page, child, origin }) => {
        typeInto(origin.id, 'ctrl+s');
        const save = await whileRunning(app, 'the save dialog', () => windowTitled(child.pid, 'Save Project'));
        typeInto(save, 'alt+e');  // GTK's "_Enregistrer": the suggested name, where the dialog starts
        const saved = await waitInPage(page, 'the saved project', 'projectManager.getCurrentFilePath()');
        assert.equal(path.dirname(saved), path.join(place.home, 'Documents'));
        assert.deepEqual(fs.readdirSync(place.checkout), []);

        // Without recent files GTK's open dialog too would start in the working folder.
        await page.evaluate('projectManager.newProject(false)');
        typeInto(origin.id, 'ctrl+o');
        const open = await whileRunning(app, 'the open dialog', () => windowTitled(child.pid, 'Open Project'));
        typeInto(open, 'ctrl+l');
        typeText(open, path.basename(saved));  // a name without a folder is looked for where the dialog is
        typeInto(open, 'Return');
        assert.equal(await waitInPage(page, 'the opened project', 'projectManager.getCurrentFilePath()'), saved);
      });
    } finally {
      fs.rmSync(place.root, { recursive: true, force: true });
    }
  });
});
