// The current project through the real command table: new, open, save and save as with scripted
// native dialogs, the window title and the unsaved-changes flag, a file that fails to open, edits
// made while a save waits, and the export dialog with its English texts and the bytes it writes.
'use strict';

const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { skipReason, startHostAndBrowser, closeAll, openPage, settle } = require('./harness');

// A noun chain the page can build: [text, ...] becomes nouns linked top to bottom.
const HELPERS = `
  window.__build = (...texts) => {
    let previous = null;
    for (const text of texts) {
      const block = workspace.newBlock('moskel_noun');
      block.setFieldValue(text, 'TEXT');
      block.initSvg();
      block.render();
      if (previous) previous.nextConnection.connect(block.previousConnection);
      else block.moveBy(40, 40);
      previous = block;
    }
  };
  // An edit of the user's: the text of the first noun changes.
  window.__edit = (text) => workspace.getAllBlocks(true)[0].setFieldValue(text, 'TEXT');
`;

describe('current project and export', { skip: skipReason() }, () => {
  let host;
  let browser;
  let view;
  let dir;

  before(async () => ({ host, browser } = await startHostAndBrowser()));
  after(() => closeAll(browser, host));
  beforeEach(async () => {
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-page-projects-'));
    await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
    view = await openPage(browser, host, { storage: { 'moskel-lang': 'en' }, initScript: HELPERS });
  });
  afterEach(async () => {
    await view?.close();
    fs.rmSync(dir, { recursive: true, force: true });
  });

  const answer = (...answers) => host.post('/__test/dialogs', { answers });
  const requests = async () => (await host.get('/__test/dialogs')).requests;
  const state = () => view.page.evaluate(() => ({
    title: document.title,
    dirty: projectManager.hasUnsavedChanges(),
    path: projectManager.getCurrentFilePath(),
    name: projectManager.getCurrentProject().metadata.name,
    code: getWorkspaceCode(),
  }));
  const hostTitle = async () => (await host.get('/__test/title')).title;
  // A dropped block marks the project a moment after the drop; settling lets that happen first.
  const waitDirty = async () => {
    await settle(view.page, 300);
    await view.page.waitForFunction(() => projectManager.hasUnsavedChanges());
  };
  async function waitHostTitle(title) {
    while ((await hostTitle()) !== title) await settle(view.page, 10);
  }
  async function alerts() {
    return (await requests()).filter((r) => r.kind === 'alert').map((r) => r.message);
  }
  async function waitAlert() {
    while ((await alerts()).length === 0) await settle(view.page, 10);
    return alerts();
  }

  it('saves, starts anew and reopens the same workspace and title', async () => {
    const page = view.page;
    assert.deepEqual(await state(), { title: 'Untitled - Moskel', dirty: false, path: null, name: 'Untitled', code: '' });
    await waitHostTitle('Untitled - Moskel');

    await page.evaluate(() => window.__build('User', 'report'));
    await waitDirty();
    assert.equal((await state()).title, 'Untitled * - Moskel');
    await waitHostTitle('Untitled * - Moskel');

    // First save: the dialog suggests the name; a bare name gets the extension.
    await answer(path.join(dir, 'Report'));
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => !projectManager.hasUnsavedChanges());
    const saved = path.join(dir, 'Report.moskel');
    assert.deepEqual(await state(), { title: 'Report - Moskel', dirty: false, path: saved, name: 'Report', code: '_N:User _N:report' });
    const [saveRequest] = await requests();
    assert.deepEqual([saveRequest.kind, saveRequest.title, saveRequest.defaultName], ['save', 'Save Project', 'Untitled.moskel']);
    const file = JSON.parse(fs.readFileSync(saved, 'utf8'));
    assert.equal(file.metadata.name, 'Report');
    assert.equal(file.workspace.blocks.blocks[0].fields.TEXT, 'User');
    assert.deepEqual(Object.keys(file.settings), ['scrollX', 'scrollY', 'zoom']);

    // With a known path, Ctrl+S writes at once and opens no dialog.
    await page.evaluate(() => window.__edit('Admin'));
    await waitDirty();
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => !projectManager.hasUnsavedChanges());
    assert.equal((await requests()).length, 1);
    assert.equal(JSON.parse(fs.readFileSync(saved, 'utf8')).workspace.blocks.blocks[0].fields.TEXT, 'Admin');

    // New, declined and then confirmed while there are unsaved changes.
    await page.evaluate(() => window.__edit('Guest'));
    await waitDirty();
    await answer(false);
    assert.equal(await page.evaluate(() => projectManager.newProject()), false);
    assert.equal((await state()).code, '_N:Guest _N:report');
    await answer(true);
    assert.equal(await page.evaluate(() => projectManager.newProject()), true);
    const discard = (await requests()).filter((r) => r.kind === 'confirm');
    assert.deepEqual(discard.map((r) => [r.title, r.message, r.level]), [
      ['Unsaved Changes', 'You have unsaved changes. Do you want to discard them?', 'warning'],
      ['Unsaved Changes', 'You have unsaved changes. Do you want to discard them?', 'warning'],
    ]);
    await settle(page, 300);
    assert.deepEqual(await state(), { title: 'Untitled - Moskel', dirty: false, path: null, name: 'Untitled', code: '' });
    assert.equal(await page.evaluate(() => workspace.getUndoStack().length), 0);

    // Open: no question with nothing unsaved; the same workspace, name and title come back clean.
    await answer(saved);
    assert.equal(await page.evaluate(() => projectManager.loadProject()), true);
    await settle(page, 300);
    assert.deepEqual(await state(), { title: 'Report - Moskel', dirty: false, path: saved, name: 'Report', code: '_N:Admin _N:report' });
    assert.equal(await page.textContent('#blockCount'), '2');
    await waitHostTitle('Report - Moskel');
  });

  it('asks before a suffix it added would replace a file, and takes only a trailing extension off the name', async () => {
    const page = view.page;
    await page.evaluate(() => window.__build('A'));
    await waitDirty();
    fs.writeFileSync(path.join(dir, 'plan.moskel'), 'keep me');

    await answer(path.join(dir, 'plan'), false);
    assert.equal(await page.evaluate(() => projectManager.saveProject(true)), false);
    assert.equal(fs.readFileSync(path.join(dir, 'plan.moskel'), 'utf8'), 'keep me');
    const asked = (await requests()).filter((r) => r.kind === 'confirm');
    assert.equal(asked.length, 1);
    assert.match(asked[0].message, /"plan\.moskel" already exists/);
    assert.deepEqual(await alerts(), [], 'a cancel shows no notice');
    assert.equal((await state()).dirty, true);

    const NAMES = [['a.moskel.moskel', 'a.moskel'], ['X.MOSKEL', 'X.MOSKEL'], ['c\\d.moskel', 'c\\d'], ['b.moskel', 'b']];
    for (const [file, name] of NAMES) {
      await answer(path.join(dir, file));
      assert.equal(await page.evaluate(() => projectManager.saveProject(true)), true, file);
      assert.equal((await state()).name, name, file);
      assert.equal(JSON.parse(fs.readFileSync(path.join(dir, file), 'utf8')).metadata.name, name, file);
    }
    assert.equal((await state()).title, 'b - Moskel');
  });

  it('keeps the previous project when a file fails to open or to apply', async () => {
    const page = view.page;
    await page.evaluate(() => window.__build('Kept'));
    await waitDirty();
    fs.writeFileSync(path.join(dir, 'broken.moskel'), '{"version":');
    fs.writeFileSync(path.join(dir, 'alien.moskel'), JSON.stringify({ version: '1.0.0',
      metadata: { name: 'Alien', createdAt: 'c', modifiedAt: 'm' },
      workspace: { blocks: { languageVersion: 0, blocks: [{ type: 'no_such_block', x: 0, y: 0 }] } }, settings: {} }));
    const before = await state();

    const CASES = [
      ['broken.moskel', /^Failed to load project: Failed to parse project file: EOF while parsing a value at line 1 column 11$/],
      ['alien.moskel', /^Failed to load project: /],
      ['missing.moskel', /^Failed to load project: File not found: /],
    ];
    for (const [file, notice] of CASES) {
      await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
      await answer(true, path.join(dir, file));
      assert.equal(await page.evaluate(() => projectManager.loadProject()), false, file);
      const [shown] = await waitAlert();
      assert.match(shown, notice, file);
      await settle(page, 300);
      assert.deepEqual(await state(), before, file);
    }

    // The next Ctrl+S still has nothing to overwrite and asks for a path.
    await answer(null);
    await page.keyboard.press('Control+s');
    while (!(await requests()).some((r) => r.kind === 'save')) await settle(page, 10);
  });

  it('keeps edits made while a save waits for its dialog marked as unsaved', async () => {
    const page = view.page;
    await page.evaluate(() => window.__build('First'));
    await waitDirty();
    await answer({ hold: true });
    await page.evaluate(() => { window.__saving = projectManager.saveProject(false); });
    while ((await host.get('/__test/dialogs')).held !== 1) await settle(page, 10);
    await page.evaluate(() => window.__edit('Second'));
    await settle(page, 50);
    const target = path.join(dir, 'late.moskel');
    assert.deepEqual(await host.post('/__test/dialogs', { release: [target] }), { released: 1 });
    assert.equal(await page.evaluate(() => window.__saving), true);
    const after = await state();
    assert.deepEqual([after.dirty, after.title, after.path], [true, 'late * - Moskel', target]);
    assert.equal(JSON.parse(fs.readFileSync(target, 'utf8')).workspace.blocks.blocks[0].fields.TEXT, 'First');
  });

  // Text typed into a block is the block's at once, yet the editor reports it only once its text
  // editor closes: a save, New and Open must not act as if nothing had been typed.
  it('saves the text still being typed into a block and asks before New or Open drop it', async () => {
    const page = view.page;
    const saved = path.join(dir, 'Words.moskel');
    const fileText = () => JSON.parse(fs.readFileSync(saved, 'utf8')).workspace.blocks.blocks[0].fields.TEXT;
    // Waits for what the page does outside itself; a loaded machine gets a minute.
    async function until(what, probe) {
      const end = Date.now() + 60000;
      while (!(await probe())) {
        assert.ok(Date.now() < end, `${what} did not happen`);
        await settle(page, 10);
      }
    }
    await page.evaluate(() => window.__build('User'));
    await waitDirty();
    await answer(saved);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => !projectManager.hasUnsavedChanges());

    // Clicks the noun's text with the mouse and types over it, the editor left open.
    async function typeIntoBlock(text) {
      const at = await page.evaluate(() => {
        const rect = workspace.getAllBlocks(true)[0].getField('TEXT').getSvgRoot().getBoundingClientRect();
        return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
      });
      await page.mouse.click(at.x, at.y);
      await page.waitForFunction(() => Blockly.WidgetDiv.isVisible());
      await page.keyboard.type(text);
      await page.waitForFunction((typed) => workspace.getAllBlocks(true)[0].getFieldValue('TEXT') === typed, text);
    }

    await typeIntoBlock('ABC');
    await page.keyboard.press('Control+s');
    await until('the save of the typed text', () => fileText() === 'ABC');
    // A click elsewhere afterwards finds nothing left unsaved.
    const empty = await page.evaluate(() => {
      const rect = workspace.getParentSvg().getBoundingClientRect();
      return { x: rect.left + rect.width * 0.8, y: rect.top + rect.height * 0.2 };
    });
    await page.mouse.click(empty.x, empty.y);
    await settle(page, 300);
    assert.deepEqual(await state(), { title: 'Words - Moskel', dirty: false, path: saved, name: 'Words', code: '_N:ABC' });
    await waitHostTitle('Words - Moskel');

    // [way, the text it types, the action]; "no" to the question keeps the typed text.
    const WAYS = [
      ['Ctrl+N', 'One', () => page.keyboard.press('Control+n')],
      ['the New button', 'Two', () => page.click('#btnNew')],
      ['Ctrl+O', 'Three', () => page.keyboard.press('Control+o')],
      ['the Open button', 'Four', () => page.click('#btnOpen')],
    ];
    for (const [way, typed, act] of WAYS) {
      await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
      await typeIntoBlock(typed);
      await answer(false);
      await act();
      // The question, or the dialog or the emptied workspace of an action that did not ask.
      await until(`the question of ${way}`, async () => (await requests()).length > 0 || (await state()).code !== '_N:' + typed);
      await settle(page, 300);
      assert.deepEqual((await requests()).map((r) => [r.kind, r.title]), [['confirm', 'Unsaved Changes']], way);
      assert.deepEqual(await state(), { title: 'Words * - Moskel', dirty: true, path: saved, name: 'Words', code: '_N:' + typed }, way);
      await page.keyboard.press('Control+s');
      await page.waitForFunction(() => !projectManager.hasUnsavedChanges());
      assert.equal(fileText(), typed, way);
    }
  });

  // On a loaded machine the editor's frame, and with it the report of the typed text, may come
  // only after the save has written that text: the title stays clean all the same.
  it('leaves the title clean after Ctrl+S saved the text typed into an open block, however late its report arrives', async () => {
    const page = view.page;
    const saved = path.join(dir, 'Late.moskel');
    await page.evaluate(() => window.__build('User'));
    await waitDirty();
    await page.evaluate(() => {
      window.requestAnimationFrame = (callback) => setTimeout(() => callback(performance.now()), 400);
    });
    const at = await page.evaluate(() => {
      const rect = workspace.getAllBlocks(true)[0].getField('TEXT').getSvgRoot().getBoundingClientRect();
      return { x: rect.x + rect.width / 2, y: rect.y + rect.height / 2 };
    });
    await page.mouse.click(at.x, at.y);
    await page.waitForFunction(() => Blockly.WidgetDiv.isVisible());
    await page.keyboard.type('ABC');
    await answer(saved);
    await page.keyboard.press('Control+s');
    await page.waitForFunction(() => projectManager.getCurrentFilePath() !== null);
    assert.equal(JSON.parse(fs.readFileSync(saved, 'utf8')).workspace.blocks.blocks[0].fields.TEXT, 'ABC');
    // The report of the typed text has reached the editor's history, and so the change handler.
    await page.waitForFunction(() => workspace.getUndoStack().some((event) => event.type === 'change' && event.newValue === 'ABC'));
    await settle(page, 50);
    assert.deepEqual(await state(), { title: 'Late - Moskel', dirty: false, path: saved, name: 'Late', code: '_N:ABC' });
    await waitHostTitle('Late - Moskel');
  });

  // The backend may apply two title calls in either order: here the first is held back until after
  // the second change, and the window still ends with the project's title.
  it('ends with the project\'s title in the window however late an earlier title call lands', async () => {
    const page = view.page;
    await page.evaluate(() => window.__build('User'));
    await waitDirty();
    await page.evaluate(() => {
      const real = invoke;
      window.__titleCalls = { open: 0, held: [] };
      invoke = (command, args) => {
        if (command !== 'set_window_title') return real(command, args);
        const calls = window.__titleCalls;
        calls.open += 1;
        const sent = () => real(command, args).finally(() => { calls.open -= 1; });
        if (calls.held.length > 0 || calls.first !== undefined) return sent();
        calls.first = args.title;
        return new Promise((resolve, reject) => calls.held.push(() => sent().then(resolve, reject)));
      };
      projectManager.updateWindowTitle();
    });
    await page.waitForFunction(() => window.__titleCalls.first === 'Untitled * - Moskel');
    await page.evaluate(() => projectManager.resetDirtyState());
    await settle(page, 50);
    await page.evaluate(() => window.__titleCalls.held.shift()());
    await page.waitForFunction(() => window.__titleCalls.open === 0 && window.__titleCalls.held.length === 0);
    assert.equal((await state()).title, 'Untitled - Moskel');
    assert.equal(await hostTitle(), 'Untitled - Moskel');
  });

  it('marks the project when a received workspace is applied', async () => {
    const page = view.page;
    await page.evaluate(() => loadWorkspaceState({ blocks: { languageVersion: 0,
      blocks: [{ type: 'moskel_noun', x: 0, y: 0, fields: { TEXT: 'Shared' } }] } }));
    await waitDirty();
    assert.equal((await state()).code, '_N:Shared');
    await page.evaluate(() => loadWorkspaceState(null));
    assert.deepEqual(await page.evaluate(() => [getWorkspaceCode(), workspace.getUndoStack().length]), ['', 0]);
  });

  it('exports the prompt and the project with the dialog', async () => {
    const page = view.page;
    const radios = () => page.evaluate(() => ({
      type: document.querySelector('input[name="exportType"]:checked').value,
      format: document.querySelector('input[name="exportFormat"]:checked').value,
      shown: ['formatOptionTxt', 'formatOptionMd', 'formatOptionJson'].map((id) => getComputedStyle(document.getElementById(id)).display !== 'none'),
      preview: document.getElementById('exportPreviewContent').textContent,
      open: document.getElementById('exportModal').classList.contains('modal-visible'),
    }));

    await page.keyboard.press('Control+e');
    assert.deepEqual(await radios(), { type: 'prompt', format: 'txt', shown: [true, true, true],
      preview: 'No prompt to export. Create a prompt first.', open: true });
    await page.click('#btnCancelExport');
    assert.equal((await radios()).open, false);

    await page.evaluate(() => window.__build('report'));
    await page.waitForFunction(() => !document.querySelector('#promptPreview .placeholder') &&
      document.getElementById('promptPreview').textContent.includes('report'));
    const prompt = await page.textContent('#promptPreview');

    await page.click('#btnExport');
    assert.equal((await radios()).preview, prompt);
    await page.click('#formatOptionMd');
    assert.equal((await radios()).preview, '# Generated Prompt\n\n' + prompt + '\n');
    await page.click('#typeOptionProject');
    let now = await radios();
    assert.deepEqual([now.type, now.format, now.shown], ['project', 'json', [false, false, true]]);
    assert.deepEqual(Object.keys(JSON.parse(now.preview)), ['type', 'version', 'exportedAt', 'project', 'generatedPrompt']);
    await page.click('#typeOptionPrompt');
    now = await radios();
    assert.deepEqual([now.type, now.format, now.shown], ['prompt', 'json', [true, true, true]]);
    assert.deepEqual(Object.keys(JSON.parse(now.preview)), ['type', 'version', 'exportedAt', 'content']);
    await page.click('#formatOptionMd');

    // The prompt in Markdown: a bare name gets the format's extension.
    await answer(path.join(dir, 'notes'));
    await page.click('#btnConfirmExport');
    await page.waitForFunction(() => !document.getElementById('exportModal').classList.contains('modal-visible'));
    assert.equal(fs.readFileSync(path.join(dir, 'notes.md'), 'utf8'), '# Generated Prompt\n\n' + prompt + '\n');
    const [promptDialog] = (await requests()).filter((r) => r.title === 'Export');
    assert.match(promptDialog.defaultName, /^prompt-\d{4}-\d\d-\d\d-\d\d-\d\d-\d\d\.md$/);
    assert.deepEqual(promptDialog.filter, { name: 'Markdown Files', extensions: ['md'] });

    // The project: the written document differs from the preview in order and content.
    await page.click('#btnExport');
    assert.deepEqual(await radios(), { type: 'prompt', format: 'txt', shown: [true, true, true], preview: prompt, open: true });
    await page.click('#typeOptionProject');
    await answer(path.join(dir, 'whole.json'));
    await page.click('#btnConfirmExport');
    await page.waitForFunction(() => !document.getElementById('exportModal').classList.contains('modal-visible'));
    const written = fs.readFileSync(path.join(dir, 'whole.json'), 'utf8');
    const exported = JSON.parse(written);
    assert.deepEqual(Object.keys(exported), ['exportedAt', 'generatedPrompt', 'project', 'type', 'version']);
    assert.deepEqual(Object.keys(exported.project), ['metadata', 'settings', 'version', 'workspace']);
    assert.equal(exported.generatedPrompt, prompt);
    assert.equal(exported.project.workspace.blocks.blocks[0].fields.TEXT, 'report');
    assert.match(exported.exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    const projectDialog = (await requests()).filter((r) => r.title === 'Export').pop();
    assert.deepEqual([projectDialog.defaultName, projectDialog.filter.name], ['Untitled-export.json', 'JSON Files']);
    assert.equal((await state()).title, 'Untitled * - Moskel', 'an export saves nothing');

    // A failed write leaves the dialog open with the reason.
    await page.click('#btnExport');
    await answer(path.join(dir, 'no', 'such', 'x.txt'));
    await page.click('#btnConfirmExport');
    const [failure] = await waitAlert();
    assert.ok(failure.startsWith('Export failed: Failed to write file: No such file or directory'), failure);
    assert.equal((await radios()).open, true);
  });

  it('shows the export dialog and its notices in English', async () => {
    const page = view.page;
    await page.keyboard.press('Control+e');
    const TEXTS = [
      ['#typeOptionPrompt .radio-label', 'Prompt Only'],
      ['#typeOptionPrompt .radio-description', 'Export the generated prompt text'],
      ['#typeOptionProject .radio-label', 'Full Project'],
      ['#typeOptionProject .radio-description', 'Export workspace, metadata, and prompt'],
      ['#formatOptionTxt .radio-description', 'Plain text file'],
      ['#formatOptionMd .radio-description', 'Markdown format with header'],
      ['#formatOptionJson .radio-description', 'Structured JSON data'],
      ['#exportPreviewContent', 'No prompt to export. Create a prompt first.'],
    ];
    for (const [selector, text] of TEXTS) assert.equal(await page.textContent(selector), text, selector);

    // Export with no prompt, then a project export with no current project.
    await page.click('#btnConfirmExport');
    await page.evaluate(() => projectManager.setCurrentProject(null, null));
    await page.click('#typeOptionProject');
    await answer(path.join(dir, 'none.json'));
    await page.click('#btnConfirmExport');
    while ((await alerts()).length < 2) await settle(page, 10);
    assert.deepEqual(await alerts(), ['No prompt to export. Create a prompt first.', 'No project to export.']);
    assert.equal(fs.existsSync(path.join(dir, 'none.json')), false);
  });
});
