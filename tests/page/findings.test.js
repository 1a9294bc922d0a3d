// The findings panel with the real grammar check: its states and counts, the marks on the blocks a
// finding points at, the one-click insertions and their undo, and the notice timer.
'use strict';

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHostAndBrowser, closeAll, openPage, settle } = require('./harness');
const { missingSentenceCommands, WORKSPACE_HELPERS, waitForPipeline } = require('./panels-support');

// [locale, chains, class attribute, summary line, items as [class, message part, button or suggestion]]
const STATE_CASES = [
  ['ja', [[300, 300, ['moskel_noun', 'ユーザー'], ['moskel_particle_ga'], ['moskel_noun', '文書'], ['moskel_particle_wo'],
    ['moskel_verb_analyze']]], 'validation-result validation-success', '✓ 文法チェック OK', []],
  ['en', [[300, 300, ['moskel_verb_analyze'], ['moskel_noun', 'report']]], 'validation-result validation-success',
    '✓ Grammar check passed', []],
  ['en', [[300, 300, ['moskel_verb_analyze'], ['moskel_article_the'], ['moskel_punct_period'], ['moskel_article_the']]],
    'validation-result validation-error', '✗ 2 errors, 1 warning', [
      ['validation-item validation-error', "Article 'the' should be followed by a noun", { button: 'Add noun' }],
      ['validation-item validation-warning', 'Period should be at the end of the sentence',
        { suggestion: ' → Move the period to the end' }],
      ['validation-item validation-error', "Article 'the' at end of sentence needs a noun", { button: 'Add noun' }],
    ]],
  ['en', [[300, 300, ['moskel_verb_analyze'], ['moskel_article_the']]], 'validation-result validation-error', '✗ 1 error', [
    ['validation-item validation-error', "Article 'the' at end of sentence needs a noun", { button: 'Add noun' }],
  ]],
  ['en', [[300, 300, ['moskel_noun', 'report']]], 'validation-result validation-warning', '⚠ 1 warning', [
    ['validation-item validation-warning', 'Sentence has no verb (action)', { button: 'Add verb' }],
  ]],
  ['fr', [[300, 300, ['moskel_verb_analyze'], ['moskel_article_the'], ['moskel_punct_period'], ['moskel_article_the']]],
    'validation-result validation-error', '✗ 2 erreurs, 1 avertissement', [
      ['validation-item validation-error', "L'article 'le' doit être suivi d'un nom", { button: 'Ajouter un nom' }],
      ['validation-item validation-warning', 'Le point doit être à la fin de la phrase',
        { suggestion: ' → Déplacez le point à la fin' }],
      ['validation-item validation-error', "L'article 'le' en fin de phrase nécessite un nom", { button: 'Ajouter un nom' }],
    ]],
  ['ja', [[300, 300, ['moskel_noun', '文書'], ['moskel_verb_analyze']]], 'validation-result validation-warning', '⚠ 2 警告', [
    ['validation-item validation-warning', '主語がありません（「が」がありません）', { button: '「が」を追加' }],
    ['validation-item validation-warning', '目的語がありません（「を」がありません）', { button: '「を」を追加' }],
  ]],
  ['ja', [[300, 300, ['moskel_particle_ga'], ['moskel_verb_analyze']]], 'validation-result validation-error', '✗ 1 エラー, 1 警告', [
    ['validation-item validation-error', '助詞「が」の前に名詞がありません', { button: '名詞を追加' }],
    ['validation-item validation-warning', '目的語がありません（「を」がありません）', { button: '「を」を追加' }],
  ]],
  ['ja', [[300, 300, ['moskel_particle_wo'], ['moskel_punct_touten'], ['moskel_verb_analyze']]],
    'validation-result validation-error', '✗ 2 エラー, 1 警告', [
      ['validation-item validation-error', '助詞「を」の前に名詞がありません', { button: '名詞を追加' }],
      ['validation-item validation-error', '「を」の後に読点「、」は使用できません',
        { suggestion: ' → 読点を削除するか、別の助詞を使用してください' }],
      ['validation-item validation-warning', '主語がありません（「が」がありません）', { button: '「が」を追加' }],
    ]],
];

// [name, locale, chains, expected position map as chain/block indexes, expected marks as
//  [chain, block, classes, icon, icon text]]
const MARK_CASES = [
  ['a noun of two words and an empty particle across two chains', 'en',
    [[300, 300, ['moskel_noun', 'big data']], [300, 500, ['moskel_particle_ga'], ['moskel_article_the']]],
    [[0, 0], [0, 0], [1, 1]],
    [[0, 0, ['validation-block-warning'], 'warning', 'Sentence has no verb (action)'],
      [1, 1, ['validation-block-error'], 'error', "Article 'the' at end of sentence needs a noun"]]],
  ['an error and a warning on one block keep the later message', 'en', [[300, 300, ['moskel_article_the']]],
    [[0, 0]],
    [[0, 0, ['validation-block-error', 'validation-block-warning'], 'error',
      "Article 'the' at end of sentence needs a noun"]]],
  ['an empty free-text block takes no position', 'ja',
    [[300, 300, ['moskel_other', ''], ['moskel_particle_wo']], [300, 500, ['moskel_verb_analyze']]],
    [[0, 1], [1, 0]],
    [[0, 1, ['validation-block-error'], 'error', '助詞「を」の前に名詞がありません'],
      [1, 0, ['validation-block-warning'], 'warning', '主語がありません（「が」がありません）']]],
  // The blocks below a marked block in its chain stay unmarked, the glow included.
  ['a mark in the middle of a chain', 'en',
    [[300, 300, ['moskel_verb_analyze'], ['moskel_article_the'], ['moskel_punct_period'], ['moskel_noun', 'x']]],
    [[0, 0], [0, 1], [0, 2], [0, 3]],
    [[0, 1, ['validation-block-error'], 'error', "Article 'the' should be followed by a noun"],
      [0, 2, ['validation-block-warning'], 'warning', 'Period should be at the end of the sentence']]],
  // The backend trims and splits at Unicode White_Space: U+FEFF is a word of its own, U+0085 none.
  ['white space as the backend counts it', 'en',
    [[300, 300, ['moskel_other', '\uFEFF'], ['moskel_verb_analyze'], ['moskel_article_the'], ['moskel_other', '\u0085']]],
    [[0, 0], [0, 1], [0, 2]],
    [[0, 2, ['validation-block-error'], 'error', "Article 'the' at end of sentence needs a noun"]]],
];

// [name, locale, chains, fix button, DSL text after the fix, chains after the fix (null: not checked)]
const FIX_CASES = [
  ['insert before the head of a chain', 'ja',
    [[300, 300, ['moskel_noun', '文書'], ['moskel_particle_wo'], ['moskel_verb_analyze']]], '「が」を追加',
    'が _N:文書 を _V:分析して',
    [[300, 300, ['moskel_particle_ga'], ['moskel_noun', '文書'], ['moskel_particle_wo'], ['moskel_verb_analyze']]]],
  ['insert before a block inside a chain', 'ja',
    [[300, 300, ['moskel_noun', 'ユーザー'], ['moskel_particle_ga'], ['moskel_verb_analyze'], ['moskel_punct_kuten']]],
    '「を」を追加', '_N:ユーザー が を _V:分析して 。', null],
  ['insert after a block inside a chain', 'en',
    [[300, 300, ['moskel_verb_analyze'], ['moskel_article_the'], ['moskel_punct_period']]], 'Add noun',
    '_V:analyze the _N:User .', null],
  ['insert after the last block of a chain', 'en', [[300, 300, ['moskel_verb_analyze'], ['moskel_article_the']]],
    'Add noun', '_V:analyze the _N:User', null],
  ['insert after the last block of a chain', 'fr', [[300, 300, ['moskel_verb_analyze'], ['moskel_article_the']]],
    'Ajouter un nom', '_V:analyser le _N:User', null],
];

describe('findings panel', { skip: skipReason() }, () => {
  let host;
  let browser;
  let missing;
  // One page per language, emptied before each test; `fresh` is a page of a test's own.
  const pages = new Map();
  let fresh = null;

  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    missing = await missingSentenceCommands(host);
  });
  after(async () => {
    await closeAll(...pages.values(), browser, host);
  });
  afterEach(async () => {
    await fresh?.close();
    fresh = null;
  });

  async function open(locale) {
    let view = pages.get(locale);
    if (!view) {
      view = await openPage(browser, host, { storage: { 'moskel-lang': locale }, initScript: WORKSPACE_HELPERS });
      await view.page.evaluate(() => window.__trackPreview());
      pages.set(locale, view);
    }
    await showSentence(view.page, []);
    return view.page;
  }

  async function openFresh() {
    fresh = await openPage(browser, host, { storage: { 'moskel-lang': 'en' } });
    return fresh.page;
  }

  // Loads the chains and waits until the preview pipeline has shown what they say.
  async function showSentence(page, chains) {
    await page.evaluate((c) => window.__load(c), chains);
    await waitForPipeline(page);
  }


  function readPanel(page) {
    return page.evaluate(() => {
      const area = document.getElementById('validationResult');
      const summary = area.querySelector('.validation-summary');
      return {
        className: area.getAttribute('class'),
        summary: summary ? summary.textContent : area.textContent,
        items: [...area.querySelectorAll('li')].map((li) => {
          const button = li.querySelector('.validation-fix-btn');
          const suggestion = li.querySelector('.validation-suggestion');
          return [li.getAttribute('class'), li.querySelector('.validation-message').textContent,
            button ? { button: button.textContent } : suggestion ? { suggestion: suggestion.textContent } : {},
            li.children.length];
        }),
      };
    });
  }

  for (const [locale, chains, className, summary, items] of STATE_CASES) {
    it(`shows "${summary}" in ${locale}`, async (t) => {
      if (missing) return t.skip(missing);
      const page = await open(locale);
      await showSentence(page, chains);
      const panel = await readPanel(page);
      assert.equal(panel.className, className);
      assert.equal(panel.summary, summary);
      // Each finding holds its message and either a fix button or the suggestion, never both.
      assert.deepEqual(panel.items, items.map((item) => [...item, 2]));
    });
  }

  it('returns to the neutral state when the last block goes', async (t) => {
    if (missing) return t.skip(missing);
    const page = await open('en');
    await showSentence(page, [[300, 300, ['moskel_article_the']]]);
    await page.evaluate(() => workspace.getTopBlocks(false)[0].dispose(false));
    await page.waitForFunction(() => document.getElementById('validationResult').childNodes.length === 0);
    assert.equal(await page.evaluate(() => document.getElementById('validationResult').getAttribute('class')),
      'validation-result');
  });

  // The list on show stays when an edit leaves the result as it was: rebuilt, a long list is laid
  // out and painted anew on every change.
  it('keeps the findings on show while the result stays the same', async (t) => {
    if (missing) return t.skip(missing);
    const page = await open('ja');
    await showSentence(page, [[300, 300, ['moskel_noun', '文書'], ['moskel_verb_analyze']]]);
    const tagItems = () => page.evaluate(() => {
      for (const item of document.querySelectorAll('#validationResult li')) item.__tagged = true;
    });
    const items = () => page.evaluate(() => [...document.querySelectorAll('#validationResult li')]
      .map((item) => [item.__tagged === true, item.querySelector('.validation-message').textContent]));
    const rename = async (text) => {
      await page.evaluate((name) => workspace.getTopBlocks(true)[0].setFieldValue(name, 'TEXT'), text);
      await waitForPipeline(page);
    };
    const messages = ['主語がありません（「が」がありません）', '目的語がありません（「を」がありません）'];

    await tagItems();
    await rename('報告');
    assert.deepEqual(await items(), messages.map((message) => [true, message]), 'the same result: kept');

    // A notice wrote the area in between: the same result is shown again in full.
    await page.evaluate(() => validationUI.showWarning('notice'));
    await rename('文書');
    assert.deepEqual(await items(), messages.map((message) => [false, message]), 'after a notice: written again');
    assert.equal(await page.evaluate(() => document.querySelector('#validationResult .validation-summary').textContent),
      '⚠ 2 警告');

    // Another result replaces the list.
    await tagItems();
    await page.evaluate(() => {
      const noun = workspace.getTopBlocks(true)[0];
      const particle = workspace.newBlock('moskel_particle_wo');
      particle.initSvg();
      particle.render();
      particle.previousConnection.connect(noun.nextConnection);
    });
    await waitForPipeline(page);
    assert.deepEqual(await items(), [[false, messages[0]]], 'a new result: written anew');
  });

  for (const [name, locale, chains, positions, marks] of MARK_CASES) {
    it(`marks blocks: ${name}`, async (t) => {
      if (missing) return t.skip(missing);
      const page = await open(locale);
      await showSentence(page, chains);
      const seen = await page.evaluate(() => {
        const chainsNow = workspace.getTopBlocks(true).map((top) => {
          const list = [];
          for (let block = top; block; block = block.getNextBlock()) list.push(block);
          return list;
        });
        const where = (id) => {
          for (let c = 0; c < chainsNow.length; c += 1) {
            const b = chainsNow[c].findIndex((block) => block.id === id);
            if (b >= 0) return [c, b];
          }
          return null;
        };
        const map = validationUI.buildBlockPositions();
        const marked = [];
        const glows = [];
        chainsNow.forEach((list, c) => list.forEach((block, b) => {
          const classes = ['validation-block-error', 'validation-block-warning']
            .filter((name) => block.getSvgRoot().classList.contains(name));
          const icons = block.getIcons().filter((icon) => icon instanceof Blockly.icons.WarningIcon);
          const icon = icons[0];
          const kind = icon ? (icon.getType().equals(Blockly.icons.IconType.WARNING) ? 'warning' : 'error') : null;
          if (classes.length || icon) marked.push([c, b, classes, kind, icon ? icon.getText() : null, icons.length]);
          // A glow on the block's own outline or on any group around it shows on screen.
          for (let node = block.pathObject.svgPath; node && node !== workspace.getCanvas(); node = node.parentNode) {
            if (getComputedStyle(node).filter !== 'none') {
              glows.push([c, b]);
              break;
            }
          }
        }));
        // Both icons look different on screen.
        const shapes = [...document.querySelectorAll('#blocklyDiv .blocklyIconGroup')]
          .filter((group) => group.classList.contains('blocklyWarningIcon') || group.classList.contains('validation-error-icon'))
          .map((group) => [group.firstElementChild.tagName, getComputedStyle(group.firstElementChild).fill]);
        return { positions: Object.keys(map).sort((a, b) => a - b).map((k) => where(map[k])), marked, glows,
          shapes: [...new Set(shapes.map((shape) => shape.join(' ')))].length };
      });
      assert.deepEqual(seen.positions, positions);
      assert.deepEqual(seen.marked, marks.map((mark) => [...mark, 1]));
      assert.deepEqual(seen.glows, marks.map(([c, b]) => [c, b]), 'only the marked blocks glow');
      assert.equal(seen.shapes, new Set(marks.map((mark) => mark[3])).size, 'one look per icon kind');

      // Clearing takes the marks off every block.
      const left = await page.evaluate(() => {
        validationUI.clear();
        return workspace.getAllBlocks(false).filter((block) => block.getIcons().length ||
          block.getSvgRoot().classList.contains('validation-block-error') ||
          block.getSvgRoot().classList.contains('validation-block-warning')).length;
      });
      assert.equal(left, 0);
    });
  }

  // The editor holds a block's warning text back while a drag is under way and sets it 100 ms later,
  // when the drag may have ended: a mark given during a drag must not land after the drop's own
  // result. The editor's timers for warning texts are held until the drop's result is shown, as on
  // a machine where the check answers faster than those timers fire.
  it('leaves exactly the marks of the findings after a drag from the toolbox', async (t) => {
    if (missing) return t.skip(missing);
    const page = await open('ja');
    await showSentence(page, [[300, 250, ['moskel_noun', 'ユーザー'], ['moskel_particle_ga'], ['moskel_noun', '文書'],
      ['moskel_particle_wo']]]);
    await page.locator('.blocklyToolboxCategory', { hasText: '動詞' }).first().click();
    await page.waitForFunction(() => workspace.getFlyout().isVisible() &&
      workspace.getFlyout().getWorkspace().getTopBlocks().some((block) => block.type === 'moskel_verb_summarize'));
    const [from, over, to] = await page.evaluate(() => {
      const verb = workspace.getFlyout().getWorkspace().getTopBlocks(true)
        .find((block) => block.type === 'moskel_verb_summarize').getSvgRoot().getBoundingClientRect();
      const head = workspace.getAllBlocks(false).find((block) => block.type === 'moskel_noun')
        .getSvgRoot().getBoundingClientRect();
      const last = workspace.getAllBlocks(false).find((block) => block.type === 'moskel_particle_wo')
        .getSvgRoot().getBoundingClientRect();
      return [{ x: verb.left + 10, y: verb.top + verb.height / 2 }, { x: head.left + 200, y: head.top - 80 },
        { x: last.left + 200, y: last.bottom + 120 }];
    });
    await page.evaluate(() => {
      const start = window.setTimeout;
      const proto = Blockly.BlockSvg.prototype;
      const setWarningText = proto.setWarningText;
      const held = [];
      let inside = 0;
      proto.setWarningText = function counted(...args) {
        inside += 1;
        try {
          return setWarningText.apply(this, args);
        } finally {
          inside -= 1;
        }
      };
      window.setTimeout = (run, ms, ...args) => {
        if (inside === 0) return start(run, ms, ...args);
        held.push(() => run(...args));
        return 0;
      };
      window.__releaseTimers = () => {
        window.setTimeout = start;
        proto.setWarningText = setWarningText;
        for (const run of held.splice(0)) run();
      };
    });
    await page.mouse.move(from.x, from.y);
    await page.mouse.down();
    await page.mouse.move(over.x, over.y, { steps: 5 });
    // Held above the chain, the verb reads first: the check runs while the drag is still under way.
    await page.waitForFunction(() => workspace.isDragging() &&
      workspace.getAllBlocks(false).some((block) => block.type === 'moskel_verb_summarize'));
    await waitForPipeline(page);
    assert.equal((await readPanel(page)).className, 'validation-result validation-warning');
    await page.mouse.move(to.x, to.y, { steps: 5 });
    await page.mouse.up();
    await page.waitForFunction(() => !workspace.isDragging());
    await waitForPipeline(page);
    assert.equal((await readPanel(page)).summary, '✓ 文法チェック OK');
    await page.evaluate(() => window.__releaseTimers());
    // Whatever the editor still held back has landed.
    await page.waitForFunction(() => workspace.getAllBlocks(false).every((block) => !block.warningTextDb?.size));
    const marked = await page.evaluate(() => workspace.getAllBlocks(false)
      .filter((block) => block.getIcons().length || block.getSvgRoot().classList.contains('validation-block-error') ||
        block.getSvgRoot().classList.contains('validation-block-warning'))
      .map((block) => [block.type, block.getIcons().map((icon) => icon.getText?.())]));
    assert.deepEqual(marked, []);
    assert.equal(await page.evaluate(() => workspace.getTopBlocks(false).length), 2, 'dropped unconnected');
  });

  // Each icon added or removed redraws its block: a new result touches only the blocks whose mark
  // changes.
  it('touches only the blocks whose mark changes', async () => {
    const page = await openFresh();
    await page.evaluate(() => workspace.removeChangeListener(onBlocklyChange));
    const touched = await page.evaluate(() => {
      Blockly.serialization.workspaces.load({ blocks: { languageVersion: 0, blocks: [{ type: 'moskel_noun', x: 300, y: 300,
        next: { block: { type: 'moskel_noun', next: { block: { type: 'moskel_noun', next: { block: { type: 'moskel_noun' } } } } } } }] } },
      workspace);
      const chain = [];
      for (let block = workspace.getTopBlocks(true)[0]; block; block = block.getNextBlock()) chain.push(block);
      const seen = new Set();
      chain.forEach((block, index) => {
        for (const method of ['addIcon', 'removeIcon', 'setWarningText']) {
          const real = block[method];
          block[method] = function spied(...args) {
            seen.add(index);
            return real.apply(this, args);
          };
        }
      });
      // A new text in an icon a block already shows touches that block too.
      const addMessage = Blockly.icons.WarningIcon.prototype.addMessage;
      Blockly.icons.WarningIcon.prototype.addMessage = function spied(...args) {
        const index = chain.findIndex((block) => block.getIcons().includes(this));
        if (index >= 0) seen.add(index);
        return addMessage.apply(this, args);
      };
      const finding = (position, severity, message) => ({ position, severity, message });
      const results = [
        [finding(0, 'warning', 'w'), finding(1, 'error', 'e'), finding(2, 'warning', 'x')],
        [finding(0, 'warning', 'w'), finding(1, 'error', 'e'), finding(2, 'warning', 'x')],
        [finding(0, 'warning', 'w'), finding(1, 'warning', 'e'), finding(2, 'warning', 'x'), finding(3, 'error', 'y')],
        [finding(0, 'warning', 'w2'), finding(1, 'warning', 'e'), finding(2, 'warning', 'x'), finding(3, 'error', 'y')],
      ];
      const rounds = [];
      for (const errors of results) {
        validationUI.highlightBlocks({ errors }, validationUI.buildBlockPositions());
        rounds.push([...seen].sort());
        seen.clear();
      }
      validationUI.clear();
      rounds.push([...seen].sort());
      return rounds;
    });
    assert.deepEqual(touched, [[0, 1, 2], [], [1, 3], [0], [0, 1, 2, 3]]);
  });

  for (const [name, locale, chains, label, dslAfter, chainsAfter] of FIX_CASES) {
    it(`fixes with one click and one undo takes it back: ${name} in ${locale}`, async (t) => {
      if (missing) return t.skip(missing);
      const page = await open(locale);
      await showSentence(page, chains);
      const before = await page.evaluate(() => window.__state());
      assert.deepEqual(await page.evaluate(() => window.__history()), { undo: 0, redo: 0 });

      await page.locator('.validation-fix-btn', { hasText: label }).first().click();
      await page.waitForFunction((text) => getWorkspaceCode() === text, dslAfter);
      await waitForPipeline(page);
      if (chainsAfter) assert.deepEqual(await page.evaluate(() => window.__chains()), chainsAfter);
      assert.equal(await page.evaluate(() => workspace.getTopBlocks(false).length), chains.length);

      await page.keyboard.press('Control+z');
      await settle(page, 100);
      assert.equal(await page.evaluate(() => window.__state()), before);
      const history = await page.evaluate(() => window.__history());
      assert.equal(history.undo, 0, 'the fix was more than one undo step');
      assert.ok(history.redo > 0);
    });
  }

  it('places the block at the origin when the target is gone, and one undo takes it back', async (t) => {
    if (missing) return t.skip(missing);
    const page = await open('en');
    await showSentence(page, [[300, 300, ['moskel_verb_analyze'], ['moskel_article_the']]]);
    const before = await page.evaluate(() => window.__state());
    await page.evaluate(() => validationUI.applyAutoFix({ actionType: 'insert_before', blockType: 'moskel_noun',
      targetPosition: 7, label: 'Add noun' }));
    await page.waitForFunction(() => workspace.getTopBlocks(false).length === 2);
    await waitForPipeline(page);
    const chains = await page.evaluate(() => window.__chains());
    assert.deepEqual(chains.find((chain) => chain[2][0] === 'moskel_noun'), [50, 50, ['moskel_noun', 'User']]);

    await page.keyboard.press('Control+z');
    await settle(page, 100);
    assert.equal(await page.evaluate(() => window.__state()), before);
    assert.equal((await page.evaluate(() => window.__history())).undo, 0);
  });

  it('inserts backend texts as text, never as markup', async () => {
    const page = await openFresh();
    const html = '<img src=x onerror="window.__injected=1"><b>bold</b>';
    await page.evaluate((text) => validationUI.displayResult({ isValid: false, errorCount: 1, warningCount: 1,
      errors: [
        { code: 'X', message: text, position: 0, severity: 'error', autofix: { actionType: 'insert_before',
          blockType: 'moskel_noun', targetPosition: 0, label: text } },
        { code: 'Y', message: text, position: 0, severity: 'warning', suggestion: text },
      ] }), html);
    const seen = await page.evaluate(() => {
      const area = document.getElementById('validationResult');
      return { elements: area.querySelectorAll('img, b').length, injected: window.__injected === 1,
        texts: [...area.querySelectorAll('.validation-message, .validation-fix-btn, .validation-suggestion')]
          .map((node) => node.textContent) };
    });
    assert.deepEqual(seen, { elements: 0, injected: false, texts: [html, html, html, ' → ' + html] });
  });

  // A warning notice goes after 5 s, but only itself: a later write cancels its removal.
  it('removes a warning notice after 5 s and nothing written after it', async () => {
    const page = await openFresh();
    // Only the notices write the area here: late start-up events of the editor must not run the pipeline.
    await page.evaluate(() => workspace.removeChangeListener(onBlocklyChange));
    // Fake time stands still between the steps, however slowly the machine runs them.
    await page.clock.install();
    await page.clock.pauseAt((await page.evaluate(() => Date.now())) + 1000);
    const area = () => page.evaluate(() => {
      const node = document.getElementById('validationResult');
      return [node.getAttribute('class'), node.textContent];
    });
    const passed = { isValid: true, errors: [], errorCount: 0, warningCount: 0 };

    await page.evaluate(() => validationUI.showWarning('Too many blocks'));
    assert.deepEqual(await area(), ['validation-result validation-warning', '⚠ Too many blocks']);
    await page.clock.runFor(4900);
    assert.deepEqual(await area(), ['validation-result validation-warning', '⚠ Too many blocks']);
    await page.clock.runFor(200);
    assert.deepEqual(await area(), ['validation-result', '']);

    await page.evaluate(() => validationUI.showWarning('Too many blocks'));
    await page.clock.runFor(1000);
    await page.evaluate((result) => validationUI.displayResult(result), passed);
    await page.clock.runFor(6000);
    assert.deepEqual(await area(), ['validation-result validation-success', '✓ Grammar check passed']);

    await page.evaluate(() => validationUI.showWarning('first'));
    await page.clock.runFor(3000);
    await page.evaluate(() => validationUI.showWarning('second'));
    await page.clock.runFor(3000);
    assert.deepEqual(await area(), ['validation-result validation-warning', '⚠ second']);
    await page.clock.runFor(2100);
    assert.deepEqual(await area(), ['validation-result', '']);

    await page.evaluate(() => validationUI.showError('Something failed'));
    await page.clock.runFor(6000);
    assert.deepEqual(await area(), ['validation-result validation-error', '✗ Something failed']);
  });
});
