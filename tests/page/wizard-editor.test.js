// The wizard editor against the real page and store: a newcomer's wizard made, run and applied; the
// checks and the record a save writes; the block choices of each language; conditions that follow
// renamed and removed options and steps, with the chain the runner then picks; editing the sample;
// and closing with unsaved edits.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHostAndBrowser, closeAll, hostHasCommand, openPage } = require('./harness');
const { WORKSPACE_HELPERS, waitForPipeline } = require('./panels-support');

const STORE_KEY = 'moskel-vav-custom-wizards';
const SAMPLE_ID = 'sample_email_wizard';

const PAGE_HELPERS = `
  window.__alerts = [];
  window.alert = (message) => { window.__alerts.push(String(message)); };
  window.__stored = () => JSON.parse(localStorage.getItem('${STORE_KEY}'));
  window.__editorOpen = () => document.getElementById('wizardEditorModal').classList.contains('modal-visible');
  window.__listOpen = () => document.getElementById('wizardModal').classList.contains('modal-visible');
`;

const CATEGORY_CASES = [
  ['ja', ['名詞', '助詞', '動詞', 'その他']],
  ['en', ['Noun', 'Verb', 'Other', 'Articles']],
  ['fr', ['Nom', 'Verbe', 'Autre', 'Articles']],
];

// A stored wizard with two steps and rules on both.
function stored(id) {
  return {
    name: 'Mine', description: 'd', icon: '🧪',
    steps: [
      { id: 'a', title: 'A', description: '', input_type: 'radio', required: true,
        options: [{ value: 'x', label: 'X', description: 'kept' }, { value: 'y', label: 'Y' }] },
      { id: 'b', title: '', description: '', input_type: 'radio', required: false, options: [{ value: 'p', label: '' }] },
    ],
    block_rules: [
      { conditions: { a: 'x', b: 'p' }, blocks: [{ block_type: 'moskel_particle_wo', default_value: null, value_from_step: null }] },
      { conditions: { a: 'y' }, blocks: [{ block_type: 'moskel_noun', default_value: 'n', value_from_step: null }] },
    ],
    fallback_blocks: [],
    id, isCustom: true,
  };
}

describe('wizard editor', { skip: skipReason() }, () => {
  let host;
  let browser;
  const pages = new Map();

  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    assert.ok(await hostHasCommand(host, 'get_wizard_templates', {}), 'the host has no wizard commands');
  });
  after(async () => {
    await closeAll(...pages.values(), browser, host);
  });

  // A shared page per language with a store holding `wizards` behind the sample, the editor closed
  // and the wizard list open.
  async function open(locale, wizards = []) {
    if (!pages.has(locale)) {
      pages.set(locale, await openPage(browser, host, { storage: { 'moskel-lang': locale },
        initScript: WORKSPACE_HELPERS + PAGE_HELPERS }));
      await pages.get(locale).page.evaluate(() => window.__trackPreview());
    }
    const { page } = pages.get(locale);
    await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
    await page.evaluate(async ({ key, list }) => {
      const editor = wizardEditor.instance;
      editor.openedState = null;
      document.getElementById('wizardEditorModal').classList.remove('modal-visible');
      wizardManager.hideModal();
      window.__alerts.length = 0;
      localStorage.setItem(key, JSON.stringify(list));
      await wizardManager.loadWizardTemplates();
      wizardManager.showModal();
    }, { key: STORE_KEY, list: wizards });
    return page;
  }

  async function createNew(page) {
    await page.click('#wizardCardList .wizard-card-create');
    assert.equal(await page.evaluate(() => window.__editorOpen() && !window.__listOpen()), true);
  }

  async function editCard(page, name) {
    await page.locator('#wizardCardList .wizard-card', { hasText: name }).locator('.wizard-card-edit').click();
    assert.equal(await page.evaluate(() => window.__editorOpen()), true);
  }

  const step = (page, n) => page.locator('#wizardEditorSteps .wizard-editor-step').nth(n);
  const rule = (page, n) => page.locator('#wizardEditorBlockRules .wizard-editor-rule').nth(n);

  async function addStep(page, title, options) {
    await page.click('#btnAddWizardStep');
    const box = step(page, (await page.locator('#wizardEditorSteps .wizard-editor-step').count()) - 1);
    await box.locator('.wizard-editor-step-title').fill(title);
    for (let i = 0; i < options.length; i += 1) {
      if (i > 0) await box.locator('.wizard-editor-options-header button').click();
      const row = box.locator('.wizard-editor-option').nth(i);
      await row.locator('.wizard-editor-option-value').fill(options[i][0]);
      await row.locator('.wizard-editor-option-label').fill(options[i][1]);
    }
  }

  // Sets the last block row of `scope` to a category, a type and a text (each when given).
  async function setBlock(scope, category, type, text) {
    const row = scope.locator('.wizard-editor-block').last();
    if (category) await row.locator('.wizard-editor-block-category').selectOption(category);
    if (type) await row.locator('.wizard-editor-block-type').selectOption(type);
    if (text !== undefined) await row.locator('.wizard-editor-block-default').fill(text);
  }

  const savedWizards = (page) => page.evaluate(() => window.__stored().filter((w) => w.id !== 'sample_email_wizard'));

  it('lets a newcomer make a wizard of two steps, save it, run it and apply it', async () => {
    const page = await open('en');
    await page.evaluate((chains) => window.__load(chains), []);
    await waitForPipeline(page);
    await createNew(page);
    await page.fill('#wizardEditorName', 'Letters');
    await page.click('#wizardEditorIconPicker .wizard-icon-option[data-icon="🚀"]');
    await addStep(page, 'Kind', [['mail', 'Mail'], ['memo', 'Memo']]);
    await addStep(page, 'Tone', [['warm', 'Warm']]);
    await page.click('#btnAddBlockRule');
    await rule(page, 0).locator('.wizard-editor-condition select').nth(0).selectOption('mail');
    await rule(page, 0).locator('.wizard-editor-condition select').nth(1).selectOption('warm');
    await setBlock(rule(page, 0), 'verb', 'moskel_verb_create');
    await rule(page, 0).locator('.wizard-editor-add-block').click();
    await setBlock(rule(page, 0), undefined, undefined, 'warm mail');
    await page.click('#btnAddFallbackBlock');
    await setBlock(page.locator('#wizardEditorFallbackBlocks'), undefined, undefined, 'note');
    await page.click('#btnWizardEditorSave');

    assert.equal(await page.evaluate(() => !window.__editorOpen() && window.__listOpen()), true);
    const [saved] = await savedWizards(page);
    assert.match(saved.id, /^custom_\d+$/);
    assert.equal(saved.icon, '🚀');
    await page.locator('#wizardCardList .wizard-card', { hasText: 'Letters' }).click();
    for (const answer of ['Mail', 'Warm']) {
      await page.locator('#wizardStepOptions .wizard-option', { hasText: answer }).click();
      await page.click('#btnWizardNext');
    }
    await page.click('#btnWizardApply');
    await page.waitForFunction(() => getWorkspaceCode() === '_V:create _N:warm mail');

    // Other answers match no rule and give the fallback chain.
    await page.click('#btnWizard');
    await page.locator('#wizardCardList .wizard-card', { hasText: 'Letters' }).click();
    for (const answer of ['Memo', 'Warm']) {
      await page.locator('#wizardStepOptions .wizard-option', { hasText: answer }).click();
      await page.click('#btnWizardNext');
    }
    await page.click('#btnWizardApply');
    await page.waitForFunction(() => getWorkspaceCode() === '_N:note');
  });

  it('saves a record of the fixed shape, and refuses a wizard without name or steps', async () => {
    const page = await open('en');
    await createNew(page);
    // [what is wrong, notice, focused element]
    for (const [name, notice, focused] of [
      ['   ', 'Please enter a wizard name', 'wizardEditorName'],
      [' Named ', 'At least one step is required', null],
    ]) {
      await page.fill('#wizardEditorName', name);
      await page.click('#btnWizardEditorSave');
      assert.deepEqual(await page.evaluate(() => window.__alerts.splice(0)), [notice]);
      assert.equal(await page.evaluate(() => window.__editorOpen()), true, name);
      if (focused) assert.equal(await page.evaluate(() => document.activeElement.id), focused);
    }
    assert.deepEqual(await savedWizards(page), []);

    await page.fill('#wizardEditorDescription', '   ');
    // Empty options are dropped, label-only ones kept; the only option of the second step is empty.
    await addStep(page, ' T ', [['v', 'V'], ['', 'label only'], ['', '']]);
    await addStep(page, '', []);
    await page.click('#btnAddBlockRule');
    await rule(page, 0).locator('.wizard-editor-condition select').first().selectOption('v');
    await page.click('#btnAddFallbackBlock');
    await setBlock(page.locator('#wizardEditorFallbackBlocks'), 'verb', 'moskel_verb_custom', 'weigh');
    await page.click('#btnWizardEditorSave');

    const [saved] = await savedWizards(page);
    assert.deepEqual(Object.keys(saved), ['name', 'description', 'icon', 'steps', 'block_rules', 'fallback_blocks', 'id', 'isCustom']);
    const [first, second] = saved.steps;
    assert.match(first.id, /^step_\d+/);
    assert.notEqual(first.id, second.id);
    assert.deepEqual({ ...saved, id: null, steps: saved.steps.map((s) => ({ ...s, id: null })) }, {
      name: 'Named', description: '', icon: '🧙',
      steps: [
        { id: null, title: ' T ', description: '', input_type: 'radio', required: true,
          options: [{ value: 'v', label: 'V' }, { value: '', label: 'label only' }] },
        { id: null, title: '', description: '', input_type: 'radio', required: true, options: [] },
      ],
      block_rules: [{ conditions: { [first.id]: 'v' }, blocks: [{ block_type: 'moskel_noun', default_value: null, value_from_step: null }] }],
      fallback_blocks: [{ block_type: 'moskel_verb_custom', default_value: 'weigh', value_from_step: null }],
      id: null, isCustom: true,
    });
  });

  it('keeps an edited wizard\'s id and its steps\' own members', async () => {
    const page = await open('en', [stored('custom_7')]);
    await editCard(page, 'Mine');
    assert.equal(await page.evaluate(() => document.querySelectorAll('.wizard-icon-option.selected').length), 0);
    await page.fill('#wizardEditorName', 'Mine too');
    await page.click('#btnWizardEditorSave');
    const [saved] = await savedWizards(page);
    const expected = stored('custom_7');
    assert.deepEqual(saved, { ...expected, name: 'Mine too' });
  });

  it('stores an edit of the sample as a wizard of its own and keeps the sample', async () => {
    const page = await open('en');
    await editCard(page, 'Email Assistant (Sample)');
    await page.fill('#wizardEditorName', 'My mail');
    await page.click('#wizardEditorIconPicker .wizard-icon-option[data-icon="⭐"]');
    await page.click('#btnWizardEditorSave');
    const list = await page.evaluate(() => window.__stored());
    assert.deepEqual(list.map((w) => [w.id.replace(/\d+$/, 'N'), w.name, w.icon, Boolean(w.isSample)]), [
      [SAMPLE_ID, 'Email Assistant (Sample)', '📧', true],
      ['custom_N', 'My mail', '⭐', false],
    ]);
    assert.deepEqual(list[1].block_rules.map((r) => r.conditions), list[0].block_rules.map((r) => r.conditions));
    const cards = await page.locator('#wizardCardList .wizard-card .wizard-card-name').allTextContents();
    assert.ok(cards.some((name) => name.startsWith('My mail')) && cards.some((name) => name.startsWith('Email Assistant')));
  });

  it('stays open with everything kept when the store refuses the wizard', async () => {
    const page = await open('en');
    await createNew(page);
    await page.fill('#wizardEditorName', 'Refused');
    await addStep(page, 'S', [['v', 'V']]);
    // The store refuses writes, as it does over an unreadable text it could not keep aside.
    await page.evaluate(() => { pageStore.open('moskel-vav-custom-wizards').locked = true; });
    try {
      await page.click('#btnWizardEditorSave');
    } finally {
      await page.evaluate(() => { pageStore.open('moskel-vav-custom-wizards').locked = false; });
    }
    assert.equal(await page.evaluate(() => window.__editorOpen()), true);
    assert.equal(await page.inputValue('#wizardEditorName'), 'Refused');
    assert.equal(await step(page, 0).locator('.wizard-editor-option-value').inputValue(), 'v');
    assert.deepEqual(await savedWizards(page), []);
  });

  for (const [locale, labels] of CATEGORY_CASES) {
    it(`offers the block categories of ${locale}`, async () => {
      const page = await open(locale);
      await createNew(page);
      await page.click('#btnAddFallbackBlock');
      const row = page.locator('#wizardEditorFallbackBlocks .wizard-editor-block');
      assert.deepEqual(await row.locator('.wizard-editor-block-category option').allTextContents(), labels);
      // Noun: no type choice, a default text.
      assert.deepEqual([await row.locator('.wizard-editor-block-type').isVisible(), await row.locator('.wizard-editor-block-default').isVisible()],
        [false, true]);
      await row.locator('.wizard-editor-block-default').fill('x');
      await row.locator('.wizard-editor-block-category').selectOption('verb');
      assert.deepEqual([await row.locator('.wizard-editor-block-type').inputValue(), await row.locator('.wizard-editor-block-default').isVisible()],
        ['moskel_verb_analyze', false]);
      assert.deepEqual(await page.evaluate(() => wizardEditor.instance.fallbackBlocks), [{ block_type: 'moskel_verb_analyze', default_value: null }]);
      await row.locator('.wizard-editor-block-type').selectOption('moskel_verb_custom');
      assert.equal(await row.locator('.wizard-editor-block-default').isVisible(), true);
      assert.equal(await row.locator('.wizard-editor-block-default').inputValue(), '');
    });
  }

  it('shows a particle block in English as the first category and keeps its type', async () => {
    const page = await open('en', [stored('custom_8')]);
    await editCard(page, 'Mine');
    const row = rule(page, 0).locator('.wizard-editor-block');
    assert.deepEqual([await row.locator('.wizard-editor-block-category').inputValue(),
      await row.locator('.wizard-editor-block-type').isVisible(), await row.locator('.wizard-editor-block-default').isVisible()],
    ['noun', false, false]);
    // A step without a title is named by its number in the condition rows.
    assert.deepEqual(await rule(page, 0).locator('.wizard-editor-condition-step').allTextContents(), ['A', 'Step 2']);
    await page.click('#btnWizardEditorSave');
    assert.equal((await savedWizards(page))[0].block_rules[0].blocks[0].block_type, 'moskel_particle_wo');
  });

  it('carries conditions through an option rename, and marks a rule that a removal leaves matching every answer', async () => {
    const wizard = { ...stored('custom_9'), fallback_blocks: [{ block_type: 'moskel_noun', default_value: 'fallback', value_from_step: null }] };
    const page = await open('en', [wizard]);
    await page.evaluate((chains) => window.__load(chains), []);
    await editCard(page, 'Mine');
    const conditions = () => page.evaluate(() => wizardEditor.instance.blockRules.map((r) => ({ ...r.conditions })));
    const marked = () => page.locator('#wizardEditorBlockRules .wizard-editor-rule-matches-all').evaluateAll(
      (notes) => notes.map((note) => !note.hidden && note.offsetParent !== null && note.textContent));

    // Typed key by key, through the empty value and through the other option's value.
    const value = step(page, 0).locator('.wizard-editor-option-value').nth(1);
    await value.fill('');
    await value.pressSequentially('xz');
    await value.blur();
    assert.deepEqual(await conditions(), [{ a: 'x', b: 'p' }, { a: 'xz' }]);
    assert.deepEqual(await marked(), [false, false]);
    assert.deepEqual(await rule(page, 1).locator('.wizard-editor-condition select').first().inputValue(), 'xz');
    await page.click('#btnWizardEditorSave');
    assert.deepEqual((await savedWizards(page))[0].block_rules.map((r) => r.conditions), [{ a: 'x', b: 'p' }, { a: 'xz' }]);

    // The runner: the renamed answer picks the second rule's chain; the other answer, with the
    // second step left out, matches no rule and gets the default chain.
    for (const [answer, code] of [['Y', '_N:n'], ['X', '_N:fallback']]) {
      if (!(await page.evaluate(() => window.__listOpen()))) await page.click('#btnWizard');
      await page.locator('#wizardCardList .wizard-card', { hasText: 'Mine' }).click();
      await page.locator('#wizardStepOptions .wizard-option', { hasText: answer }).click();
      await page.click('#btnWizardNext');
      await page.click('#btnWizardNext');
      await page.click('#btnWizardApply');
      await page.waitForFunction((expected) => getWorkspaceCode() === expected, code);
    }

    // Removals drop the conditions that can no longer hold; a rule left with none says so.
    await page.click('#btnWizard');
    await editCard(page, 'Mine');
    // [action, conditions after it, marked rules, condition rows of the first rule]
    const cases = [
      [() => step(page, 0).locator('.wizard-editor-option .btn-delete').nth(1).click(), [{ a: 'x', b: 'p' }, {}],
        [false, 'No conditions: this rule matches every answer.'], ['A', 'Step 2']],
      [() => step(page, 1).locator('.wizard-editor-step-header .btn-delete').click(), [{ a: 'x' }, {}],
        [false, 'No conditions: this rule matches every answer.'], ['A']],
      [() => rule(page, 1).locator('.wizard-editor-condition select').first().selectOption('x'), [{ a: 'x' }, { a: 'x' }],
        [false, false], ['A']],
    ];
    for (const [action, expected, marks, rows] of cases) {
      await action();
      assert.deepEqual(await conditions(), expected);
      assert.deepEqual(await marked(), marks);
      assert.deepEqual(await rule(page, 0).locator('.wizard-editor-condition-step').allTextContents(), rows);
    }
  });

  it('gives steps added in the same millisecond different ids', async () => {
    const page = await open('en');
    await createNew(page);
    const ids = await page.evaluate(() => {
      const now = Date.now;
      Date.now = () => 1700000000000;
      try {
        for (let i = 0; i < 3; i += 1) wizardEditor.instance.addStep();
      } finally {
        Date.now = now;
      }
      return wizardEditor.instance.steps.map((s) => s.id);
    });
    assert.equal(new Set(ids).size, 3);
    assert.ok(ids.every((id) => id.startsWith('step_1700000000000')));
  });

  // [way of closing, how]
  const CLOSERS = [
    ['the close button', (page) => page.click('#btnCloseWizardEditor')],
    ['Cancel', (page) => page.click('#btnWizardEditorCancel')],
    ['Escape', (page) => page.keyboard.press('Escape')],
    ['a click on the overlay', (page) => page.mouse.click(5, 5)],
  ];

  for (const [way, close] of CLOSERS) {
    it(`asks before ${way} drops unsaved edits`, async () => {
      const page = await open('en');
      const questions = async () => (await host.get('/__test/dialogs')).requests.filter((r) => r.kind !== 'alert');
      // Untouched: closes at once and shows the list.
      await createNew(page);
      await close(page);
      await page.waitForFunction(() => !window.__editorOpen() && window.__listOpen());
      assert.deepEqual(await questions(), []);

      await createNew(page);
      await page.fill('#wizardEditorName', 'half done');
      for (const [answer, open] of [[false, true], [true, false]]) {
        await host.post('/__test/dialogs', { answers: [answer] });
        const asked = (await questions()).length;
        await close(page);
        // The question is pending from the moment of the close until the host answers it.
        await page.waitForFunction(() => wizardEditor.instance.closing === null);
        assert.equal((await questions()).length, asked + 1);
        assert.equal(await page.evaluate(() => window.__editorOpen()), open, `answer ${answer}`);
        assert.equal(await page.evaluate(() => window.__listOpen()), !open);
      }
      assert.deepEqual(await savedWizards(page), []);
    });
  }

  it('stays open when a press inside the dialog is released over the overlay', async () => {
    const page = await open('en');
    await createNew(page);
    const box = await page.locator('#wizardEditorName').boundingBox();
    await page.mouse.move(box.x + 5, box.y + 5);
    await page.mouse.down();
    await page.mouse.move(5, 5);
    await page.mouse.up();
    assert.equal(await page.evaluate(() => window.__editorOpen()), true);
  });
});
