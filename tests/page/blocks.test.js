// Word blocks and the workspace: the DSL text of block chains, dragging from the toolbox, the block
// counter and limit, unsaved-changes marking (loads included) and the rebuild on a change of language.
'use strict';

const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHostAndBrowser, closeAll, openPage, settle } = require('./harness');

// Records what the workspace asks of the project manager and the findings panel.
const RECORDERS = `
  window.__dirty = 0;
  window.__warnings = [];
  window.projectManager = { markDirty: () => { window.__dirty += 1; }, hasUnsavedChanges: () => false };
  window.validationUI = { showWarning: (text) => window.__warnings.push(text), clear() {},
    displayResult() {}, buildBlockPositions: () => new Map(), highlightBlocks() {} };
`;

// In-page helpers, installed with the page: a chain is [x, y, [type, text?], ...].
const HELPERS = `
  window.__chainsState = (chains) => ({ blocks: { languageVersion: 0, blocks: chains.map(([x, y, ...blocks]) => {
    let next;
    for (const [type, text] of blocks.slice().reverse()) {
      const state = { type };
      if (text !== undefined) state.fields = { TEXT: text };
      if (next) state.next = { block: next };
      next = state;
    }
    return Object.assign(next, { x, y });
  }) } });
  window.__appendUserBlocks = (count, type = 'moskel_noun') => {
    const made = [];
    // Spread out, far from the test's own chains: blocks near a connection get bumped, which is a move.
    const start = workspace.getAllBlocks(false).length;
    for (let i = start; i < start + count; i += 1) {
      const at = { x: 3000 + 250 * (i % 10), y: 100 * Math.floor(i / 10) };
      made.push(Blockly.serialization.blocks.append({ type, ...at }, workspace, { recordUndo: true }).id);
    }
    return made;
  };
`;

// Chains top to bottom; the DSL text in the given locale.
const DSL_CASES = [
  ['ja', [[0, 0, ['moskel_noun', 'User'], ['moskel_particle_ga'], ['moskel_noun', 'ドキュメント'], ['moskel_particle_wo'], ['moskel_verb_summarize']]],
    '_N:User が _N:ドキュメント を _V:要約して'],
  ['en', [[0, 0, ['moskel_noun', 'User'], ['moskel_particle_ga'], ['moskel_noun', 'ドキュメント'], ['moskel_particle_wo'], ['moskel_verb_summarize']]],
    '_N:User _N:ドキュメント _V:summarize'],
  ['fr', [[0, 0, ['moskel_verb_update'], ['moskel_article_the'], ['moskel_noun', 'fichier']]], '_V:mettre à jour le _N:fichier'],
  ['ja', [[0, 0, ['moskel_noun', 'A']], [0, 100, ['moskel_verb_custom', 'check']]], '_N:A _V:check'],
  ['en', [[0, 100, ['moskel_verb_custom', 'check']], [0, 0, ['moskel_noun', 'A']]], '_N:A _V:check'],
  ['fr', [[0, 0, ['moskel_noun', 'A']], [0, 100, ['moskel_verb_custom', 'check']]], '_N:A _V:check'],
  ['en', [], ''],
  ['ja', [[0, 0, ['moskel_noun', '']]], '_N:'],
  ['ja', [[0, 0, ['moskel_noun', 'X'], ['moskel_other', ''], ['moskel_noun', 'Y']]], '_N:X  _N:Y'],
  ['ja', [[0, 0, ['moskel_other', '']]], ''],
  // Trimmed at Unicode White_Space, as the backend trims: U+FEFF is no white space, U+0085 is.
  ['en', [[0, 0, ['moskel_other', '\uFEFF'], ['moskel_verb_analyze'], ['moskel_other', '\u0085\u2028']]], '\uFEFF _V:analyze'],
  ['en', [[0, 0, ['moskel_noun', 'red apple']]], '_N:red apple'],
  ['en', [[0, 0, ['moskel_noun', 'User'], ['moskel_particle_ga'], ['moskel_verb_analyze']]], '_N:User _V:analyze'],
  ['en', [[0, 0, ['moskel_punct_touten'], ['moskel_punct_kuten'], ['moskel_particle_wo'], ['moskel_verb_translate']]], ', . _V:translate'],
  ['ja', [[0, 0, ['moskel_punct_kuten'], ['moskel_punct_period'], ['moskel_article_please']]], '。 . please'],
  ['fr', [[0, 0, ['moskel_particle_ga'], ['moskel_particle_made'], ['moskel_article_an'], ['moskel_verb_teach']]], "jusqu'à une _V:enseigner"],
  // Top-level order: of two at one height the left comes first; 10 units lower comes after unless more
  // than about 191 units further left.
  ['ja', [[200, 0, ['moskel_noun', 'right']], [0, 0, ['moskel_noun', 'left']]], '_N:left _N:right'],
  ['ja', [[0, 0, ['moskel_noun', 'upper']], [-150, 10, ['moskel_noun', 'lower']]], '_N:upper _N:lower'],
  ['ja', [[0, 0, ['moskel_noun', 'upper']], [-200, 10, ['moskel_noun', 'lower']]], '_N:lower _N:upper'],
];

describe('word blocks and workspace', { skip: skipReason() }, () => {
  let host;
  let browser;
  let view;
  before(async () => ({ host, browser } = await startHostAndBrowser()));
  after(() => closeAll(browser, host));
  beforeEach(async () => {
    view = await openPage(browser, host, { initScript: RECORDERS + HELPERS });
  });
  afterEach(async () => {
    await view?.close();
  });

  it('writes the DSL text of the workspace chains in the current language', async () => {
    const results = await view.page.evaluate((cases) => cases.map(([locale, chains]) => {
      if (i18n.getLocale() !== locale) i18n.setLocale(locale);
      workspace.clear();
      Blockly.serialization.workspaces.load(window.__chainsState(chains), workspace);
      return getWorkspaceCode();
    }), DSL_CASES);
    assert.deepEqual(results, DSL_CASES.map((c) => c[2]));
  });

  it('leaves block comments of a loaded workspace out of the DSL text', async () => {
    const dsl = await view.page.evaluate(() => {
      const comment = (text) => ({ comment: { text, pinned: false, height: 80, width: 160 } });
      Blockly.serialization.workspaces.load({ blocks: { languageVersion: 0, blocks: [
        { type: 'moskel_verb_analyze', x: 0, y: 0, icons: comment('first'), next: { block: {
          type: 'moskel_article_the', icons: comment('second\nline'), next: { block: { type: 'moskel_noun' } } } } },
        { type: 'moskel_noun', x: 0, y: 300, fields: { TEXT: 'last' }, icons: comment('third') },
      ] } }, workspace);
      return getWorkspaceCode();
    });
    assert.equal(dsl, '_V:分析して the _N:User _N:last');
  });

  it('lets a newcomer drag an action from the toolbox in each language', async () => {
    const expected = { ja: ['動詞', '_V:分析して'], en: ['Action', '_V:analyze'], fr: ['Action', '_V:analyser'] };
    for (const [locale, [category, dsl]] of Object.entries(expected)) {
      await view.page.evaluate((code) => { if (i18n.getLocale() !== code) i18n.setLocale(code); workspace.clear(); }, locale);
      await view.page.locator('.blocklyToolboxCategory', { hasText: category }).first().click();
      await view.page.waitForFunction(() => workspace.getFlyout().isVisible() && workspace.getFlyout().getWorkspace().getTopBlocks().length > 0);
      const from = await view.page.evaluate(() => {
        const box = workspace.getFlyout().getWorkspace().getTopBlocks(true)[0].getSvgRoot().getBoundingClientRect();
        return { x: box.left + 10, y: box.top + box.height / 2 };
      });
      const to = await view.page.evaluate(() => {
        const box = document.getElementById('blocklyDiv').getBoundingClientRect();
        return { x: box.left + box.width * 0.6, y: box.top + box.height * 0.5 };
      });
      await view.page.mouse.move(from.x, from.y);
      await view.page.mouse.down();
      await view.page.mouse.move((from.x + to.x) / 2, (from.y + to.y) / 2, { steps: 5 });
      await view.page.mouse.move(to.x, to.y, { steps: 5 });
      await view.page.mouse.up();
      await settle(view.page, 300);
      assert.equal(await view.page.evaluate(() => getWorkspaceCode()), dsl, locale);
      assert.equal(await view.page.textContent('#blockCount'), '1');
    }
    assert.ok(await view.page.evaluate(() => window.__dirty > 0), 'a dropped block marks the project');
  });

  it('warns at exactly 50 blocks and not at 49, 51 or a jump over 50', async () => {
    const page = view.page;
    await page.evaluate(() => window.__appendUserBlocks(49));
    await settle(page);
    assert.equal(await page.evaluate(() => window.__warnings.length), 0);
    assert.equal(await page.getAttribute('#blockCounter', 'class'), 'block-counter');
    await page.evaluate(() => window.__appendUserBlocks(1));
    await settle(page);
    assert.equal(await page.evaluate(() => window.__warnings.length), 1);
    assert.equal(await page.getAttribute('#blockCounter', 'class'), 'block-counter warning');
    await page.evaluate(() => window.__appendUserBlocks(1));
    await settle(page);
    assert.equal(await page.evaluate(() => window.__warnings.length), 1);

    await page.evaluate(() => { workspace.clear(); window.__appendUserBlocks(49); });
    await settle(page);
    await page.evaluate(() => window.__appendUserBlocks(2));
    await settle(page);
    assert.equal(await page.evaluate(() => window.__warnings.length), 1, 'a jump from 49 to 51 shows none');
  });

  it('removes the block over the limit at its drop, closing the chain, and marks nothing', async () => {
    const page = view.page;
    await page.evaluate(() => {
      window.__appendUserBlocks(98);
      const chain = Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 0, y: 0, fields: { TEXT: 'A' },
        next: { block: { type: 'moskel_noun', fields: { TEXT: 'C' } } } }, workspace, { recordUndo: true });
      window.__chainTop = chain.id;
    });
    await settle(page);
    assert.equal(await page.textContent('#blockCount'), '100');
    assert.equal(await page.getAttribute('#blockCounter', 'class'), 'block-counter danger');

    // Dropped on an empty spot, made alone or, as a drag from the toolbox makes it, in an event group
    // with its drop. Neither the creation nor the removal is left in the undo history.
    const historyOf = () => page.evaluate(() => JSON.stringify(workspace.getUndoStack().map((e) => [e.type, e.blockId, e.group])));
    const history = await historyOf();
    for (const group of ['', 'drag-101']) {
      await page.evaluate((name) => {
        if (name) Blockly.Events.setGroup(name);
        window.__extra = window.__appendUserBlocks(1)[0];
        if (name) Blockly.Events.setGroup(false);
      }, group);
      await settle(page);
      assert.equal(await page.textContent('#blockCount'), '101');
      await page.evaluate((name) => {
        if (name) Blockly.Events.setGroup(name);
        workspace.getBlockById(window.__extra).moveBy(30, 30);
        if (name) Blockly.Events.setGroup(false);
      }, group);
      await settle(page, 300);
      assert.deepEqual(await page.evaluate(() => ({
        gone: workspace.getBlockById(window.__extra) === null,
        count: document.getElementById('blockCount').textContent,
        bubble: document.querySelectorAll('#blockCounter .block-limit-tooltip').length,
        dirty: window.__dirty,
      })), { gone: true, count: '100', bubble: 1, dirty: 0 }, group);
      assert.equal(await historyOf(), history, group);
      // One undo takes back the last edit before the drop, and nothing brings the removed block back.
      await page.keyboard.press('Control+z');
      await settle(page);
      assert.deepEqual(await page.evaluate(() => [workspace.getBlockById(window.__extra), workspace.getAllBlocks(false).length]),
        [null, 98], group);
      await page.keyboard.press('Control+y');
      await settle(page);
      assert.equal(await page.textContent('#blockCount'), '100');
    }

    // Dropped between A and C.
    await page.evaluate(() => { window.__extra = window.__appendUserBlocks(1)[0]; });
    await settle(page);
    await page.evaluate(() => {
      const a = workspace.getBlockById(window.__chainTop);
      a.nextConnection.connect(workspace.getBlockById(window.__extra).previousConnection);
    });
    await settle(page, 300);
    assert.deepEqual(await page.evaluate(() => ({
      gone: workspace.getBlockById(window.__extra) === null,
      closed: workspace.getBlockById(window.__chainTop).getNextBlock().getFieldValue('TEXT'),
      count: workspace.getAllBlocks(false).length,
    })), { gone: true, closed: 'C', count: 100 });

    // Back under the limit: the bubble and the danger state go, the warning state stays until 49.
    await page.evaluate(() => workspace.getTopBlocks(false)[0].dispose(false));
    await settle(page);
    assert.equal(await page.getAttribute('#blockCounter', 'class'), 'block-counter warning');
    assert.equal(await page.locator('#blockCounter .block-limit-tooltip').count(), 0);
    await page.evaluate(() => { for (const b of workspace.getTopBlocks(false).slice(0, 50)) b.dispose(false); });
    await settle(page);
    assert.equal(await page.getAttribute('#blockCounter', 'class'), 'block-counter');
  });

  // A new bubble fades in: one put in anew on each refresh at the limit flickers on every edit.
  it('keeps the limit bubble through refreshes that leave the counter as it is', async () => {
    const page = view.page;
    await page.evaluate(() => window.__appendUserBlocks(100));
    await page.waitForSelector('#blockCounter .block-limit-tooltip');
    await page.evaluate(() => {
      window.__bubble = document.querySelector('#blockCounter .block-limit-tooltip');
      window.__refreshes = 0;
      const refresh = window.updateBlockCounter;
      window.updateBlockCounter = () => {
        window.__refreshes += 1;
        return refresh();
      };
      const [first, second] = workspace.getTopBlocks(false);
      first.setFieldValue('renamed', 'TEXT');
      second.moveBy(20, 0);
    });
    await page.waitForFunction(() => window.__refreshes >= 2);
    assert.deepEqual(await page.evaluate(() => ({
      kept: document.querySelector('#blockCounter .block-limit-tooltip') === window.__bubble,
      bubbles: document.querySelectorAll('#blockCounter .block-limit-tooltip').length,
      state: document.getElementById('blockCounter').className,
      count: document.getElementById('blockCount').textContent,
    })), { kept: true, bubbles: 1, state: 'block-counter danger', count: '100' });

    // A change of language changes its text: then there is one bubble, in the new language.
    await page.evaluate(() => i18n.setLocale('fr'));
    await page.waitForFunction(() => document.querySelector('#blockCounter .block-limit-tooltip')?.textContent ===
      'Limite de blocs (100) atteinte. Supprimez des blocs existants pour en ajouter.');
    assert.equal(await page.locator('#blockCounter .block-limit-tooltip').count(), 1);
  });

  it('marks the project for the user\'s edits but not for a load', async () => {
    const page = view.page;
    const dirtyAfter = async (action, ms = 250) => {
      await page.evaluate(() => { window.__dirty = 0; });
      await page.evaluate(action);
      await settle(page, ms);
      return page.evaluate(() => window.__dirty);
    };
    const load = (state) => `runWorkspaceLoad(() => { workspace.clear(); Blockly.serialization.workspaces.load(${state}, workspace); })`;
    const chains = JSON.stringify([[0, 0, ['moskel_noun', 'one'], ['moskel_verb_analyze']], [0, 200, ['moskel_noun', 'two']]]);
    const cases = [
      ['a quiet load', load(`window.__chainsState(${chains})`), 0],
      ['the first move of a loaded block', '(() => workspace.getTopBlocks(true)[0].moveBy(20, 0))()', 1],
      ['the deletion of a loaded block', '(() => workspace.getTopBlocks(true)[1].dispose(false))()', 1],
      ['a field edit', '(() => workspace.getTopBlocks(true)[0].setFieldValue("three", "TEXT"))()', 1],
      ['a new block deleted before it settled', '(() => window.__appendUserBlocks(1).forEach((id) => workspace.getBlockById(id).dispose(false)))()', 0],
      ['a load that changes the project', `runWorkspaceLoad(() => Blockly.serialization.blocks.append({ type: 'moskel_noun', x: 0, y: 400 }, workspace), { marksProject: true })`, 1],
    ];
    for (const [what, action, expected] of cases) {
      assert.equal(await dirtyAfter(action) > 0 ? 1 : 0, expected, what);
    }
    // A new block dropped marks the project once its move has settled, not at once.
    const justDelivered = await page.evaluate(async () => {
      window.__dirty = 0;
      const id = window.__appendUserBlocks(1)[0];
      workspace.getBlockById(id).moveBy(5, 5);
      await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      return { dirty: window.__dirty, pending: Boolean(window._newlyCreatedBlocks.get(id)) };
    });
    assert.deepEqual(justDelivered, { dirty: 0, pending: true });
    await settle(page, 250);
    assert.equal(await page.evaluate(() => window.__dirty), 1);
  });

  it('never removes loaded blocks for the limit', async () => {
    const page = view.page;
    await page.evaluate(() => {
      const chains = Array.from({ length: 105 }, (_, i) => [0, i * 40, ['moskel_noun', 'n' + i]]);
      runWorkspaceLoad(() => Blockly.serialization.workspaces.load(window.__chainsState(chains), workspace));
    });
    await settle(page);
    await page.evaluate(() => workspace.getTopBlocks(true).at(-1).moveBy(10, 10));
    await settle(page, 300);
    assert.equal(await page.evaluate(() => workspace.getAllBlocks(false).length), 105);
  });

  it('rebuilds on a change of language keeping blocks and a clean project, with the history cleared', async () => {
    const page = view.page;
    await page.evaluate(() => {
      runWorkspaceLoad(() => Blockly.serialization.workspaces.load(window.__chainsState([
        [0, 0, ['moskel_noun', 'User'], ['moskel_particle_wo'], ['moskel_verb_translate']], [40, 200, ['moskel_punct_touten']]]), workspace));
      window.__appendUserBlocks(1, 'moskel_verb_custom');
      workspace.setScale(1.5);
    });
    await settle(page, 250);
    assert.equal(await page.isDisabled('#btnUndo'), false);
    const before = await page.evaluate(() => ({ state: JSON.stringify(Blockly.serialization.workspaces.save(workspace)), dirty: window.__dirty }));
    await page.click('#btnLang');
    await settle(page, 300);
    const afterSwitch = await page.evaluate(() => ({
      state: JSON.stringify(Blockly.serialization.workspaces.save(workspace)),
      dsl: getWorkspaceCode(),
      scale: workspace.getScale(),
      undo: document.getElementById('btnUndo').disabled,
      dirty: window.__dirty,
      toolbox: workspace.getToolbox().getToolboxItems().map((item) => item.getName ? item.getName() : ''),
    }));
    assert.equal(afterSwitch.state, before.state);
    assert.equal(afterSwitch.dsl, '_N:User _V:translate , _V:作成して');
    assert.equal(afterSwitch.scale, 1);
    assert.equal(afterSwitch.undo, true);
    assert.equal(afterSwitch.dirty, before.dirty);
    assert.deepEqual(afterSwitch.toolbox, ['Noun', 'Connector', 'Article', 'Action', 'Punctuation', 'Other', 'My Templates']);

    await page.evaluate(() => window.__appendUserBlocks(1));
    await settle(page);
    assert.equal(await page.isDisabled('#btnUndo'), false, 'the history follows the new workspace');
  });

  it('keeps the blocks when a step of the rebuild fails', async () => {
    const page = view.page;
    await page.evaluate(() => runWorkspaceLoad(() => Blockly.serialization.workspaces.load(
      window.__chainsState([[0, 0, ['moskel_noun', 'kept'], ['moskel_verb_explain']]]), workspace)));
    // Each breaks one step once: before the old workspace goes, while the new one is made, while the
    // blocks are loaded into it.
    const breakers = [
      'const real = window.buildToolbox; window.buildToolbox = () => { window.buildToolbox = real; throw new Error("toolbox broke"); };',
      'const real = Blockly.inject; Blockly.inject = () => { Blockly.inject = real; throw new Error("inject broke"); };',
      'const real = Blockly.serialization.workspaces.load; Blockly.serialization.workspaces.load = () => { Blockly.serialization.workspaces.load = real; throw new Error("load broke"); };',
    ];
    const locales = ['en', 'fr', 'ja'];
    for (const [index, breaker] of breakers.entries()) {
      const kept = await page.evaluate(([script, locale]) => {
        const ids = workspace.getAllBlocks(true).map((b) => b.id).join();
        new Function(script)();
        i18n.setLocale(locale);
        return { same: workspace.getAllBlocks(true).map((b) => b.id).join() === ids, text: workspace.getTopBlocks(true)[0].getFieldValue('TEXT') };
      }, [breaker, locales[index]]);
      assert.deepEqual(kept, { same: true, text: 'kept' }, breaker);
    }
    assert.ok(view.messages.filter((m) => m.text.startsWith('Failed to reinitialize Blockly:')).length === 3);
  });
});
