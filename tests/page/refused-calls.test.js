// Every backend call the page makes can be refused (bad arguments, an internal error, a backend
// that is gone), and the user must learn of it. The commands are read from the page's own call
// sites, as the type checker resolves them; for each one the bridge refuses that command alone with
// a text of this test's own, the control that makes the call is used, and the refusal must be shown
// (or logged, for calls the user did not ask for), with no uncaught error, on a page that still
// answers its next click.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { skipReason, startHostAndBrowser, closeAll, openPage, settle } = require('./harness');
const { pageProgram, pageScripts, ts } = require('../../tools/page-check/page-program');

const refusal = (command) => `The test refuses ${command} here`;

// The commands the loaded page calls: the names given, as written, to a function whose first
// parameter is the command's name (the bridge's `invoke` and the modules' wrappers of it).
function commandsThePageCalls() {
  const program = pageProgram();
  const checker = program.getTypeChecker();
  const loaded = new Set(pageScripts());
  const commands = new Map();
  for (const file of program.getSourceFiles().filter((source) => loaded.has(source.fileName))) {
    const visit = (node) => {
      if (ts.isCallExpression(node) && node.arguments.length > 0 && ts.isStringLiteralLike(node.arguments[0])) {
        const signature = checker.getResolvedSignature(node);
        const first = signature?.getParameters()[0];
        if (first && first.getName() === 'command') {
          const where = `${path.basename(file.fileName)}:${file.getLineAndCharacterOfPosition(node.getStart(file)).line + 1}`;
          commands.set(node.arguments[0].text, [...(commands.get(node.arguments[0].text) || []), where]);
        }
      }
      ts.forEachChild(node, visit);
    };
    visit(file);
  }
  return commands;
}

// Every text the page shows while the test runs, as it is shown: whatever a change to the document
// made visible, transient messages included.
const SHOWN_RECORDER = `
  window.__shown = [];
  const record = (node) => {
    const element = node.nodeType === Node.ELEMENT_NODE ? node : node.parentElement;
    if (element && element.isConnected && element.checkVisibility({ visibilityProperty: true, opacityProperty: false })) {
      const text = element.innerText;
      if (text && text.trim() !== '') window.__shown.push(text);
    }
  };
  new MutationObserver((changes) => {
    for (const change of changes) {
      record(change.target);
      for (const added of change.addedNodes) record(added);
    }
  }).observe(document, { subtree: true, childList: true, characterData: true, attributes: true,
                         attributeFilter: ['class', 'style', 'hidden'] });
`;

const NOUN_CHAIN = { blocks: { languageVersion: 0, blocks: [{ type: 'moskel_noun', fields: { TEXT: 'report' }, x: 40, y: 40,
  next: { block: { type: 'moskel_verb_summarize' } } }] } };

// Answers the test gives in the backend's place for state a single host cannot be in: sharing on
// a network with a peer and an offer waiting.
const SHARING = {
  get_lan_sharing_status: { isRunning: true, port: 1 },
  get_lan_peers: { peers: [{ id: 'peer-1', name: 'Peer', address: '127.0.0.1', port: 9 }] },
  get_pending_transfers: { offers: [{ id: 'offer-1', fileName: 'shared.moskel', fromPeer: 'Peer', fromAddress: '127.0.0.1', fileSize: 10 }] },
};

// Puts the user's blocks in, as a user's edit, and waits until the preview has been asked for them.
async function withBlocks(page) {
  await page.evaluate((state) => Blockly.serialization.workspaces.load(state, workspace), NOUN_CHAIN);
  await settle(page);
}

async function openModal(page, button, modal) {
  await page.click(button);
  await page.waitForSelector(`${modal}.modal-visible`);
}

// command -> how the user makes the page call it, and how its refusal reaches the user: its text
// 'shown' on the page or in a notice, or 'logged' on the console (a call the page makes of its own
// accord, or one whose failure the page words itself: then the `notice` it shows instead).
const ROWS = {
  create_new_project: { how: 'logged', drive: ({ page }) => page.click('#btnNew') },
  set_window_title: { how: 'logged', drive: ({ page }) => page.click('#btnNew') },
  // The discard question is asked again through the page's own question.
  show_confirm_dialog: { how: 'logged', notice: 'You have unsaved changes. Do you want to discard them?', answers: () => [false],
                         drive: async ({ page }) => {
    await withBlocks(page);
    await page.evaluate(() => projectManager.markDirty());
    await page.click('#btnNew');
  } },
  show_open_dialog: { how: 'logged', drive: ({ page }) => page.click('#btnOpen') },
  load_project: { how: 'shown', answers: (dir) => [path.join(dir, 'p.moskel')], drive: ({ page }) => page.click('#btnOpen') },
  show_save_dialog: { how: 'logged', drive: ({ page }) => page.click('#btnSave') },
  save_project: { how: 'shown', answers: (dir) => [path.join(dir, 'p.moskel')], drive: ({ page }) => page.click('#btnSave') },
  show_export_dialog: { how: 'shown', drive: async ({ page }) => {
    await withBlocks(page);
    await openModal(page, '#btnExport', '#exportModal');
    await page.click('#btnConfirmExport');
  } },
  export_prompt: { how: 'shown', answers: (dir) => [path.join(dir, 'p.txt')], drive: async ({ page }) => {
    await withBlocks(page);
    await openModal(page, '#btnExport', '#exportModal');
    await page.click('#btnConfirmExport');
  } },
  export_project: { how: 'shown', answers: (dir) => [path.join(dir, 'p.json')], drive: async ({ page }) => {
    await withBlocks(page);
    await openModal(page, '#btnExport', '#exportModal');
    await page.check('input[name="exportType"][value="project"]');
    await page.click('#btnConfirmExport');
  } },
  generate_prompt_from_text: { how: 'shown', drive: ({ page }) => withBlocks(page) },
  validate_dsl_sequence: { how: 'shown', drive: ({ page }) => withBlocks(page) },
  analyze_dsl_patterns: { how: 'logged', drive: ({ page }) => withBlocks(page) },
  get_patterns: { how: 'logged', drive: ({ page }) => page.click('#btnLang') },
  get_wizard_templates: { how: 'logged', drive: ({ page }) => page.click('#btnLang') },
  get_ai_providers: { how: 'logged', atStart: true },
  get_lan_sharing_status: { how: 'logged', atStart: true },
  generate_raw_prompt_from_text: { how: 'logged', notice: 'Failed to generate prompt for AI', drive: async ({ page }) => {
    await withBlocks(page);
    await page.selectOption('#aiProviderSelect', 'openai');
    await page.click('#btnSendToAi');
  } },
  send_to_ai: { how: 'shown', drive: async ({ page }) => {
    await withBlocks(page);
    await page.selectOption('#aiProviderSelect', 'openai');
    await page.click('#btnSendToAi');
  } },
  has_api_key: { how: 'logged', drive: async ({ page }) => {
    await withBlocks(page);
    await openModal(page, '#btnCompareAi', '#aiCompareModal');
  } },
  send_to_multiple_ai: { how: 'shown', drive: async ({ page }) => {
    await withBlocks(page);
    await page.click('#btnCompareAi');
    await page.waitForSelector('#aiCompareModal.modal-visible #compare_openai');
    await page.click('#compare_openai');
    await page.click('#compare_anthropic');
    await page.click('#btnStartCompare');
  } },
  list_api_keys: { how: 'shown', drive: ({ page }) => page.click('#btnSettings') },
  save_api_key: { how: 'shown', drive: async ({ page }) => {
    await page.click('#btnSettings');
    const item = page.locator('#apiKeyList .api-key-item[data-provider="google"]');
    await item.locator('.btn-edit-key').click();
    await item.locator('.api-key-input').fill('sk-typed-by-the-test');
    await item.locator('.btn-save-key').click();
  } },
  delete_api_key: { how: 'shown', answers: () => [true], drive: async ({ page }) => {
    await page.click('#btnSettings');
    await page.locator('#apiKeyList .api-key-item[data-provider="openai"] .btn-delete-key').click();
  } },
  show_folder_dialog: { how: 'shown', drive: ({ page }) => scanFolder(page) },
  scan_projects_folder: { how: 'shown', answers: (dir) => [dir], drive: ({ page }) => scanFolder(page) },
  generate_qr_code: { how: 'shown', drive: async ({ page }) => {
    await withBlocks(page);
    await openModal(page, '#btnQrShare', '#qrShareModal');
    await page.click('#btnGenerateQr');
  } },
  show_qr_save_dialog: { how: 'shown', drive: async ({ page }) => {
    await withBlocks(page);
    await openModal(page, '#btnQrShare', '#qrShareModal');
    await page.click('#btnGenerateQr');
    await page.waitForSelector('#btnSaveQr:not([disabled])');
    await page.click('#btnSaveQr');
  } },
  save_qr_code: { how: 'shown', answers: (dir) => [path.join(dir, 'q.png')], drive: async ({ page }) => {
    await withBlocks(page);
    await openModal(page, '#btnQrShare', '#qrShareModal');
    await page.click('#btnGenerateQr');
    await page.waitForSelector('#btnSaveQr:not([disabled])');
    await page.click('#btnSaveQr');
  } },
  show_qr_open_dialog: { how: 'shown', drive: async ({ page }) => {
    await openModal(page, '#btnQrShare', '#qrShareModal');
    await page.click('#qrTabImport');
    await page.click('#btnImportQr');
  } },
  decode_qr_code: { how: 'shown', answers: (dir) => [path.join(dir, 'q.png')], drive: async ({ page }) => {
    await openModal(page, '#btnQrShare', '#qrShareModal');
    await page.click('#qrTabImport');
    await page.click('#btnImportQr');
  } },
  start_lan_sharing: { how: 'shown', drive: async ({ page }) => {
    await openModal(page, '#btnLanShare', '#lanShareModal');
    await page.click('#btnToggleSharing');
  } },
  stop_lan_sharing: { how: 'shown', fakes: SHARING, drive: async ({ page }) => {
    await openModal(page, '#btnLanShare', '#lanShareModal');
    await page.click('#btnToggleSharing');
  } },
  get_lan_peers: { how: 'logged', fakes: SHARING, drive: async ({ page }) => {
    await openModal(page, '#btnLanShare', '#lanShareModal');
    await page.click('#btnRefreshPeers');
  } },
  get_pending_transfers: { how: 'logged', fakes: SHARING, drive: ({ page }) => openModal(page, '#btnLanShare', '#lanShareModal') },
  send_project_to_peer: { how: 'shown', fakes: SHARING, drive: async ({ page }) => {
    await withBlocks(page);
    await openModal(page, '#btnLanShare', '#lanShareModal');
    await page.click('#lanPeerList .lan-send-btn');
  } },
  accept_transfer: { how: 'shown', fakes: SHARING, drive: async ({ page }) => {
    await openModal(page, '#btnLanShare', '#lanShareModal');
    await page.click('.lan-accept-btn');
  } },
  reject_transfer: { how: 'shown', fakes: SHARING, drive: async ({ page }) => {
    await openModal(page, '#btnLanShare', '#lanShareModal');
    await page.click('.lan-reject-btn');
  } },
  // The template category's flyout buttons, by the callbacks the category registers for them.
  show_template_export_dialog: { how: 'shown', drive: ({ page }) => templateButton(page, 'export_template_') },
  export_template: { how: 'shown', answers: (dir) => [path.join(dir, 't.json')], drive: ({ page }) => templateButton(page, 'export_template_') },
  show_template_import_dialog: { how: 'shown', drive: ({ page }) => templateButton(page, 'import_template') },
  import_template: { how: 'shown', answers: (dir) => [path.join(dir, 't.json')], drive: ({ page }) => templateButton(page, 'import_template') },
  show_wizard_export_dialog: { how: 'logged', notice: 'Failed to export custom wizards', drive: async ({ page }) => {
    await openModal(page, '#btnWizard', '#wizardModal');
    await page.click('#btnWizardExport');
  } },
  export_custom_wizards: { how: 'logged', notice: 'Failed to export custom wizards', answers: (dir) => [path.join(dir, 'w.json')], drive: async ({ page }) => {
    await openModal(page, '#btnWizard', '#wizardModal');
    await page.click('#btnWizardExport');
  } },
  show_wizard_import_dialog: { how: 'logged', notice: 'Failed to read file', drive: async ({ page }) => {
    await openModal(page, '#btnWizard', '#wizardModal');
    await page.click('#btnWizardImport');
  } },
  import_custom_wizards: { how: 'logged', notice: 'Failed to read file', answers: (dir) => [path.join(dir, 'w.json')], drive: async ({ page }) => {
    await openModal(page, '#btnWizard', '#wizardModal');
    await page.click('#btnWizardImport');
  } },
};

async function scanFolder(page) {
  if (await page.locator('#btnScanFolder').isHidden()) await page.click('#btnToggleSidebar');
  await page.click('#btnScanFolder');
}

// Waits until `done()` holds; a limit for a page that never gets there, not a pace.
async function until(page, done, what, limitMs = 60000) {
  const end = Date.now() + limitMs;
  while (!(await done())) {
    if (Date.now() > end) assert.fail(`waited in vain for ${what}`);
    await settle(page, 10);
  }
}

async function closeDialogs(page) {
  for (;;) {
    const open = page.locator('.modal-overlay:visible');
    if ((await open.count()) === 0) return;
    await open.first().locator('.modal-close:visible, [id^="btnClose"]:visible').first().click();
  }
}

// Presses a button of the template category (one of a saved template, when its id is a prefix).
async function templateButton(page, key) {
  await page.evaluate(async (key) => {
    let id = '';
    if (key.endsWith('_')) {
      const block = workspace.newBlock('moskel_noun');
      id = templateManager.saveTemplate('Kept', block).id;
      block.dispose();
    }
    workspace.getButtonCallback(key + id)(null);
  }, key);
}

describe('a refused call', { skip: skipReason() }, () => {
  let host;
  let browser;
  let dir;

  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-page-refused-'));
    fs.writeFileSync(path.join(dir, 'p.moskel'), '{}');
    await host.invoke('save_api_key', { provider: 'openai', apiKey: 'sk-fake-openai' });
    await host.invoke('save_api_key', { provider: 'anthropic', apiKey: 'sk-fake-anthropic' });
  });
  after(async () => {
    await closeAll(browser, host);
    fs.rmSync(dir, { recursive: true, force: true });
  });

  it('has a row for each command the page calls, and only for those', () => {
    const called = commandsThePageCalls();
    assert.ok(called.has('send_to_ai') && called.has('save_project'), [...called.keys()].join(' '));
    assert.deepEqual(Object.keys(ROWS).sort(), [...called.keys()].sort());
  });

  for (const [command, row] of Object.entries(ROWS)) {
    it(`${command} is ${row.how}, and the page goes on`, async () => {
      await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
      if (row.answers) await host.post('/__test/dialogs', { answers: row.answers(dir) });
      const text = refusal(command);
      let refused = 0;
      let ready = false;
      const view = await openPage(browser, host, {
        storage: { 'moskel-lang': 'en' }, initScript: SHOWN_RECORDER,
        beforeLoad: (context) => context.route(new URL('/__bridge', host.url).href, (route) => {
          const message = route.request().postData();
          const { cmd } = JSON.parse(message.slice(message.indexOf('{')));
          const answer = (ok, value) => route.fulfill({ contentType: 'text/plain; charset=utf-8', body: (ok ? '1' : '0') + JSON.stringify(value) });
          if (cmd === command && (row.atStart || ready)) {
            refused += 1;
            return answer(false, text);
          }
          if (row.fakes && cmd in row.fakes) return answer(true, row.fakes[cmd]);
          return route.continue();
        }),
      });
      const { page, messages } = view;
      try {
        ready = true;
        if (row.drive) await row.drive({ page, dir });
        await until(page, () => refused > 0, `the page to call ${command}`);
        // The page's own texts and the native notices and questions it put up.
        const shows = async (wanted) => (await page.evaluate(() => window.__shown)).some((shown) => shown.includes(wanted))
          || (await host.get('/__test/dialogs')).requests.some((r) => ['alert', 'confirm'].includes(r.kind) && r.message.includes(wanted));
        const seen = async () => ({
          shown: await shows(text),
          logged: messages.some((m) => m.type !== 'pageerror' && m.text.includes(text)),
          notice: row.notice ? await shows(row.notice) : null,
        });
        await until(page, async () => (await seen())[row.how], `"${text}" ${row.how}`);
        if (row.notice) await until(page, async () => (await seen()).notice, `the notice "${row.notice}"`);
        assert.deepEqual(messages.filter((m) => m.type === 'pageerror'), []);
        // The next click works: a dialog left open closes by its own button, and the display mode
        // changes and changes back.
        await closeDialogs(page);
        const mode = () => page.evaluate(() => document.documentElement.getAttribute('data-theme'));
        const before = await mode();
        await page.click('#btnTheme');
        assert.notEqual(await mode(), before);
        await page.click('#btnTheme');
        assert.equal(await mode(), before);
      } finally {
        await view.close();
      }
    });
  }
});
