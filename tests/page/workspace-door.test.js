// Block data from outside, through every way it comes in (a project file opened from the toolbar or
// the sidebar, a template file, a wizard file or stored wizard, a QR code, an offer from another
// computer, an AI answer): what the editor may not have is refused with a text that names the
// reason, and the user's blocks, prompt, undo history and view stay exactly as they were.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { skipReason, startHostAndBrowser, closeAll, openPage, settle } = require('./harness');
const { WORKSPACE_HELPERS, waitForPipeline } = require('./panels-support');
const { chainState } = require('./block-support');

// Notices are recorded in the page, which does not wait for their boxes; so are the LAN dialog's
// messages.
const RECORDERS = `${WORKSPACE_HELPERS}
  window.__notices = [];
  window.alert = (message) => { window.__notices.push(String(message)); };
  window.__lanMessages = [];
  // The user's work: a chain of three blocks, one edit of it in the history, a zoomed view, saved.
  window.__baseline = () => {
    window.__load([[40, 40, ['moskel_noun', 'mine'], ['moskel_particle_wo'], ['moskel_verb_analyze']]]);
    workspace.getTopBlocks(true)[0].setFieldValue('my text', 'TEXT');
    workspace.setScale(1.2);
  };
  // The editor's \`name\` on \`owner\` does its work and then fails, once, in the user's workspace
  // alone (\`inUsers\` tells), as a build fails that only the real workspace finds fault with.
  window.__failOnce = (owner, name, inUsers) => {
    const real = owner[name];
    owner[name] = function failing(...args) {
      const result = real.apply(this, args);
      if (!inUsers(this, args)) return result;
      owner[name] = real;
      throw new Error('Unable to find connection in connectionDB.');
    };
  };
  // Fails the load of \`state\` (not that of the rebuild a change of language makes).
  const sorted = (value) => JSON.stringify(value, (key, member) => (member && typeof member === 'object' &&
    !Array.isArray(member) ? Object.fromEntries(Object.entries(member).sort()) : member));
  window.__failLoadOnce = (state) => window.__failOnce(Blockly.serialization.workspaces, 'load',
    (self, args) => args[1] === workspace && sorted(args[0]) === sorted(state));
  window.__failConnectOnce = () => window.__failOnce(Blockly.Connection.prototype, 'connect',
    (self) => self.getSourceBlock().workspace === workspace);
  window.__view = () => ({ scale: workspace.scale, dsl: getWorkspaceCode(),
    prompt: document.getElementById('promptPreview').textContent, history: window.__history(), state: window.__state() });
`;

const ws = (blocks, extra = {}) => ({ blocks: { languageVersion: 0, blocks }, ...extra });
const chainOf = (count) => Array.from({ length: count }, (_, i) => ['moskel_noun', `n${i}`]);
// An array nested `depth` levels deep.
function nested(depth) {
  let value = [];
  for (let i = 1; i < depth; i += 1) value = [value];
  return value;
}

// The text of one chain of `count` noun blocks, as the editor writes it: too deep for the test's
// own writer when it is long.
function chainText(count) {
  let open = '';
  for (let i = 0; i < count; i += 1) {
    open += `{"type":"moskel_noun","fields":{"TEXT":"n${i}"}${i === 0 ? ',"x":0,"y":0' : ''}${i < count - 1 ? ',"next":{"block":' : ''}`;
  }
  return open + '}' + '}}'.repeat(count - 1);
}
// The longest chain a project file may hold: its n-th block stands at level 2n + 3 of the file,
// its fields one below, and a file nests at most 65,536 levels.
const LONGEST_FILE_CHAIN = 32766;

const FOREIGN = 'A block type this program does not have: text';
const tooMany = (count) => `Too many blocks: the workspace would hold ${count} blocks, more than the limit of 100.`;
const TOO_MANY = tooMany(101);
const TOO_DEEP = 'The block data is nested too deeply to be read.';
const UNREADABLE = 'The block data cannot be read.';
const BAD_VIEW = 'The view settings cannot be read: zoom and scroll must be numbers, the zoom between 0.3 and 3.';

// Workspaces that the editor may not have, and the reason each is refused with.
const WORKSPACE_CASES = [
  ['a type of the editor library', ws([{ type: 'text', x: 0, y: 0 }]), FOREIGN],
  ['101 blocks in one chain', ws([{ ...chainState(chainOf(101)), x: 0, y: 0 }]), TOO_MANY],
  ['101 blocks side by side', ws(Array.from({ length: 101 }, (_, i) => ({ type: 'moskel_noun', x: 0, y: i * 40 }))), TOO_MANY],
  // Records that pass the editor's own headless load and fail only in the real workspace, or leave
  // it broken for every later apply.
  ['a chained block placed at "abc"', ws([{ type: 'moskel_article_a', next: { block: { type: 'moskel_noun', x: 5, y: 'abc' } } }]), UNREADABLE],
  ['a top block placed at "abc"', ws([{ type: 'moskel_noun', x: 'abc', y: 0 }]), UNREADABLE],
  ['a block id that is a number', ws([{ type: 'moskel_noun', id: 5, x: 0, y: 0 }]), UNREADABLE],
  // Members the page never writes, which the editor would load all the same (comments at great
  // cost) or fail on.
  ['workspace comments beside a block', ws([{ type: 'moskel_noun', x: 0, y: 0 }], { workspaceComments: [
    { id: 'c1', text: 'one', x: 0, y: 0 }, { id: 'c2', text: 'two', x: 0, y: 90 }] }), UNREADABLE],
  ['workspace comments that are not a list', { workspaceComments: {} }, UNREADABLE],
  ['variables', ws([{ type: 'moskel_noun', x: 0, y: 0 }], { variables: [{ name: 'v', id: 'v1' }] }), UNREADABLE],
  ['a member of the block list the editor does not write', { blocks: { languageVersion: 0, blocks: [], extra: 1 } }, UNREADABLE],
  ['blocks without their list', { blocks: {} }, UNREADABLE],
  ['blocks with a version and no list', { blocks: { languageVersion: 0 } }, UNREADABLE],
];
// Beyond the nesting a project may be saved with.
const DEEP_CASE = ['nesting beyond the backend reader\'s limit', ws([{ type: 'moskel_noun', x: 0, y: 0 }], { deep: nested(600) }), TOO_DEEP];

describe('block data from outside', { skip: skipReason() }, () => {
  let host;
  let browser;
  let view;
  let dir;

  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    dir = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-door-'));
    view = await openPage(browser, host, { storage: { 'moskel-lang': 'en' }, initScript: RECORDERS });
    await view.page.evaluate(() => {
      window.__trackPreview();
      const show = window.lanShareManager.showLanMessage.bind(window.lanShareManager);
      window.lanShareManager.showLanMessage = (text, type) => { show(text, type); window.__lanMessages.push(String(text)); };
    });
  });
  after(async () => {
    await closeAll(view, browser, host);
    if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  const answer = (...answers) => host.post('/__test/dialogs', { answers });

  // The user's work, clean and with its prompt shown; answers how it stands.
  async function baseline() {
    const { page } = view;
    await page.evaluate(() => {
      window.__notices.length = 0;
      window.__lanMessages.length = 0;
      window.__baseline();
    });
    await settle(page, 200);
    await page.evaluate(() => window.projectManager.resetDirtyState());
    await waitForPipeline(page);
    return page.evaluate(() => window.__view());
  }

  async function current() {
    await waitForPipeline(view.page);
    return view.page.evaluate(() => window.__view());
  }

  async function nextNotice() {
    return (await view.page.waitForFunction(() => window.__notices.length > 0 && window.__notices[0])).jsonValue();
  }

  // Runs `apply` over the user's work for each case and checks the refusal it shows and that the work
  // stands as it was. `apply` answers the text the source showed.
  async function refusesEach(cases, apply) {
    for (const [name, record, reason] of cases) {
      const before = await baseline();
      const shown = await apply(record, name);
      assert.equal(shown, reason, name);
      assert.deepEqual(await current(), before, name);
      assert.equal(await view.page.evaluate(() => window.projectManager.hasUnsavedChanges()), false, name);
    }
  }

  function writeFile(name, value) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, typeof value === 'string' ? value : JSON.stringify(value, null, 2));
    return file;
  }

  const project = (workspace, settings = { zoom: 1, scrollX: 0, scrollY: 0 }) => ({ version: '1.0.0',
    metadata: { name: 'p', createdAt: '2026-01-01T00:00:00Z', modifiedAt: '2026-01-01T00:00:00Z' }, workspace, settings });
  const PROJECT_CASES = [
    ...[...WORKSPACE_CASES, DEEP_CASE].map(([name, record, reason]) => [name, project(record), reason]),
    ['a zoom that is a text', project({}, { zoom: 'abc', scrollX: 0, scrollY: 0 }), BAD_VIEW],
    ['a zoom beyond the editor\'s range', project({}, { zoom: 40, scrollX: 0, scrollY: 0 }), BAD_VIEW],
    ['a scroll position that is a text', project({}, { zoom: 1, scrollX: '10', scrollY: 0 }), BAD_VIEW],
    ['view settings that are not a record', project({}, [1, 0, 0]), BAD_VIEW],
    ['view settings nested deeper than a project can be saved', project({}, { zoom: 1, scrollX: 0, scrollY: 0, deep: nested(600) }), BAD_VIEW],
    // Deeper than a call to the backend may nest: what is wrong with it is its length.
    ['255 blocks in one chain', project(ws([{ ...chainState(chainOf(255)), x: 0, y: 0 }])), tooMany(255)],
    ['300 blocks in one chain', project(ws([{ ...chainState(chainOf(300)), x: 0, y: 0 }])), tooMany(300)],
    ['the longest chain a file may hold', JSON.stringify(project(ws(['<chain>']))).replace('"<chain>"', chainText(LONGEST_FILE_CHAIN)),
      tooMany(LONGEST_FILE_CHAIN)],
    ['3,000 workspace comments', project({ workspaceComments: Array.from({ length: 3000 }, (_, i) => ({ id: `c${i}`, text: 'c', x: 0, y: i * 40 })) }), UNREADABLE],
  ];

  it('refuses a project file opened from the toolbar or the sidebar', async () => {
    const { page } = view;
    const openers = [
      ['toolbar', async (file) => {
        await answer(file);
        await page.evaluate(() => window.projectManager.loadProject());
      }],
      ['sidebar', (file) => page.evaluate((f) => window.projectSidebar.openProject(f), file)],
    ];
    for (const [by, openFile] of openers) {
      await refusesEach(PROJECT_CASES.map(([name, record, reason]) => [`${by}: ${name}`, record, `Failed to load project: ${reason}`]),
        async (record, name) => {
          await openFile(writeFile(`${by}-${PROJECT_CASES.findIndex(([n]) => `${by}: ${n}` === name)}.moskel`, record));
          assert.equal(await page.evaluate(() => window.projectManager.getCurrentFilePath()), null, name);
          return nextNotice();
        });
    }
  });

  it('refuses a template file and a stored template that is dropped', async () => {
    const { page } = view;
    const templates = () => page.evaluate(() => localStorage.getItem('moskel-vav-templates'));
    const stored = await templates();
    const cases = [
      ['a type of the editor library', { type: 'text' }, FOREIGN],
      ['101 blocks', chainState(chainOf(101)), TOO_MANY],
      ['a block placed at "abc"', { type: 'moskel_article_a', next: { block: { type: 'moskel_noun', y: 'abc' } } }, UNREADABLE],
      ['255 blocks in one chain', chainState(chainOf(255)), tooMany(255)],
      ['300 blocks in one chain', chainState(chainOf(300)), tooMany(300)],
    ];
    // The document is stored as it comes, its origin too.
    const documentCases = [
      ['an origin nested deeper than the page reads', { type: 'moskel_noun' }, TOO_DEEP, { exportedFrom: nested(600) }],
    ];
    await refusesEach([...cases, ...documentCases].map(([name, blocks, reason, extra]) => [name, { blocks, extra },
      `Import failed: ${reason}`]), async ({ blocks, extra }, name) => {
      const file = writeFile('t.moskel-template', { type: 'moskel-template', version: '1.0.0', template: { name: 'T', blocks }, ...extra });
      await answer(file);
      await page.evaluate(() => window.templateExportManager.importTemplate());
      assert.equal(await templates(), stored, name);
      return nextNotice();
    });

    // A template stored before it could be checked: dropping it adds nothing and says why.
    await refusesEach(cases.filter(([, , reason]) => !reason.startsWith('Too many')), async (blocks) => page.evaluate((state) => {
      const template = { id: 'old', name: 'Old', blocks: state, version: '2', blockCount: 1 };
      localStorage.setItem('moskel-vav-templates', JSON.stringify([template]));
      const type = registerTemplateBlock(template);
      const placeholder = withoutEditorEvents(() => workspace.newBlock(type));
      withoutEditorEvents(() => { placeholder.initSvg(); placeholder.render(); });
      expandTemplateBlock(placeholder);
      localStorage.removeItem('moskel-vav-templates');
      return window.__notices[0];
    }, blocks));
  });

  it('tells the user its own reason, in their language, for a file nested deeper than the backend reads', async () => {
    const { page } = view;
    // Far deeper than a file may nest, and never closed: only a refusal as the nesting opens reads so.
    const deep = '['.repeat(200000);
    const projectText = JSON.stringify(project('<deep>')).replace('"<deep>"', deep);
    const templateText = JSON.stringify({ type: 'moskel-template', version: '1.0.0', template: { name: 'T', blocks: '<deep>' } })
      .replace('"<deep>"', deep);
    const templates = () => page.evaluate(() => localStorage.getItem('moskel-vav-templates'));
    const stored = await templates();
    const openers = [
      ['toolbar', async () => {
        await answer(writeFile('deep.moskel', projectText));
        await page.evaluate(() => window.projectManager.loadProject());
      }],
      ['sidebar', () => page.evaluate((f) => window.projectSidebar.openProject(f), writeFile('deep.moskel', projectText))],
      ['template', async () => {
        await answer(writeFile('deep.moskel-template', templateText));
        await page.evaluate(() => window.templateExportManager.importTemplate());
      }],
    ];
    const LOCALES = [
      ['ja', 'プロジェクトの読み込みに失敗しました', 'インポートに失敗しました', 'ブロックデータの入れ子が深すぎて読み込めません。'],
      ['en', 'Failed to load project', 'Import failed', TOO_DEEP],
      ['fr', 'Échec du chargement du projet', 'Échec de l\'importation', 'Les données de blocs sont imbriquées trop profondément pour être lues.'],
    ];
    try {
      for (const [locale, loadFailed, importFailed, reason] of LOCALES) {
        await page.evaluate((l) => i18n.setLocale(l), locale);
        await refusesEach(openers.map(([by, open]) => [`${locale} ${by}`, open, `${by === 'template' ? importFailed : loadFailed}: ${reason}`]),
          async (open, name) => {
            await open();
            assert.equal(await page.evaluate(() => window.projectManager.getCurrentFilePath()), null, name);
            assert.equal(await templates(), stored, name);
            return nextNotice();
          });
      }
    } finally {
      await page.evaluate(() => i18n.setLocale('en'));
    }
  });

  it('refuses a wizard file whose chains the editor may not have, and a stored wizard\'s chain', async () => {
    const { page } = view;
    const wizard = (fallback, extra = {}) => ({ id: 'w', name: 'W', description: 'd', icon: 'x', steps: [], block_rules: [],
      fallback_blocks: fallback, ...extra });
    const noun = { block_type: 'moskel_noun', default_value: 'n' };
    // Stands for an array nested 20,000 deep, written into the file's text: too deep to build here.
    const DEEP_TEXT = '<20,000 levels>';
    const FILE_CASES = [
      ['a type of the editor library', wizard([noun, { block_type: 'text' }]), FOREIGN],
      ['101 blocks', wizard(Array.from({ length: 101 }, () => noun)), TOO_MANY],
      // Built as one chain, which nests two levels a block: still too many blocks, not too deep.
      ['300 blocks', wizard(Array.from({ length: 300 }, () => noun)), tooMany(300)],
      // Deeper than the page's store can hold, once thought to be a full store.
      ['20,000 levels of nesting', wizard([noun], { notes: DEEP_TEXT }), TOO_DEEP],
    ];
    const fileText = (record) => JSON.stringify({ version: 1, exportedAt: '2026-01-01T00:00:00.000Z', wizards: [record] }, null, 2)
      .replace(JSON.stringify(DEEP_TEXT), '['.repeat(20000) + ']'.repeat(20000));
    // A file's text as it is: deep text never closed is refused as its nesting opens, and a number
    // too large for the backend's reader is refused as that reader refuses it.
    const numberText = (number) => JSON.stringify({ version: 1, wizards: [wizard([noun], { notes: '<n>' })] })
      .replace('"<n>"', number);
    const outOfRange = (number) => 'Invalid wizard data format: number out of range at line 1 column ' +
      (numberText(number).indexOf(number) + number.length);
    const TEXT_CASES = [
      ['far deeper than a file may nest, never closed', '{"wizards":' + '['.repeat(1000000), TOO_DEEP],
      ...['1e309', '-1e309', '1.7976931348623159e308'].map((number) => [number, numberText(number), outOfRange(number)]),
    ];
    await refusesEach([...FILE_CASES.map(([name, record, reason]) => [name, fileText(record), reason]), ...TEXT_CASES], async (text) => {
      await answer(writeFile('w.json', text));
      const stored = await page.evaluate(() => localStorage.getItem('moskel-vav-custom-wizards'));
      // Not awaited: a file taken in would wait for the question of how to merge it.
      await page.evaluate(() => { window.wizardManager.instance.importFromFile(); });
      const notice = await nextNotice();
      assert.equal(await page.evaluate(() => localStorage.getItem('moskel-vav-custom-wizards')), stored);
      return notice;
    });

    // The store is the user's own, but what it holds is read like a file: its chains pass the same
    // check when applied, falsy entries included.
    const throwingName = { toString: 1 };
    const STORED_CASES = [
      ['a type of the editor library', [noun, { block_type: 'text' }], FOREIGN],
      ['101 blocks', Array.from({ length: 101 }, () => noun), TOO_MANY],
      ['a null entry after a block', [{ block_type: 'moskel_noun' }, null], UNREADABLE],
      ['an entry that is 0', [0], UNREADABLE],
      ['a type name whose toString cannot be called', [{ block_type: throwingName }], UNREADABLE],
    ];
    await refusesEach(STORED_CASES, async (fallback) => page.evaluate(async (record) => {
      const previous = localStorage.getItem('moskel-vav-custom-wizards');
      localStorage.setItem('moskel-vav-custom-wizards', JSON.stringify([{ ...record, id: 'custom_1', isCustom: true }]));
      try {
        await wizardManager.loadWizardTemplates();
        wizardManager.showModal();
        wizardManager.instance.startWizard('custom_1');
        wizardManager.instance.applyToWorkspace();
        return window.__notices[0];
      } finally {
        if (previous === null) localStorage.removeItem('moskel-vav-custom-wizards');
        else localStorage.setItem('moskel-vav-custom-wizards', previous);
        wizardManager.hideModal();
      }
    }, wizard(fallback)));
  });

  // The texts from outside of the table the backend's reader tests run too: each is taken or refused
  // as that reader decides, with its reason; and half a surrogate pair, which no UTF-8 text holds.
  it('decides on text from outside as the backend\'s reader does', async () => {
    const { cases } = JSON.parse(fs.readFileSync(path.join(__dirname, '..', 'fixtures', 'json-text-cases.json'), 'utf8'));
    const pageOnly = [{ name: 'a raw surrogate alone', text: '"a\ud800"', refused: 'invalid unicode code point at line 1 column 3' }];
    const decided = await view.page.evaluate((all) => all.map((c) => {
      const text = c.text !== undefined ? c.text
        : c.nested !== undefined ? '['.repeat(c.nested) + ']'.repeat(c.nested) : '['.repeat(c.open);
      try {
        window.workspaceDoor.parseText(text);
        return { name: c.name, refused: null };
      } catch (error) {
        const refusal = window.workspaceDoor.refusalOf(error);
        return { name: c.name, refused: refusal ? refusal.message : `not a refusal: ${error}` };
      }
    }), [...cases, ...pageOnly]);
    assert.deepEqual(decided, [...cases, ...pageOnly].map(({ name, refused }) => ({ name, refused })));
  });

  it('refuses a QR code\'s workspace', async () => {
    const { page } = view;
    await refusesEach([...WORKSPACE_CASES, DEEP_CASE], async (record) => {
      const file = path.join(dir, 'code.png');
      const saved = await host.invoke('save_qr_code', { name: 'Q', workspaceState: JSON.stringify(record), locale: 'en', path: file });
      assert.equal(saved.ok.success, true);
      const decoded = await host.invoke('decode_qr_code', { path: file });
      return page.evaluate(async (data) => {
        await window.qrShareManager.applyImport(data);
        return document.getElementById('qrMessage').textContent;
      }, decoded.ok.data);
    });
  });

  it('refuses an offer from another computer', async () => {
    const { page } = view;
    const started = await host.invoke('start_lan_sharing');
    assert.equal(started.ok.success, true);
    const port = (await host.invoke('get_lan_sharing_status')).ok.port;
    try {
      // Far deeper than the page reads and never closed: only a refusal as the nesting opens reads so.
      const deepText = ['nesting far deeper than the page reads', '{"blocks":' + '['.repeat(1000000), TOO_DEEP];
      // Deeper than a workspace may nest, but what is wrong with it is its length.
      const longChain = ['a chain of 300 blocks', JSON.stringify(ws([{ ...chainState(chainOf(300)), x: 0, y: 0 }])),
        tooMany(300)];
      await refusesEach([...WORKSPACE_CASES, DEEP_CASE, deepText, longChain], async (record) => {
        const sent = host.invoke('send_project_to_peer', { peerAddress: '127.0.0.1', peerPort: port, projectName: 'Offer',
          projectData: typeof record === 'string' ? record : JSON.stringify(record) });
        let offers = [];
        while (offers.length === 0) {
          offers = (await host.invoke('get_pending_transfers')).ok.offers;
          if (offers.length === 0) await settle(page, 20);
        }
        await page.evaluate((id) => window.lanShareManager.acceptTransfer(id), offers[0].id);
        await sent;
        return page.evaluate(() => window.__lanMessages[0]);
      });
    } finally {
      await host.invoke('stop_lan_sharing');
    }
  });

  it('gives back the blocks, prompt, history and view when the editor fails halfway through a build', async () => {
    const { page } = view;
    const good = ws([{ type: 'moskel_verb_create', x: 0, y: 0 }]);
    const sources = [
      ['project', async () => {
        await answer(writeFile('good.moskel', project(good, { zoom: 2, scrollX: 0, scrollY: 0 })));
        await page.evaluate((state) => {
          window.__failLoadOnce(state);
          return window.projectManager.loadProject();
        }, good);
        return nextNotice();
      }],
      ['QR code in another language', () => page.evaluate(async (data) => {
        window.__failLoadOnce(JSON.parse(data.ws));
        await window.qrShareManager.applyImport(data);
        return document.getElementById('qrMessage').textContent;
      }, { v: 2, name: 'Q', ws: JSON.stringify(good), locale: 'fr' })],
      ['wizard', () => page.evaluate(() => {
        window.__failConnectOnce();
        const manager = wizardManager.instance;
        manager.wizardTemplates = [{ id: 'w', name: 'W', steps: [], block_rules: [],
          fallback_blocks: [{ block_type: 'moskel_noun', default_value: 'n' }, { block_type: 'moskel_particle_ga' }] }];
        wizardManager.showModal();
        manager.startWizard('w');
        manager.applyToWorkspace();
        wizardManager.hideModal();
        return window.__notices[0];
      })],
    ];
    const failed = { project: 'Failed to load project: Unable to find connection in connectionDB.',
      'QR code in another language': 'Unable to find connection in connectionDB.',
      wizard: 'The blocks could not be built; the workspace is as it was.' };
    await refusesEach(sources.map(([name, apply]) => [name, apply, failed[name]]), async (apply) => apply());
    // The editor that failed is gone: one undo takes back the user's edit, and a later build works.
    await page.evaluate(() => undoAction());
    assert.match(await page.evaluate(() => getWorkspaceCode()), /^_N:mine /);
    await page.evaluate((state) => loadWorkspaceState(state), good);
    assert.equal(await page.evaluate(() => getWorkspaceCode()), '_V:create');
  });

  it('refuses an AI answer that would take the workspace past the block limit', async () => {
    const { page } = view;
    await page.addScriptTag({ url: new URL('js/ai-import.js', page.url()).href });
    // With the user's three blocks, 98 words would make 101.
    await refusesEach([['98 words', 98, TOO_MANY]], async (count) => page.evaluate((n) => {
      const made = window.aiImportManager.generateBlocks(Array.from({ length: n }, (_, i) => ({ text: `w${i}`, type: 'noun' })), 'en');
      return made === 0 ? window.__notices[0] : `${made} blocks made`;
    }, count));
  });
});
