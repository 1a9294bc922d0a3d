// The QR dialog against the real QR commands: generating and saving an image, importing it in a
// fresh page and applying it, what a record's texts may not do to the page, the switch of language
// and the careful apply that gives back the previous workspace when anything goes wrong.
'use strict';

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { skipReason, startHostAndBrowser, closeAll, hostHasCommand, openPage } = require('./harness');
const { WORKSPACE_HELPERS, waitForPipeline } = require('./panels-support');

// Stands in for the current project and its unsaved flag.
const RECORDERS = `
  window.__unsaved = false;
  window.__projectName = 'My Project 1';
  window.projectManager = {
    getCurrentProject: () => ({ metadata: { name: window.__projectName } }),
    hasUnsavedChanges: () => window.__unsaved,
    settleUnsavedChanges: async () => window.__unsaved,
    markDirty() {},
    resetDirtyState() {},
  };
`;

// Installed with the page, beside the shared chain helpers: the whole workspace's serialization.
const HELPERS = `${WORKSPACE_HELPERS}
  window.__workspaceState = () => Blockly.serialization.workspaces.save(workspace);
`;

const CHAIN = [[20, 20, ['moskel_noun', 'ユーザー'], ['moskel_particle_ga'], ['moskel_noun', '報告書'], ['moskel_particle_wo'], ['moskel_verb_summarize']]];

async function queueDialogs(host, answers) {
  await host.post('/__test/dialogs', { answers });
}

async function dialogRequests(host) {
  return (await host.get('/__test/dialogs')).requests;
}

// Every message the dialog shows, with the message line as it stood right then: the line hides itself
// after five seconds, which a slow machine may take between two steps of a test.
// The dialog's command calls are recorded as they start and as they end, and so are the ends of its
// imports and applies. `__until(test)` settles once `test` holds, tried at each of these records and
// then only after the dialog has acted on what was recorded: a wait on the page's own steps, which
// takes as long as a loaded machine needs and no polling.
const MESSAGE_RECORDER = `
  window.__trackPreview();
  const waiting = [];
  const recorded = () => {
    for (const waiter of waiting.splice(0)) {
      if (waiter.test()) setTimeout(waiter.settle, 0);
      else waiting.push(waiter);
    }
  };
  window.__until = (test) => new Promise((settle) => {
    waiting.push({ test, settle });
    recorded();
  });
  const manager = window.qrShareManager;
  window.__calls = [];
  window.__answered = [];
  const invoke = manager.invoke;
  manager.invoke = (cmd, args) => {
    window.__calls.push(cmd);
    return invoke(cmd, args).finally(() => {
      window.__answered.push(cmd);
      recorded();
    });
  };
  window.__imports = 0;
  const importQr = manager.importQr.bind(manager);
  manager.importQr = () => importQr().finally(() => {
    window.__imports += 1;
    recorded();
  });
  window.__applies = 0;
  const apply = manager.applyImport.bind(manager);
  manager.applyImport = (data) => apply(data).finally(() => {
    window.__applies += 1;
    recorded();
  });
  window.__messages = [];
  const show = manager.showQrMessage.bind(manager);
  manager.showQrMessage = (text, type) => {
    show(text, type);
    const line = document.getElementById('qrMessage');
    window.__messages.push({ text: line.textContent, className: line.className, display: line.style.display });
    recorded();
  };
`;

// Waits until the dialog has had its answer to `cmd` (beyond the `seen` first ones) and has acted on it.
async function waitForAnswer(page, cmd, seen = 0) {
  await page.evaluate(([c, n]) => window.__until(() => window.__answered.filter((x) => x === c).length > n), [cmd, seen]);
}

// Waits for the next message after the `seen` first ones and gives it.
async function nextMessage(page, seen) {
  return page.evaluate((n) => window.__until(() => window.__messages.length > n).then(() => window.__messages[n]), seen);
}

// Runs `action` and gives the message it leads to.
async function messageOf(page, action) {
  const seen = await page.evaluate(() => window.__messages.length);
  await action();
  return nextMessage(page, seen);
}

const success = (text) => ({ text, className: 'qr-message qr-message-success', display: 'block' });
const failure = (text) => ({ text, className: 'qr-message qr-message-error', display: 'block' });

describe('QR dialog', { skip: skipReason() }, () => {
  let host;
  let browser;
  let folder;
  const opened = [];

  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-qr-page-'));
    for (const [cmd, args] of [['decode_qr_code', { path: '' }], ['show_qr_open_dialog', {}]]) {
      assert.ok(await hostHasCommand(host, cmd, args), `the browser-test host does not answer ${cmd}`);
    }
  });
  after(async () => {
    await closeAll(browser, host);
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });
  afterEach(async () => {
    while (opened.length) await opened.pop().close();
    await host.post('/__test/dialogs', { release: [null, null, null] });
    await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
  });

  async function open(options = {}) {
    const view = await openPage(browser, host, { initScript: RECORDERS + HELPERS, ...options });
    opened.push(view);
    await view.page.evaluate(MESSAGE_RECORDER);
    return view;
  }

  async function openDialog(page, tab = 'generate') {
    await page.click('#btnQrShare');
    await page.waitForSelector('#qrShareModal.modal-visible');
    if (tab === 'import') await page.click('#qrTabImport');
  }

  // Imports the file at `file` through the open dialog and waits until the import has ended: the
  // file was chosen and read, and the dialog has shown what it read.
  async function importFile(page, file) {
    await queueDialogs(host, [file]);
    const [imports, calls] = await page.evaluate(() => [window.__imports, window.__calls.length]);
    await page.click('#btnImportQr');
    await page.evaluate((n) => window.__until(() => window.__imports > n), imports);
    const made = await page.evaluate((n) => window.__calls.slice(n), calls);
    assert.deepEqual(made, ['show_qr_open_dialog', 'decode_qr_code'], `the import of ${file}`);
  }

  // The workspace and its prompt, once the preview has caught up with it.
  async function snapshot(page) {
    await waitForPipeline(page);
    return page.evaluate(() => ({ state: window.__workspaceState(), dsl: getWorkspaceCode(),
      prompt: document.getElementById('promptPreview').textContent }));
  }

  it('saves the workspace as a QR image that a fresh page imports to the same blocks and prompt', async () => {
    const { page } = await open();
    await page.evaluate((chains) => window.__load(chains), CHAIN);
    await openDialog(page);
    assert.equal(await page.isVisible('#qrPreviewImage'), false);
    assert.equal(await page.isDisabled('#btnSaveQr'), true);

    assert.deepEqual(await messageOf(page, () => page.click('#btnGenerateQr')), success('QRコードを生成しました'));
    const shown = await page.evaluate(() => ({ src: document.getElementById('qrPreviewImage').src,
      size: document.getElementById('qrDataSize').textContent, current: window.qrShareManager.currentQrImage }));
    assert.match(shown.src, /^data:image\/png;base64,/);
    assert.equal(shown.current, shown.src);
    assert.match(shown.size, /^データサイズ: \d+ バイト$/);
    assert.equal(await page.isVisible('#qrPreviewImage'), true);
    assert.equal(await page.isDisabled('#btnSaveQr'), false);

    // Saving takes the workspace as it is now, not the image on display.
    await page.evaluate(() => Blockly.serialization.blocks.append({ type: 'moskel_noun', fields: { TEXT: '追加' }, x: 20, y: 200 }, workspace));
    const file = path.join(folder, 'My_Project_1.png');
    await queueDialogs(host, [file]);
    assert.deepEqual(await messageOf(page, () => page.click('#btnSaveQr')), success('QRコードを保存しました'));
    const save = (await dialogRequests(host)).find((r) => r.kind === 'save');
    assert.equal(save.defaultName, 'My_Project_1.png');
    const expected = await snapshot(page);
    assert.match(expected.dsl, /_N:追加$/);

    const decoded = await host.invoke('decode_qr_code', { path: file });
    assert.equal(decoded.ok.success, true);
    assert.deepEqual(Object.keys(decoded.ok.data), ['v', 'name', 'ws', 'locale']);
    assert.equal(decoded.ok.data.name, 'My Project 1');
    assert.equal(decoded.ok.data.locale, 'ja');
    assert.deepEqual(JSON.parse(decoded.ok.data.ws), expected.state);

    const fresh = (await open()).page;
    assert.equal(await fresh.evaluate(() => getWorkspaceCode()), '');
    await openDialog(fresh, 'import');
    await importFile(fresh, file);
    assert.equal(await fresh.textContent('#qrImportPreview .qr-import-info'), 'プロジェクト名: My Project 1言語: ja');
    assert.deepEqual(await messageOf(fresh, () => fresh.click('#btnApplyImport')), success('QRコードからインポートしました'));
    assert.equal(await fresh.isVisible('#qrShareModal'), false);
    assert.deepEqual(await snapshot(fresh), expected);
  });

  it('refuses a blank workspace, keeps the last image after a failed generation and shows nothing on cancel', async () => {
    const { page } = await open({ storage: { 'moskel-lang': 'en' } });
    await openDialog(page);
    await page.evaluate((chains) => window.__load(chains), [[0, 0, ['moskel_other', '   ']]]);
    assert.deepEqual(await messageOf(page, () => page.click('#btnGenerateQr')),
      failure('No prompt available. Please create a prompt first.'));
    assert.deepEqual(await page.evaluate(() => window.__calls), []);

    await page.evaluate((chains) => window.__load(chains), CHAIN);
    assert.deepEqual(await messageOf(page, () => page.click('#btnGenerateQr')), success('QR code generated'));
    const image = await page.getAttribute('#qrPreviewImage', 'src');
    const size = await page.textContent('#qrDataSize');
    assert.match(size, /^Data size: \d+ bytes$/);

    // Letters that hardly compress: far more than a symbol holds.
    await page.evaluate(() => {
      let text = '';
      let seed = 12345;
      for (let i = 0; i < 6000; i += 1) {
        seed = (seed * 1103515245 + 12345) % 2147483648;
        text += String.fromCharCode(48 + (Math.floor(seed / 65536) % 75));
      }
      Blockly.serialization.blocks.append({ type: 'moskel_noun', fields: { TEXT: text }, x: 20, y: 300 }, workspace);
    });
    const refused = await messageOf(page, () => page.click('#btnGenerateQr'));
    assert.match(refused.text, /^Data too large for QR code: \d+ bytes \(max: 2953 bytes\)\. Simplify your prompt\.$/);
    assert.equal(refused.className, 'qr-message qr-message-error');
    assert.equal(await page.getAttribute('#qrPreviewImage', 'src'), image);
    assert.equal(await page.textContent('#qrDataSize'), size);
    assert.equal(await page.isDisabled('#btnSaveQr'), false);

    // Cancelled dialogs: no message and no further command.
    await page.evaluate(() => { window.__calls.length = 0; window.__messages.length = 0; });
    await queueDialogs(host, [null, null]);
    await page.click('#btnSaveQr');
    await waitForAnswer(page, 'show_qr_save_dialog');
    await page.click('#qrTabImport');
    await page.click('#btnImportQr');
    await waitForAnswer(page, 'show_qr_open_dialog');
    assert.deepEqual(await page.evaluate(() => [window.__calls, window.__messages]), [['show_qr_save_dialog', 'show_qr_open_dialog'], []]);
  });

  it('writes the data size shown anew at each change of language', async () => {
    const { page } = await open();
    await page.evaluate((chains) => window.__load(chains), CHAIN);
    await openDialog(page);
    assert.deepEqual(await messageOf(page, () => page.click('#btnGenerateQr')), success('QRコードを生成しました'));
    const shown = await page.textContent('#qrDataSize');
    const [bytes] = shown.match(/\d+/);
    for (const [locale, text] of [['en', `Data size: ${bytes} bytes`], ['fr', `Taille des données : ${bytes} octets`],
      ['ja', shown]]) {
      await page.evaluate((l) => i18n.setLocale(l), locale);
      assert.equal(await page.textContent('#qrDataSize'), text, locale);
    }
  });

  it('shows every text of a record as text, never as markup', async () => {
    const { page } = await open({ storage: { 'moskel-lang': 'en' } });
    const markup = '<img src=x onerror="window.__hacked=1"><b>bold</b> &amp; Co';
    const file = path.join(folder, 'markup.png');
    const saved = await host.invoke('save_qr_code', { name: markup, workspaceState: '{}', locale: '<i>fr</i>', path: file });
    assert.equal(saved.ok.success, true);
    await openDialog(page, 'import');
    await importFile(page, file);
    assert.equal(await page.textContent('#qrImportPreview .qr-import-info'), `Project Name: ${markup}Language: <i>fr</i>`);

    // An older record carries its DSL text; it cannot be applied.
    await page.evaluate((text) => window.qrShareManager.showImportPreview({ v: 1, name: text, dsl: `_N:${text}`, locale: 'ja' }), markup);
    assert.equal(await page.textContent('#qrImportPreview pre.qr-import-dsl'), `_N:${markup}`);
    assert.equal(await page.textContent('#qrImportPreview .qr-message.qr-message-error'),
      'Legacy QR format. Please use a QR code generated with v2.0.0 or later.');
    assert.equal(await page.$('#btnApplyImport'), null);
    assert.equal(await page.$$eval('#qrImportPreview img, #qrImportPreview b, #qrImportPreview i', (found) => found.length), 0);
    assert.equal(await page.evaluate(() => window.__hacked), undefined);

    // Version 2 with an empty workspace text is no more applicable than an older record.
    await page.evaluate(() => window.qrShareManager.showImportPreview({ v: 2, name: 'n', ws: '', locale: 'en' }));
    assert.equal(await page.$('#btnApplyImport'), null);
    assert.equal(await page.isVisible('#qrImportPreview .qr-message-error'), true);
  });

  it('switches to the record\'s language first, and only when it differs', async () => {
    const cases = [
      { locale: 'fr', start: 'ja', after: 'fr', imported: 'Importé depuis le QR code', switches: 1 },
      { locale: 'ja', start: 'ja', after: 'ja', imported: 'QRコードからインポートしました', switches: 0 },
      { locale: 'xx', start: 'en', after: 'en', imported: 'Imported from QR code', switches: 0 },
    ];
    const ws = JSON.stringify({ blocks: { languageVersion: 0, blocks: [{ type: 'moskel_verb_summarize', x: 10, y: 10 }] } });
    for (const c of cases) {
      const file = path.join(folder, `locale-${c.locale}.png`);
      assert.equal((await host.invoke('save_qr_code', { name: 'L', workspaceState: ws, locale: c.locale, path: file })).ok.success, true);
      const { page } = await open({ storage: { 'moskel-lang': c.start } });
      await page.evaluate(() => {
        window.__switches = 0;
        // The switch comes before the workspace is replaced: the old blocks are still there then.
        window.addEventListener('localechange', () => { window.__switches += 1; window.__blocksAtSwitch = getWorkspaceCode(); });
      });
      await page.evaluate((chains) => window.__load(chains), [[0, 0, ['moskel_noun', 'old']]]);
      await openDialog(page, 'import');
      await importFile(page, file);
      assert.deepEqual(await messageOf(page, () => page.click('#btnApplyImport')), success(c.imported), c.locale);
      const got = await page.evaluate(() => ({ locale: i18n.getLocale(), lang: document.documentElement.lang,
        switches: window.__switches, before: window.__blocksAtSwitch, dsl: getWorkspaceCode() }));
      assert.equal(got.locale, c.after, c.locale);
      assert.equal(got.lang, c.after);
      assert.equal(got.switches, c.switches);
      if (c.switches) assert.equal(got.before, '_N:old');
      assert.match(got.dsl, /^_V:\S+$/);
    }
  });

  it('gives back the previous workspace and language when applying fails, and asks before replacing unsaved work', async () => {
    const { page } = await open();
    await page.evaluate((chains) => window.__load(chains), [[0, 0, ['moskel_noun', 'mine'], ['moskel_particle_wo'], ['moskel_verb_analyze']]]);
    const original = { ...(await snapshot(page)), locale: 'ja' };
    const current = async () => ({ ...(await snapshot(page)), locale: await page.evaluate(() => i18n.getLocale()) });
    const block = (type) => JSON.stringify({ blocks: { languageVersion: 0, blocks: [{ type, x: 0, y: 0 }] } });
    const fileOf = async (name, ws) => {
      const file = path.join(folder, `${name}.png`);
      assert.equal((await host.invoke('save_qr_code', { name, workspaceState: ws, locale: 'fr', path: file })).ok.success, true);
      return file;
    };
    await openDialog(page, 'import');

    const failures = [
      ['unknown-type', block('no_such_block'), /no_such_block/],
      // The reason the backend's reader gives for the same text.
      ['not-json', '{"blocks":', /^EOF while parsing a value at line 1 column 10$/],
      ['not-a-workspace', '[1,2]', /^ブロックデータを読み込めません。$/],
      ['blocks-not-a-list', '{"blocks":{"blocks":{"type":"moskel_noun"}}}', /^ブロックデータを読み込めません。$/],
    ];
    for (const [name, ws, error] of failures) {
      await importFile(page, await fileOf(name, ws));
      const shown = await messageOf(page, () => page.click('#btnApplyImport'));
      assert.match(shown.text, error, name);
      assert.equal(shown.className, 'qr-message qr-message-error');
      assert.equal(await page.isVisible('#qrShareModal'), true, name);
      assert.deepEqual(await current(), original, name);
    }

    // A failure halfway into the real workspace, after the language has switched: both come back.
    const good = await fileOf('good', block('moskel_verb_create'));
    await page.evaluate(() => {
      window.__realLoad = window.loadWorkspaceState;
      window.loadWorkspaceState = () => { workspace.clear(); throw new Error('editor broke'); };
    });
    await importFile(page, good);
    assert.deepEqual(await messageOf(page, () => page.click('#btnApplyImport')), failure('editor broke'));
    assert.deepEqual(await current(), original);
    await page.evaluate(() => { window.loadWorkspaceState = window.__realLoad; });

    // Unsaved work: the user is asked; no keeps everything, yes replaces it.
    await page.evaluate(() => { window.__unsaved = true; });
    await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
    await queueDialogs(host, [false]);
    const applies = await page.evaluate(() => window.__applies);
    await page.click('#btnApplyImport');
    await page.evaluate((n) => window.__until(() => window.__applies > n), applies);
    const asked = (await dialogRequests(host)).filter((r) => r.kind === 'confirm');
    assert.equal(asked.length, 1);
    assert.equal(asked[0].message, '現在のプロジェクトには未保存の変更があります。ワークスペースを置き換えますか？');
    assert.deepEqual(await current(), original);
    await queueDialogs(host, [true]);
    assert.deepEqual(await messageOf(page, () => page.click('#btnApplyImport')), success('Importé depuis le QR code'));
    assert.equal(await page.evaluate(() => getWorkspaceCode()), '_V:créer');
  });

  it('closes on Escape, the close button and a click around the dialog, not on a click inside', async () => {
    const { page } = await open();
    const closers = [
      () => page.keyboard.press('Escape'),
      () => page.click('#btnCloseQrModal'),
      () => page.mouse.click(5, 5),
    ];
    for (const close of closers) {
      await openDialog(page);
      await page.click('.qr-share-modal .qr-tabs');
      assert.equal(await page.isVisible('#qrShareModal'), true);
      await close();
      await page.waitForSelector('#qrShareModal', { state: 'hidden' });
    }
    // It opens on the generate tab again, keeping what the import tab showed.
    await openDialog(page, 'import');
    assert.equal(await page.isVisible('#qrPanelImport'), true);
    await page.click('#btnCloseQrModal');
    await openDialog(page);
    assert.equal(await page.isVisible('#qrPanelGenerate'), true);
    assert.equal(await page.isVisible('#qrPanelImport'), false);
    assert.equal(await page.getAttribute('#qrTabGenerate', 'class'), 'qr-tab active');
  });
});
