// The wizard dialog with the real wizard commands: running every built-in wizard in each language up
// to the chain, the prompt and one undo; choosing the chain; the preview labels; the step indicator;
// closing only on a click outside; the custom store with its sample; and the wizard file, exported
// and imported back.
'use strict';

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { skipReason, startHostAndBrowser, closeAll, hostHasCommand, openPage, settle } = require('./harness');
const { WORKSPACE_HELPERS, waitForPipeline } = require('./panels-support');

const STORE_KEY = 'moskel-vav-custom-wizards';
const BACKUP_KEY = 'moskel-vav-custom-wizards-backup';

// Notices are recorded in the page, which does not wait for their boxes; questions and file pickers
// are the host's scripted dialogs.
const PAGE_HELPERS = `
  window.__alerts = [];
  window.alert = (message) => { window.__alerts.push(String(message)); };
  window.__dialog = () => {
    const visible = (id) => { const n = document.getElementById(id); return Boolean(n) && n.style.display !== 'none'; };
    const screen = ['wizardSelectScreen', 'wizardStepContent', 'wizardPreviewScreen'].filter(visible);
    return {
      open: document.getElementById('wizardModal').classList.contains('modal-visible'),
      screen: screen.join(','),
      buttons: ['btnWizardBack', 'btnWizardCancel', 'btnWizardNext', 'btnWizardApply'].filter(visible),
      indicator: visible('wizardStepIndicator'),
    };
  };
  window.__previewLabels = () => [...document.querySelectorAll('#wizardPreviewBlocks .wizard-preview-block')]
    .map((n) => [n.className.replace('wizard-preview-block ', ''), n.textContent]);
  window.__stored = () => JSON.parse(localStorage.getItem('${STORE_KEY}'));
`;

// [locale, wizard name, answers (option labels), preview labels, DSL text]
const RUN_CASES = [
  ['ja', '分析ウィザード', ['ドキュメント', '比較分析'], ['ドキュメント', 'を', '比較', 'で', '分析して'],
    '_N:ドキュメント を _N:比較 で _V:分析して'],
  ['ja', '翻訳ウィザード', ['メール', '中国語'], ['メール', 'を', '中国語', 'に', '翻訳して'],
    '_N:メール を _N:中国語 に _V:翻訳して'],
  ['ja', '要約ウィザード', ['議事録', '箇条書き'], ['議事録', 'を', '箇条書き', 'で', '要約して'],
    '_N:議事録 を _N:箇条書き で _V:要約して'],
  ['en', 'Analysis Wizard', ['Code', 'Detailed'], ['please', 'analyze', 'the', 'code', 'in', 'detail'],
    'please _V:analyze the _N:code in _N:detail'],
  ['en', 'Translation Wizard', ['Text', 'Spanish'], ['please', 'translate', 'the', 'text', 'to', 'Spanish'],
    'please _V:translate the _N:text to _N:Spanish'],
  ['en', 'Summary Wizard', ['Meeting Notes', 'Brief'], ['please', 'summarize', 'the', 'meeting notes', 'briefly'],
    'please _V:summarize the _N:meeting notes _N:briefly'],
  ['fr', "Assistant d'analyse", ['Données', 'Résumée'], ['veuillez', 'analyser', 'le', 'cible'],
    'veuillez _V:analyser le _N:cible'],
  ['fr', 'Assistant de traduction', ['Document', 'Japonais'], ['veuillez', 'traduire', 'le', 'document', 'en', 'japonais'],
    'veuillez _V:traduire le _N:document en _N:japonais'],
  ['fr', 'Assistant de résumé', ['Article', 'Points clés'], ['veuillez', 'résumer', 'le', 'article', 'en', 'points clés'],
    'veuillez _V:résumer le _N:article en _N:points clés'],
  ['fr', 'Assistant e-mail (Exemple)', ['Décontracté', 'Demande'], ['créer', 'un', 'email'], '_V:créer un _N:email'],
  ['ja', 'メール作成アシスタント（サンプル）', ['ビジネス', '依頼'], ['ビジネスメール', 'を', '依頼内容', 'に', '作成して'],
    '_N:ビジネスメール を _N:依頼内容 に _V:作成して'],
  ['en', 'Email Assistant (Sample)', ['Casual', 'Thanks'], ['create', 'a', 'thank-you email'], '_V:create a _N:thank-you email'],
];

const OTHER_CHAIN = [[400, 400, ['moskel_noun', 'old'], ['moskel_particle_ga'], ['moskel_verb_delete']]];

// Polls a condition outside the page, such as the host's record of the dialogs it was asked for.
async function waitFor(check, what) {
  for (let tries = 0; tries < 1000; tries += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
  throw new Error('timed out waiting for ' + what);
}

function block(type, text) {
  return text === undefined ? { block_type: type } : { block_type: type, default_value: text };
}

function option(value, label = value) {
  return { value, label };
}

// A small wizard for the runner's rules; `rules` and `fallback` vary per case.
function fixture(id, rules, fallback = [block('moskel_noun', 'fallback')], extra = {}) {
  return {
    id, name: id, description: 'd', icon: '🧪', isCustom: true,
    steps: [
      { id: 'a', title: 'A', description: '', input_type: 'radio', required: true, options: [option('x'), option('y'), option('')] },
      { id: 'b', title: 'B', description: '', input_type: 'radio', required: false, options: [option('p')] },
    ],
    block_rules: rules.map(([conditions, text]) => ({ conditions, blocks: [block('moskel_noun', text)] })),
    fallback_blocks: fallback,
    ...extra,
  };
}

// [case, rules, answers, chosen noun]
const RESOLVE_CASES = [
  ['an empty condition set placed first wins', [[{}, 'R0'], [{ a: 'x' }, 'R1']], { a: 'x' }, 'R0'],
  ['the first matching rule wins', [[{ a: 'y' }, 'R0'], [{ a: 'x' }, 'R1'], [{ a: 'x' }, 'R2']], { a: 'x' }, 'R1'],
  ['a step id the wizard lacks never matches', [[{ a: 'x', ghost: 'x' }, 'R0']], { a: 'x' }, 'fallback'],
  ['an unanswered optional step never matches', [[{ a: 'x', b: 'p' }, 'R0']], { a: 'x' }, 'fallback'],
  ['a missing answer is not the empty value', [[{ b: '' }, 'R0']], { a: 'x' }, 'fallback'],
  ['the empty value matches its own answer', [[{ a: '' }, 'R0']], { a: '' }, 'R0'],
  ['answers compare exactly', [[{ a: 'X' }, 'R0']], { a: 'x' }, 'fallback'],
];

// [block, label in ja, en, fr]
const LABEL_CASES = [
  [block('moskel_particle_wo'), 'を', '(object)', '(objet)'],
  [block('moskel_particle_kara', 'ignored'), 'から', 'from', 'de'],
  [block('moskel_verb_describe'), '解説して', 'describe', 'décrire'],
  [block('moskel_verb_create'), '作成して', 'create', 'créer'],
  [block('moskel_verb_analyze', 'own'), 'own', 'own', 'own'],
  [block('moskel_verb_custom'), 'Verb', 'Verb', 'Verb'],
  [block('moskel_verb_custom', 'compare'), 'compare', 'compare', 'compare'],
  [block('moskel_article_please'), 'please', 'please', 'veuillez'],
  [block('moskel_article_the', 'ignored'), 'the', 'the', 'le'],
  [block('moskel_noun'), 'Noun', 'Noun', 'Noun'],
  [{ block_type: 'moskel_noun', default_value: null, value_from_step: null }, 'Noun', 'Noun', 'Noun'],
  [block('moskel_other'), 'other', 'other', 'other'],
  [block('moskel_punct_period'), 'moskel_punct_period', 'moskel_punct_period', 'moskel_punct_period'],
  [block('moskel_particle_zz'), 'moskel_particle_zz', 'moskel_particle_zz', 'moskel_particle_zz'],
];

function runnable(id, extra = {}) {
  return { name: 'W ' + id, description: '', icon: '⭐', steps: [{ id: 's', title: 'S', description: '', input_type: 'radio',
    options: [{ value: 'v', label: 'V' }], required: true }], block_rules: [], fallback_blocks: [block('moskel_noun', id)],
  ...(id === undefined ? {} : { id }), ...extra };
}

const IMPORT_NOTICES = {
  invalid: 'Invalid wizard data format',
  empty: 'No wizards to import',
  error: 'Failed to read file',
};

// [case, file text, answer to the question, notice, ids stored after it (null: unchanged)]
const IMPORT_CASES = [
  // With the reason the backend's reader gives for the same text.
  ['text that is not JSON', '{"wizards": [', null, `${IMPORT_NOTICES.invalid}: EOF while parsing a list at line 1 column 13`, null],
  ['an empty list', '[]', null, IMPORT_NOTICES.empty, null],
  ['an empty wizards member', '{"version":1,"wizards":[]}', null, IMPORT_NOTICES.empty, null],
  ['an object without wizards', '{}', null, IMPORT_NOTICES.empty, null],
  ['null', 'null', null, IMPORT_NOTICES.empty, null],
  ['only records the runner cannot use', '[{}, 5, {"name":"n","steps":"x","block_rules":[],"fallback_blocks":[]}]', null,
    IMPORT_NOTICES.invalid, null],
  ['a leading byte-order mark, merged', '\uFEFF' + JSON.stringify([runnable('bom')]), 'merge', '1 wizard(s) imported',
    ['sample_email_wizard', 'custom_1', 'bom']],
  ['taken ids, merged', JSON.stringify({ version: 1, wizards: [runnable('custom_1'), runnable('twin'), runnable('twin'),
    runnable('analyze_en'), runnable(undefined), runnable(''), runnable('sample_email_wizard', { isSample: true, isCustom: true })] }),
  'merge', '7 wizard(s) imported',
  ['sample_email_wizard', 'custom_1', 'custom_*', 'twin', 'custom_*', 'custom_*', 'custom_*', 'custom_*', 'custom_*']],
  ['replace, with bad records skipped', JSON.stringify({ wizards: [runnable('mine'), { name: 'no steps' }, runnable('mine')] }),
    'replace', '2 wizard(s) imported\n1 invalid wizard(s) skipped', ['sample_email_wizard', 'mine', 'custom_*']],
  ['the question cancelled', JSON.stringify([runnable('x')]), 'cancel', null, null],
  ['the question closed with Escape', JSON.stringify([runnable('x')]), 'escape', null, null],
];

describe('guided wizards', { skip: skipReason() }, () => {
  let host;
  let browser;
  let folder;
  const pages = new Map();
  let fresh = null;

  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    assert.ok(await hostHasCommand(host, 'get_wizard_templates', {}), 'the host has no wizard commands');
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-wizards-'));
  });
  after(async () => {
    await closeAll(...pages.values(), browser, host);
    if (folder) fs.rmSync(folder, { recursive: true, force: true });
  });
  afterEach(async () => {
    await fresh?.close();
    fresh = null;
  });

  async function load(locale, options = {}) {
    const view = await openPage(browser, host, { storage: { 'moskel-lang': locale, ...(options.storage || {}) },
      initScript: WORKSPACE_HELPERS + PAGE_HELPERS + (options.initScript || '') });
    await view.page.evaluate(() => window.__trackPreview());
    return view;
  }

  // A shared page per language, its dialog closed, its store holding only the sample.
  async function open(locale) {
    if (!pages.has(locale)) pages.set(locale, await load(locale));
    const { page } = pages.get(locale);
    await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
    await page.evaluate(async () => {
      wizardManager.hideModal();
      window.__alerts.length = 0;
      localStorage.removeItem('moskel-vav-custom-wizards');
      await wizardManager.loadWizardTemplates();
    });
    await page.evaluate((chains) => window.__load(chains), []);
    await waitForPipeline(page);
    return page;
  }

  // Shows the given wizards alone in the list and opens the dialog on it.
  async function listOnly(page, wizards) {
    await page.evaluate((list) => {
      wizardManager.instance.wizardTemplates = list;
      wizardManager.showModal();
    }, wizards);
  }

  // Lists the one wizard and starts it from its card.
  async function startOnly(page, wizard) {
    await listOnly(page, [wizard]);
    await page.locator('#wizardCardList .wizard-card:not(.wizard-card-create)').click();
  }

  // Answers for the next native dialogs: paths, null for a cancelled picker, booleans for questions.
  async function queueDialogs(answers) {
    await host.post('/__test/dialogs', { answers });
  }

  async function dialogRequests() {
    return (await host.get('/__test/dialogs')).requests.filter((r) => r.kind !== 'alert');
  }

  function writeFile(name, text) {
    const file = path.join(folder, name);
    fs.writeFileSync(file, text);
    return file;
  }

  for (const [locale, name, answers, labels, dsl] of RUN_CASES) {
    it(`runs "${name}" in ${locale}: preview, chain, prompt and one undo`, async () => {
      const page = await open(locale);
      await page.evaluate((chains) => window.__load(chains), OTHER_CHAIN);
      await waitForPipeline(page);
      const before = await page.evaluate(() => window.__state());

      await page.click('#btnWizard');
      await page.locator('#wizardCardList .wizard-card', { hasText: name }).click();
      assert.deepEqual(await page.evaluate(() => window.__dialog()),
        { open: true, screen: 'wizardStepContent', buttons: ['btnWizardBack', 'btnWizardCancel', 'btnWizardNext'], indicator: true });
      // A required step without an answer holds Next back.
      await page.click('#btnWizardNext');
      assert.equal(await page.evaluate(() => document.getElementById('wizardStepOptions').style.outline),
        '2px solid var(--accent-error)');
      for (const answer of answers) {
        await page.locator('#wizardStepOptions .wizard-option', { hasText: answer }).first().click();
        await page.click('#btnWizardNext');
      }
      assert.deepEqual((await page.evaluate(() => window.__previewLabels())).map(([, label]) => label), labels);
      assert.deepEqual((await page.evaluate(() => window.__dialog())).buttons, ['btnWizardBack', 'btnWizardCancel', 'btnWizardApply']);

      await page.click('#btnWizardApply');
      await page.waitForFunction((text) => getWorkspaceCode() === text, dsl);
      await waitForPipeline(page);
      assert.equal((await page.evaluate(() => window.__dialog())).open, false);
      const chains = await page.evaluate(() => window.__chains());
      assert.equal(chains.length, 1);
      assert.deepEqual(chains[0].slice(0, 2), [50, 50]);
      const prompt = await host.invoke('generate_prompt_from_text', { input: dsl });
      assert.equal(await page.evaluate(() => document.getElementById('promptPreview').textContent), prompt.ok);

      await page.keyboard.press('Control+z');
      await page.waitForFunction((state) => window.__state() === state, before);
      assert.equal((await page.evaluate(() => window.__history())).undo, 0, 'Apply took more than one undo step');
    });
  }

  for (const [name, rules, answers, chosen] of RESOLVE_CASES) {
    it(`chooses the chain: ${name}`, async () => {
      const page = await open('en');
      const chain = await page.evaluate(({ wizard, answers }) => {
        const manager = wizardManager.instance;
        manager.wizardTemplates = [wizard];
        manager.startWizard(wizard.id);
        Object.assign(manager.selections, answers);
        return manager.resolveBlocks().map((b) => b.default_value);
      }, { wizard: fixture('f', rules), answers });
      assert.deepEqual(chain, [chosen]);
    });
  }

  it('gates only required steps, and the empty value or a prototype name is no answer', async () => {
    const page = await open('en');
    const wizard = fixture('g', []);
    wizard.steps.unshift({ id: 'constructor', title: 'C', description: '', input_type: 'radio', required: true,
      options: [option('c')] });
    await startOnly(page, wizard);
    const stepTitle = () => page.evaluate(() => document.getElementById('wizardStepTitle').textContent);
    await page.click('#btnWizardNext');
    assert.equal(await stepTitle(), 'C', 'a step id "constructor" counted as answered');
    await page.locator('.wizard-option', { hasText: 'c' }).click();
    await page.click('#btnWizardNext');
    assert.equal(await stepTitle(), 'A');
    await page.locator('.wizard-option').nth(2).click();
    await page.click('#btnWizardNext');
    assert.equal(await stepTitle(), 'A', 'the empty value passed a required step');
    await page.locator('.wizard-option').nth(0).click();
    await page.click('#btnWizardNext');
    assert.equal(await stepTitle(), 'B');
    await page.click('#btnWizardNext');
    assert.equal((await page.evaluate(() => window.__dialog())).screen, 'wizardPreviewScreen', 'an optional step held Next');
    // Back from the preview shows the last step with its earlier state; Back from step 0 goes to the list.
    await page.click('#btnWizardBack');
    await page.click('#btnWizardBack');
    assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll('.wizard-option.selected')].map((n) => n.textContent)), ['x']);
    await page.click('#btnWizardBack');
    await page.click('#btnWizardBack');
    assert.deepEqual(await page.evaluate(() => window.__dialog()),
      { open: true, screen: 'wizardSelectScreen', buttons: ['btnWizardCancel'], indicator: false });
  });

  it('draws the step indicator for each screen', async () => {
    const page = await open('en');
    await startOnly(page, fixture('i', []));
    const read = () => page.evaluate(() => [...document.getElementById('wizardStepIndicator').children]
      .map((n) => `${n.className.replace('wizard-step-', '')}:${n.textContent}`));
    assert.deepEqual(await read(), ['dot active:1', 'connector:', 'dot:2', 'connector:', 'dot:3']);
    await page.locator('.wizard-option').first().click();
    await page.click('#btnWizardNext');
    assert.deepEqual(await read(), ['dot completed:✓', 'connector completed:', 'dot active:2', 'connector:', 'dot:3']);
    await page.click('#btnWizardNext');
    assert.deepEqual(await read(), ['dot completed:✓', 'connector completed:', 'dot completed:✓', 'connector completed:',
      'dot active:3']);
  });

  it('keeps its answers when a press inside it is released over the overlay, and closes on a click outside', async () => {
    const page = await open('en');
    await startOnly(page, fixture('o', []));
    await page.locator('.wizard-option', { hasText: 'y' }).click();
    const title = await page.locator('#wizardStepTitle').boundingBox();
    const overlay = { x: 4, y: 4 };
    assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).id, overlay), 'wizardModal');
    await page.mouse.move(title.x + 2, title.y + title.height / 2);
    await page.mouse.down();
    await page.mouse.move(overlay.x, overlay.y, { steps: 4 });
    await page.mouse.up();
    assert.deepEqual(await page.evaluate(() => [window.__dialog().open, window.__dialog().screen,
      [...document.querySelectorAll('.wizard-option.selected')].map((n) => n.textContent)]), [true, 'wizardStepContent', ['y']]);
    await page.mouse.click(overlay.x, overlay.y);
    assert.equal((await page.evaluate(() => window.__dialog())).open, false);
  });

  for (const [index, locale] of ['ja', 'en', 'fr'].entries()) {
    it(`labels the preview blocks from the ${locale} block labels`, async () => {
      const page = await open(locale);
      const wizard = fixture('labels', [], LABEL_CASES.map(([b]) => b));
      wizard.steps = [];
      await startOnly(page, wizard);
      assert.deepEqual((await page.evaluate(() => window.__previewLabels())).map(([, label]) => label),
        LABEL_CASES.map((row) => row[index + 1]));
    });
  }

  it('has a label in every language for every particle, fixed verb and article', async () => {
    const page = await open('en');
    const missingKeys = await page.evaluate(() => {
      const keys = WORD_BLOCK_KINDS.filter(([kind]) => kind !== 'punct')
        .flatMap(([kind, , words]) => words.map((word) => `blockly.${kind}.${word}.label`));
      return ['ja', 'en', 'fr'].flatMap((locale) => keys
        .filter((key) => typeof window.i18n.TRANSLATIONS[locale][key] !== 'string' || !window.i18n.TRANSLATIONS[locale][key])
        .map((key) => `${locale} ${key}`)).concat(keys.length === 27 ? [] : [`${keys.length} keys`]);
    });
    assert.deepEqual(missingKeys, []);
  });

  it('leaves the workspace and the dialog alone when the chain holds a type that is not the project\'s or none', async () => {
    const page = await open('en');
    await page.evaluate((chains) => window.__load(chains), OTHER_CHAIN);
    await waitForPipeline(page);
    const before = await page.evaluate(() => window.__state());
    // [chain, notice]: the editor library's own `text` is registered with it, yet no block of ours.
    const cases = [
      [[block('moskel_noun', 'a'), block('moskel_gone')], 'A block type this program does not have: moskel_gone'],
      [[block('moskel_noun', 'a'), block('text')], 'A block type this program does not have: text'],
      [[], null],
      [[{ default_value: 'x' }], 'The block data cannot be read.'],
    ];
    for (const [fallback, notice] of cases) {
      const wizard = fixture('u', [], fallback);
      wizard.steps = [];
      await page.evaluate(() => { window.__alerts.length = 0; });
      await startOnly(page, wizard);
      await page.click('#btnWizardApply');
      await settle(page, 50);
      assert.equal(await page.evaluate(() => window.__state()), before);
      assert.deepEqual(await page.evaluate(() => window.__history()), { undo: 0, redo: 0 });
      assert.equal((await page.evaluate(() => window.__dialog())).open, true);
      assert.deepEqual(await page.evaluate(() => window.__alerts), notice ? [notice] : []);
    }
  });

  it('lists wizards with badges, shows their texts as text and starts the first of equal ids', async () => {
    const page = await open('fr');
    const markup = '<img src=x onerror="window.__injected=1">';
    const first = { ...fixture('same', []), name: markup, description: markup, icon: markup };
    const second = { ...fixture('same', []), name: 'second' };
    second.steps = [{ id: 'z', title: 'Z', description: '', options: [] }];
    await page.evaluate(async (wizards) => {
      const manager = wizardManager.instance;
      await manager.loadWizardTemplates();
      manager.wizardTemplates.push(...wizards);
      wizardManager.showModal();
    }, [first, second]);
    const cards = await page.evaluate(() => [...document.querySelectorAll('#wizardCardList .wizard-card')].map((card) => [
      card.querySelector('.wizard-card-name').textContent, card.querySelector('.wizard-custom-badge')?.className ?? null,
      Boolean(card.querySelector('.wizard-card-actions'))]));
    assert.deepEqual(cards, [
      ['Créer un assistant', null, false],
      ["Assistant d'analyse", null, false],
      ['Assistant de traduction', null, false],
      ['Assistant de résumé', null, false],
      ['Assistant e-mail (Exemple) Exemple', 'wizard-custom-badge wizard-sample-badge', true],
      [markup + ' Custom', 'wizard-custom-badge', true],
      ['second Custom', 'wizard-custom-badge', true],
    ]);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#wizardModal img').length), 0);
    await page.locator('.wizard-card', { hasText: 'second' }).click();
    assert.equal(await page.evaluate(() => document.getElementById('wizardStepTitle').textContent), 'A');
    // Escape closes the dialog; opening it again starts on the list.
    await page.keyboard.press('Escape');
    assert.equal((await page.evaluate(() => window.__dialog())).open, false);
    await page.click('#btnWizard');
    assert.equal((await page.evaluate(() => window.__dialog())).screen, 'wizardSelectScreen');
    assert.equal(await page.evaluate(() => window.__injected), undefined);
  });

  it('keeps the sample in the current language at the front of a fresh store, and deletes a wizard after a yes', async () => {
    const page = await open('ja');
    const sample = async () => page.evaluate(() => {
      const [first, ...rest] = window.__stored();
      return { count: rest.length + 1, id: first.id, name: first.name, flags: [first.isCustom, first.isSample],
        keys: Object.keys(first), rule: first.block_rules[0].blocks.map((b) => b.block_type.replace('moskel_', '') +
          (b.default_value ? ' ' + b.default_value : '')).join(' + ') };
    });
    assert.deepEqual(await sample(), { count: 1, id: 'sample_email_wizard', name: 'メール作成アシスタント（サンプル）',
      flags: [true, true], keys: ['id', 'name', 'description', 'icon', 'isCustom', 'isSample', 'steps', 'block_rules', 'fallback_blocks'],
      rule: 'noun ビジネスメール + particle_wo + noun 依頼内容 + particle_ni + verb_create' });
    for (const [locale, name] of [['en', 'Email Assistant (Sample)'], ['fr', 'Assistant e-mail (Exemple)']]) {
      await page.evaluate((code) => window.i18n.setLocale(code), locale);
      await page.waitForFunction((text) => window.__stored()[0].name === text, name);
      assert.equal((await sample()).rule, 'article_please + verb_create + article_a + noun business email');
    }
    await page.evaluate(() => window.i18n.setLocale('ja'));
    await page.waitForFunction(() => window.__stored()[0].name === 'メール作成アシスタント（サンプル）');

    assert.equal(await page.evaluate(() => wizardManager.addCustomWizard({ name: 'mine', description: '', icon: '⭐',
      steps: [], block_rules: [], fallback_blocks: [] })), true);
    await page.click('#btnWizard');
    const custom = page.locator('.wizard-card', { hasText: 'mine' });
    await queueDialogs([false]);
    await custom.locator('.wizard-card-delete').click();
    await waitFor(async () => (await dialogRequests()).length === 1, 'the delete question');
    await settle(page);
    assert.equal(await custom.count(), 1);
    await queueDialogs([true]);
    await custom.locator('.wizard-card-delete').click();
    await page.waitForFunction(() => window.__stored().length === 1);
    assert.equal(await custom.count(), 0);
    assert.equal((await page.evaluate(() => window.__dialog())).screen, 'wizardSelectScreen', 'delete started the wizard');
  });

  for (const [name, text, answer, notice, ids] of IMPORT_CASES) {
    it(`imports a wizard file: ${name}`, async () => {
      const page = await open('en');
      const file = writeFile('import.json', text);
      const before = await page.evaluate((stored) => {
        localStorage.setItem('moskel-vav-custom-wizards', JSON.stringify(stored));
        return localStorage.getItem('moskel-vav-custom-wizards');
      }, [{ ...runnable('custom_1'), isCustom: true }]);
      await queueDialogs([file]);
      await page.evaluate(() => { window.__importing = wizardManager.instance.importCustomWizardsFromFile(); });
      if (answer) {
        await page.waitForSelector('#wizardImportModeModal.modal-visible');
        if (answer === 'escape') {
          await page.keyboard.press('Escape');
        } else {
          await page.click({ merge: '#btnWizardImportMerge', replace: '#btnWizardImportReplace', cancel: '#btnWizardImportCancel' }[answer]);
        }
      }
      await page.evaluate(() => window.__importing);
      assert.deepEqual(await page.evaluate(() => window.__alerts), notice ? [notice] : []);
      const stored = await page.evaluate(() => localStorage.getItem('moskel-vav-custom-wizards'));
      if (!ids) {
        assert.equal(stored, before);
        return;
      }
      const records = JSON.parse(stored);
      assert.deepEqual(records.map((w) => (/^custom_\d+_[0-9a-z]{1,4}$/.test(w.id) ? 'custom_*' : w.id)), ids);
      assert.equal(new Set(records.map((w) => w.id)).size, records.length, 'ids are not unique');
      assert.ok(records.every((w) => w.isCustom === true));
      assert.deepEqual(records.filter((w) => w.isSample).map((w) => w.id), ['sample_email_wizard']);
      // The list shows the store behind the built-in wizards.
      const listed = await page.evaluate(() => wizardManager.instance.wizardTemplates.map((w) => w.id));
      assert.deepEqual(listed, ['analyze_en', 'translate_en', 'summary_en', ...records.map((w) => w.id)]);
    });
  }

  it('reports a failed read of the wizard file', async () => {
    const page = await open('en');
    await queueDialogs([path.join(folder, 'no-such-file.json')]);
    await page.evaluate(() => wizardManager.instance.importCustomWizardsFromFile());
    assert.deepEqual(await page.evaluate(() => window.__alerts), [IMPORT_NOTICES.error]);
    // A cancelled picker ends the import without a word.
    await page.evaluate(() => { window.__alerts.length = 0; });
    await queueDialogs([null]);
    await page.evaluate(() => wizardManager.instance.importCustomWizardsFromFile());
    assert.deepEqual(await page.evaluate(() => window.__alerts), []);
    assert.deepEqual((await dialogRequests()).map((r) => [r.kind, r.title, r.filter]), [
      ['open', 'Import Custom Wizards', { name: 'Wizard JSON', extensions: ['json'] }],
      ['open', 'Import Custom Wizards', { name: 'Wizard JSON', extensions: ['json'] }]]);
  });

  it('exports the store to a wizard file and imports it back', async () => {
    const page = await open('en');
    const file = path.join(folder, 'custom-wizards.json');
    await page.evaluate(() => {
      wizardManager.addCustomWizard({ name: 'Mine ✉️', description: '', icon: '⭐', steps: [], block_rules: [],
        fallback_blocks: [{ block_type: 'moskel_noun', default_value: null, value_from_step: null }] });
    });
    await queueDialogs([file, file, path.join(folder, 'missing', 'w.json')]);
    await page.click('#btnWizard');
    await page.click('#btnWizardExport');
    await page.waitForFunction(() => window.__alerts.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__alerts), ['Custom wizards exported successfully']);
    const text = fs.readFileSync(file, 'utf8');
    const exported = JSON.parse(text);
    assert.deepEqual(Object.keys(exported), ['version', 'exportedAt', 'wizards']);
    assert.equal(exported.version, 1);
    assert.match(exported.exportedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
    const stored = await page.evaluate(() => window.__stored());
    assert.deepEqual(exported.wizards, stored);
    assert.equal(text, JSON.stringify(exported, null, 2));
    assert.deepEqual((await dialogRequests())[0], { kind: 'save', title: 'Export Custom Wizards',
      filter: { name: 'Wizard JSON', extensions: ['json'] }, defaultName: 'custom-wizards.json' });

    // Replacing the store with its own export gives the same store back.
    await page.evaluate(() => { localStorage.removeItem('moskel-vav-custom-wizards'); window.__alerts.length = 0; });
    await page.click('#btnWizardImport');
    await page.click('#btnWizardImportReplace');
    await page.waitForFunction(() => window.__alerts.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__alerts), ['2 wizard(s) imported']);
    assert.deepEqual(await page.evaluate(() => window.__stored()), stored);
    assert.equal(await page.locator('#wizardCardList .wizard-card', { hasText: 'Mine ✉️' }).count(), 1);

    // A write that fails is reported as a failure.
    await page.evaluate(() => { window.__alerts.length = 0; });
    await page.click('#btnWizardExport');
    await page.waitForFunction(() => window.__alerts.length === 1);
    assert.deepEqual(await page.evaluate(() => window.__alerts), ['Failed to export custom wizards']);
  });

  it('keeps an unreadable store and its backup, and tells the user', async () => {
    for (const broken of ['{"wizards": [', '{"a":1}']) {
      const view = await load('en', { storage: { [STORE_KEY]: broken } });
      try {
        const seen = await view.page.evaluate(() => ({
          store: localStorage.getItem('moskel-vav-custom-wizards'),
          backup: localStorage.getItem('moskel-vav-custom-wizards-backup'),
          alerts: window.__alerts,
          listed: wizardManager.instance.wizardTemplates.map((w) => w.id),
        }));
        assert.deepEqual(seen, { store: broken, backup: broken,
          alerts: ['The stored custom wizards could not be read. Their text was kept as a backup and nothing was overwritten.'],
          listed: ['analyze_en', 'translate_en', 'summary_en', 'sample_email_wizard'] });
        // Another load says nothing more and still writes nothing.
        await view.page.evaluate(() => wizardManager.loadWizardTemplates());
        assert.equal(await view.page.evaluate(() => window.__alerts.length), 1);
        assert.equal(await view.page.evaluate(() => localStorage.getItem('moskel-vav-custom-wizards')), broken);
      } finally {
        await view.close();
      }
    }
    // Entries that are not records are left out of the list, and the text that holds them is kept as
    // a backup and written over by nothing but the user's next change, as an unreadable one is.
    const mixed = JSON.stringify([{ ...runnable('first'), isCustom: true }, 1, null, 'x', [], { ...runnable('kept'), isCustom: true }]);
    fresh = await load('en', { storage: { [STORE_KEY]: mixed } });
    assert.deepEqual(await fresh.page.evaluate(() => ({
      store: localStorage.getItem('moskel-vav-custom-wizards'),
      backup: localStorage.getItem('moskel-vav-custom-wizards-backup'),
      alerts: window.__alerts.length,
      listed: wizardManager.instance.wizardTemplates.map((w) => w.id).slice(3),
    })), { store: mixed, backup: mixed, alerts: 1, listed: ['sample_email_wizard', 'first', 'kept'] });
  });

  it('reports a refused storage write and changes neither the list nor the store', async () => {
    const refuse = `
      const setItem = Storage.prototype.setItem;
      Storage.prototype.setItem = function (key, value) {
        if (window.__refuseStore && key === '${STORE_KEY}') throw new DOMException('full', 'QuotaExceededError');
        return setItem.call(this, key, value);
      };`;
    await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
    fresh = await load('en', { initScript: refuse });
    const { page } = fresh;
    const file = writeFile('refused.json', JSON.stringify([runnable('new')]));
    await queueDialogs([file]);
    const before = await page.evaluate(() => {
      window.__refuseStore = true;
      return [localStorage.getItem('moskel-vav-custom-wizards'), wizardManager.instance.wizardTemplates.map((w) => w.id)];
    });
    const saved = await page.evaluate(() => [
      wizardManager.addCustomWizard({ name: 'n', description: '', icon: '', steps: [], block_rules: [], fallback_blocks: [] }),
      wizardManager.updateCustomWizard('sample_email_wizard', { name: 'n' }),
      wizardManager.deleteCustomWizard('sample_email_wizard')]);
    assert.deepEqual(saved, [false, false, false]);
    await page.evaluate(() => { window.__importing = wizardManager.instance.importCustomWizardsFromFile(); });
    await page.click('#btnWizardImportMerge');
    await page.evaluate(() => window.__importing);
    const notice = 'The custom wizards could not be saved (storage full or refused).';
    assert.deepEqual(await page.evaluate(() => window.__alerts), [notice, notice, notice, notice]);
    assert.deepEqual(await page.evaluate(() => [localStorage.getItem('moskel-vav-custom-wizards'),
      wizardManager.instance.wizardTemplates.map((w) => w.id)]), before);
  });

  it('lets the newest of two overlapping list loads decide', async () => {
    fresh = await load('ja');
    const { page } = fresh;
    const ids = await page.evaluate(async () => {
      const manager = wizardManager.instance;
      const real = manager.invoke;
      let release;
      const held = new Promise((resolve) => { release = resolve; });
      // The first load's answer arrives only after the second load has finished.
      manager.invoke = async (cmd, args) => {
        const answer = await real(cmd, args);
        if (args.locale === 'en') await held;
        return answer;
      };
      window.i18n.setLocale('en');
      const older = manager.loadWizardTemplates();
      window.i18n.setLocale('fr');
      await manager.loadWizardTemplates();
      release();
      await older;
      manager.invoke = real;
      return manager.wizardTemplates.map((w) => w.id);
    });
    assert.deepEqual(ids, ['analyze_fr', 'translate_fr', 'summary_fr', 'sample_email_wizard']);
  });
});
