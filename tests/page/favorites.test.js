// Favourite blocks and the floating palette, in the real page: the store's operations and events,
// the naming rule, the block context-menu item, dragging a favourite into the workspace (one undo
// step that marks the project, within the block limit), Ctrl+B, the remembered palette state,
// unreadable stored records and all-or-nothing insertion.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.js');
const { chainState, drag, pageErrors } = require('./block-support.js');

const STORAGE_KEY = 'moskel-vav-block-favorites';

function storedFavorite(id, name, entries, order = 0) {
  return { id, name, blockType: chainState(entries).type, blockData: chainState(entries),
    createdAt: '2024-01-01T00:00:00.000Z', order };
}

function record(blocks, paletteState) {
  return JSON.stringify(paletteState === undefined ? { blocks } : { blocks, paletteState });
}

async function addChain(page, entries, x = 40, y = 40) {
  return page.evaluate(async ({ state, x, y }) => {
    const block = Blockly.serialization.blocks.append({ ...state, x, y }, workspace);
    await Blockly.renderManagement.finishQueuedRenders();
    return block.id;
  }, { state: chainState(entries), x, y });
}

async function paletteInfo(page) {
  return page.evaluate(() => {
    const palette = document.getElementById('floatingPalette');
    const rect = palette.getBoundingClientRect();
    return {
      visible: floatingPaletteInstance.isVisible(),
      minimized: palette.classList.contains('minimized'),
      left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom,
      width: window.innerWidth, height: window.innerHeight,
      items: [...palette.querySelectorAll('.palette-block-name')].map((n) => n.textContent),
      empty: palette.querySelector('.palette-empty') !== null,
      state: blockFavoritesManager.getPaletteState(),
      stored: localStorage.getItem('moskel-vav-block-favorites'),
    };
  });
}

// Picks "Add to Favorites" in the block context menu that is open. The editor runs a menu item's
// action after the next frame and a zero timeout, so this waits until the store holds one more.
async function addFromContextMenu(page) {
  const before = await page.evaluate(() => blockFavoritesManager.getCount());
  await page.locator('.blocklyContextMenu .blocklyMenuItem', { hasText: 'お気に入りに追加' }).click();
  await page.waitForFunction((count) => blockFavoritesManager.getCount() > count, before);
}

async function centreOf(page, selector) {
  const box = await page.locator(selector).first().boundingBox();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

const skip = h.skipReason();

describe('favourite blocks and the floating palette', { skip }, () => {
  let host;
  let browser;

  before(async () => ({ host, browser } = await h.startHostAndBrowser()));
  after(() => h.closeAll(browser, host));

  // The page's alert does not wait for its box, so its request may still be on the way.
  async function alertsAfter(page) {
    let alerts = [];
    for (let tries = 0; tries < 100 && alerts.length === 0; tries += 1) {
      await h.settle(page, 50);
      alerts = (await host.get('/__test/dialogs')).requests.filter((r) => r.kind === 'alert');
    }
    return alerts;
  }

  async function clearDialogs() {
    await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
  }

  // Each case starts from `seed` favourites of the nouns N0, N1, N2 (orders 0, 1, 2), runs one
  // operation and checks its answer, the events it sent, the listing and the stored record.
  const STORE_CASES = [
    { op: 'add', seed: 0, answer: 'N0', events: [['add', 'N0']], list: [['N0', 0]] },
    { op: 'duplicate', seed: 1, answer: 'N0', events: [], list: [['N0', 0]] },
    { op: 'copy of a favourite', seed: 1, answer: 'N0', events: [['add', 'N0']], list: [['N0', 0], ['N0', 1]] },
    { op: 'remove', seed: 3, answer: true, events: [['remove', 'N0']], list: [['N1', 1], ['N2', 2]] },
    { op: 'remove unknown', seed: 3, answer: false, events: [], list: [['N0', 0], ['N1', 1], ['N2', 2]] },
    { op: 'remove then add', seed: 3, answer: 'N0', events: [['remove', 'N0'], ['add', 'N0']],
      list: [['N1', 1], ['N2', 2], ['N0', 2]] },
    { op: 'reorder 0 to 2', seed: 3, answer: null, events: [['reorder', null]], list: [['N1', 0], ['N2', 1], ['N0', 2]],
      orders: [2, 0, 1] },
    { op: 'reorder 2 to 0', seed: 3, answer: null, events: [['reorder', null]], list: [['N2', 0], ['N0', 1], ['N1', 2]],
      orders: [1, 2, 0] },
    { op: 'rename', seed: 3, answer: null, events: [['rename', 'Renamed']],
      list: [['N0', 0], ['Renamed', 1], ['N2', 2]] },
    { op: 'clear', seed: 3, answer: null, events: [['clear', null]], list: [] },
    { op: 'middle of a chain', seed: 0, answer: 'M2', events: [['add', 'M2']], list: [['M2', 0]], chainLength: 2 },
    { op: 'two adds in one millisecond', seed: 0, answer: 'distinct', events: [['add', 'N0'], ['add', 'N1']],
      list: [['N0', 0], ['N1', 1]] },
  ];

  test('store operations, their events and the stored record', async () => {
    const opened = await h.openPage(browser, host);
    try {
      await opened.page.evaluate(() => {
        window.__nouns = ['N0', 'N1', 'N2'].map((text, i) =>
          Blockly.serialization.blocks.append({ type: 'moskel_noun', fields: { TEXT: text }, x: 20, y: 60 * i }, workspace));
        window.__chain = Blockly.serialization.blocks.append({ type: 'moskel_noun', fields: { TEXT: 'M1' }, x: 300, y: 0,
          next: { block: { type: 'moskel_noun', fields: { TEXT: 'M2' },
            next: { block: { type: 'moskel_verb_analyze' } } } } }, workspace);
      });
      for (const c of STORE_CASES) {
        const result = await opened.page.evaluate(({ op, seed }) => {
          const m = blockFavoritesManager;
          m.clearFavorites();
          const nouns = window.__nouns;
          const ids = nouns.slice(0, seed).map((block) => m.addFavorite(block).id);
          const events = [];
          const listen = (e) => events.push([e.detail.action, e.detail.favorite ? e.detail.favorite.name : null]);
          window.addEventListener('blockfavoritechange', listen);
          const name = (favorite) => (favorite ? favorite.name : favorite);
          const ops = {
            'add': () => name(m.addFavorite(nouns[0])),
            'duplicate': () => name(m.addFavorite(nouns[0])),
            'copy of a favourite': () => {
              const copy = Blockly.serialization.blocks.append(
                Blockly.serialization.blocks.save(nouns[0], { saveIds: false }), workspace);
              const answer = name(m.addFavorite(copy));
              copy.dispose(false);
              return answer;
            },
            'remove': () => m.removeFavorite(ids[0]),
            'remove unknown': () => m.removeFavorite('no-such-id'),
            'remove then add': () => (m.removeFavorite(ids[0]), name(m.addFavorite(nouns[0]))),
            'reorder 0 to 2': () => m.reorderFavorite(ids[0], 2) ?? null,
            'reorder 2 to 0': () => m.reorderFavorite(ids[2], 0) ?? null,
            'rename': () => m.renameFavorite(ids[1], 'Renamed') ?? null,
            'clear': () => m.clearFavorites() ?? null,
            'middle of a chain': () => name(m.addFavorite(window.__chain.getNextBlock())),
            'two adds in one millisecond': () => {
              const realNow = Date.now;
              Date.now = () => 1700000000000;
              try {
                const a = m.addFavorite(nouns[0]);
                const b = m.addFavorite(nouns[1]);
                return a.id !== b.id ? 'distinct' : 'same id ' + a.id;
              } finally {
                Date.now = realNow;
              }
            },
          };
          const answer = ops[op]();
          window.removeEventListener('blockfavoritechange', listen);
          const stored = JSON.parse(localStorage.getItem('moskel-vav-block-favorites'));
          let chainLength = 0;
          for (let s = m.favorites[0] && m.favorites[0].blockData; s; s = s.next && s.next.block) chainLength += 1;
          return {
            answer, events,
            list: m.getFavorites().map((f) => [f.name, f.order]),
            orders: ids.map((id) => (m.favorites.find((f) => f.id === id) || {}).order),
            storedMatches: JSON.stringify(stored.blocks) === JSON.stringify(m.favorites),
            chainLength,
          };
        }, { op: c.op, seed: c.seed });
        assert.equal(result.answer, c.answer, c.op);
        assert.deepEqual(result.events, c.events, c.op);
        assert.deepEqual(result.list, c.list, c.op);
        if (c.orders) assert.deepEqual(result.orders, c.orders, c.op);
        if (c.chainLength) assert.equal(result.chainLength, c.chainLength, c.op);
        assert.ok(result.storedMatches, `${c.op}: stored record differs from the store`);
      }
      assert.deepEqual(pageErrors(opened), []);
    } finally {
      await opened.close();
    }
  });

  const NAMING_CASES = [
    { locale: 'ja', block: ['moskel_noun', ''], name: 'moskel_noun' },
    { locale: 'ja', block: ['moskel_noun', 'User'], name: 'User' },
    { locale: 'ja', block: ['moskel_verb_analyze'], name: '分析して' },
    { locale: 'ja', block: ['moskel_article_the'], name: 'the' },
    { locale: 'ja', block: ['moskel_punct_touten'], name: 'punct touten' },
    { locale: 'ja', block: ['moskel_template_tpl_42'], name: 'template tpl 42' },
    { locale: 'en', block: ['moskel_particle_ga'], name: 'が' },
    { locale: 'en', block: ['moskel_verb_custom', 'rank'], name: 'rank' },
    { locale: 'en', block: ['moskel_verb_summarize'], name: 'summarize' },
    { locale: 'fr', block: ['moskel_verb_update'], name: 'mettre à jour' },
    { locale: 'fr', block: ['moskel_particle_kara'], name: 'から' },
  ];

  test('the naming rule', async () => {
    const opened = await h.openPage(browser, host);
    try {
      const names = await opened.page.evaluate((cases) => {
        // Stands for a user template's toolbox block.
        Blockly.Blocks.moskel_template_tpl_42 = {
          init() { this.setPreviousStatement(true); this.setNextStatement(true); },
        };
        return cases.map(({ locale, block: [type, text] }) => {
          if (getLocale() !== locale) window.i18n.setLocale(locale);
          const state = text === undefined ? { type } : { type, fields: { TEXT: text } };
          const block = Blockly.serialization.blocks.append(state, workspace);
          return blockFavoritesManager.generateBlockName(block);
        });
      }, NAMING_CASES);
      NAMING_CASES.forEach((c, i) => assert.equal(names[i], c.name, `${c.locale} ${c.block.join(' ')}`));
    } finally {
      await opened.close();
    }
  });

  test('the context-menu item: on workspace blocks, not in the flyout, registered once', async () => {
    const opened = await h.openPage(browser, host);
    const { page } = opened;
    try {
      await addChain(page, [['moskel_noun', 'Menu']]);
      const blockBox = await page.evaluate(() => workspace.getTopBlocks()[0].getSvgRoot().getBoundingClientRect().toJSON());
      await page.mouse.click(blockBox.left + 5, blockBox.top + blockBox.height / 2, { button: 'right' });
      await addFromContextMenu(page);
      assert.deepEqual((await paletteInfo(page)).items, ['Menu']);

      // Open the noun category so that the flyout holds a block.
      await page.locator('.blocklyToolboxCategory').first().click();
      await page.waitForFunction(() => workspace.getFlyout().getWorkspace().getTopBlocks().length > 0);
      const offered = await page.evaluate(() => {
        const flyoutBlock = workspace.getFlyout().getWorkspace().getTopBlocks()[0];
        const ids = (block) => Blockly.ContextMenuRegistry.registry
          .getContextMenuOptions({ block, focusedNode: block }, new MouseEvent('contextmenu')).map((o) => o.id);
        return { flyout: ids(flyoutBlock), workspace: ids(workspace.getTopBlocks()[0]) };
      });
      assert.ok(!offered.flyout.includes('add_to_favorites'), 'offered in the flyout');
      assert.ok(offered.workspace.includes('add_to_favorites'), 'not offered on the workspace');

      // A rebuild for another language registers again; the item stays one and speaks English.
      await page.evaluate(() => window.i18n.setLocale('en'));
      await page.evaluate(() => registerBlockFavoritesContextMenu());
      const label = await page.evaluate(() => {
        const option = Blockly.ContextMenuRegistry.registry
          .getContextMenuOptions({ block: workspace.getTopBlocks()[0] }, new MouseEvent('contextmenu'))
          .filter((o) => o.id === 'add_to_favorites');
        return option.map((o) => o.text);
      });
      assert.deepEqual(label, ['Add to Favorites']);
      assert.ok(!opened.messages.some((m) => m.text.startsWith('Failed to register block favorites context menu')));
    } finally {
      await opened.close();
    }
  });

  test('a chain added from the context menu survives a reload and drops where released', async () => {
    const opened = await h.openPage(browser, host);
    const { page } = opened;
    try {
      await addChain(page, [['moskel_noun', 'User'], 'moskel_particle_ga', 'moskel_verb_analyze']);
      const top = await page.evaluate(() => workspace.getTopBlocks()[0].getSvgRoot().getBoundingClientRect().toJSON());
      await page.mouse.click(top.left + 5, top.top + 12, { button: 'right' });
      await addFromContextMenu(page);

      await h.reloadPage(opened);
      assert.deepEqual((await paletteInfo(page)).items, ['User']);
      assert.equal(await page.evaluate(() => workspace.getAllBlocks(false).length), 0);

      assert.ok(await h.hostHasCommand(host, 'generate_prompt_from_text', { input: '_N:x' }),
        'the browser-test host does not answer generate_prompt_from_text');
      const DROPS = [
        { where: 'over the prompt preview', target: '#promptPreview', inserts: false },
        { where: 'over the workspace', target: '#blocklyDiv', inserts: true },
      ];
      for (const drop of DROPS) {
        const before = await page.evaluate(() => workspace.getTopBlocks().length);
        const at = await centreOf(page, drop.target);
        await drag(page, await centreOf(page, '.palette-block'), at);
        const after = await page.evaluate(async () => {
          await Blockly.renderManagement.finishQueuedRenders();
          const blocks = workspace.getTopBlocks();
          const block = blocks[blocks.length - 1];
          const chain = [];
          for (let b = block; b; b = b.getNextBlock()) chain.push(b.type);
          return { count: blocks.length, chain, box: block && block.getSvgRoot().getBoundingClientRect().toJSON(),
            dragPreview: document.querySelector('.palette-drag-preview') !== null };
        });
        assert.equal(after.dragPreview, false, drop.where);
        if (!drop.inserts) {
          assert.equal(after.count, before, drop.where);
          continue;
        }
        assert.equal(after.count, before + 1, drop.where);
        assert.deepEqual(after.chain, ['moskel_noun', 'moskel_particle_ga', 'moskel_verb_analyze']);
        assert.ok(Math.abs(after.box.left - at.x) <= 2 && Math.abs(after.box.top - at.y) <= 2,
          `top-left corner ${after.box.left},${after.box.top} is not under the drop point ${at.x},${at.y}`);
        await page.waitForFunction(() => /User/.test(document.getElementById('promptPreview').textContent));
      }
      assert.deepEqual(pageErrors(opened), []);
    } finally {
      await opened.close();
    }
  });

  test('a drop from the palette is one undo step that marks the project, within the block limit', async () => {
    const chain = [['moskel_noun', 'sales report'], 'moskel_particle_wo', 'moskel_verb_summarize'];
    const storage = { 'moskel-lang': 'en', [STORAGE_KEY]: record([storedFavorite('1700000000000', 'sales report', chain)]) };
    const opened = await h.openPage(browser, host, { storage });
    const { page } = opened;
    const readState = () => page.evaluate(() => ({
      blocks: workspace.getAllBlocks(false).length,
      dirty: projectManager.hasUnsavedChanges(),
      undo: workspace.getUndoStack().length,
      bubble: document.querySelector('#blockCounter .block-limit-tooltip') !== null,
    }));
    // Fills the workspace with `count` nouns as an opened project does: clean, with no history. They
    // stand apart from each other and far from the drop, so the editor moves none of them away from
    // a connection near it.
    const fill = (count) => page.evaluate((n) => {
      replaceWorkspaceContent({ blocks: { languageVersion: 0, blocks: Array.from({ length: n }, (_, i) =>
        ({ type: 'moskel_noun', x: 10000 + 300 * (i % 10), y: 10000 + 150 * Math.floor(i / 10), fields: { TEXT: 'n' + i } })) } }, false);
      projectManager.resetDirtyState();
    }, count).then(() => h.settle(page));
    const dropFavorite = async () => {
      await drag(page, await centreOf(page, '.palette-block'), await centreOf(page, '#blocklyDiv'));
      await h.settle(page);
    };
    try {
      // The entry shows the whole chain that a drop adds.
      assert.deepEqual(await page.evaluate(() => {
        const item = document.querySelector('.palette-block');
        return [item.querySelector('.palette-block-name').textContent, item.querySelector('.palette-block-chain').textContent, item.title];
      }), ['sales report', '→ を → summarize', 'sales report → を → summarize']);

      // [blocks before, after the drop, whether the drop is kept]
      for (const [before, after, kept] of [[98, 98, false], [97, 100, true]]) {
        await fill(before);
        await dropFavorite();
        assert.deepEqual(await readState(), { blocks: after, dirty: kept, undo: kept ? 1 : 0, bubble: true }, String(before));
      }

      await fill(0);
      await dropFavorite();
      assert.deepEqual(await readState(), { blocks: 3, dirty: true, undo: 1, bubble: false });
      // Opening another project asks first.
      await page.evaluate(() => {
        projectIndex.addToIndex({ metadata: { name: 'Other' } }, '/nowhere/other.moskel');
        projectSidebar.render();
      });
      await clearDialogs();
      await host.post('/__test/dialogs', { answers: [false] });
      await page.click('#recentProjectsList .project-item-name >> text=Other');
      let asked = [];
      while (asked.length === 0) {
        await h.settle(page, 10);
        asked = (await host.get('/__test/dialogs')).requests.filter((r) => r.kind === 'confirm');
      }
      assert.equal(asked[0].message, 'You have unsaved changes. Do you want to discard them?');
      await h.settle(page, 50);
      assert.equal((await readState()).blocks, 3);

      // One undo takes the whole drop away, one redo brings it back.
      await page.keyboard.press('Control+z');
      assert.deepEqual([(await readState()).blocks, await page.evaluate(() => workspace.getUndoStack().length)], [0, 0]);
      await page.keyboard.press('Control+y');
      assert.equal(await page.evaluate(() => {
        const [top] = workspace.getTopBlocks();
        const types = [];
        for (let b = top; b; b = b.getNextBlock()) types.push(b.type);
        return types.join(' ');
      }), 'moskel_noun moskel_particle_wo moskel_verb_summarize');
      assert.deepEqual(pageErrors(opened), []);
    } finally {
      await opened.close();
    }
  });

  test('Ctrl+B and the toolbar button toggle the palette and store it', async () => {
    const opened = await h.openPage(browser, host);
    const { page } = opened;
    try {
      assert.equal((await paletteInfo(page)).visible, true);
      const STEPS = [
        { press: 'Control+b', visible: false },
        { press: 'Control+Shift+B', visible: false },
        { press: 'Control+b', visible: true },
        { click: '#btnBlockFavorites', visible: false },
        { click: '#btnBlockFavorites', visible: true },
      ];
      for (const step of STEPS) {
        if (step.press) await page.keyboard.press(step.press);
        else await page.click(step.click);
        const info = await paletteInfo(page);
        const label = step.press || step.click;
        assert.equal(info.visible, step.visible, label);
        assert.equal(JSON.parse(info.stored).paletteState.isVisible, step.visible, label);
      }
    } finally {
      await opened.close();
    }
  });

  test('position, minimised and hidden state are kept after a reload', async () => {
    const opened = await h.openPage(browser, host);
    const { page } = opened;
    try {
      const header = await centreOf(page, '.palette-title');
      const start = await paletteInfo(page);
      // From its first place at the top of the block editor's area: left and down, well inside the window.
      await drag(page, header, { x: header.x - 400, y: header.y + 300 });
      const moved = await paletteInfo(page);
      assert.ok(Math.abs(moved.left - (start.left - 400)) <= 1 && Math.abs(moved.top - (start.top + 300)) <= 1);
      assert.deepEqual(moved.state.position, { x: moved.left, y: moved.top });
      await page.click('.palette-btn-minimize');

      await h.reloadPage(opened);
      const restored = await paletteInfo(page);
      assert.equal(restored.minimized, true);
      assert.deepEqual([restored.left, restored.top], [moved.left, moved.top]);

      // Past the right edge it stops where its right edge meets the window's.
      const title = await centreOf(page, '.palette-title');
      await drag(page, title, { x: title.x + 5000, y: title.y });
      const atEdge = await paletteInfo(page);
      assert.equal(atEdge.right, atEdge.width);

      await page.click('.palette-btn-close');
      await h.reloadPage(opened);
      assert.equal((await paletteInfo(page)).visible, false);
    } finally {
      await opened.close();
    }
  });

  test('a stored position outside the window is clamped on start and on resize', async () => {
    const CASES = [
      { what: 'on start', position: { x: 2600, y: 1700 } },
      { what: 'on resize', position: { x: 1100, y: 700 }, resize: { width: 700, height: 450 } },
    ];
    for (const c of CASES) {
      const storage = { [STORAGE_KEY]: record([], { position: c.position, isMinimized: false, isVisible: true }) };
      const opened = await h.openPage(browser, host, { storage });
      try {
        if (c.resize) {
          await opened.page.setViewportSize(c.resize);
          // The window reports its resize on its next frame; the check below says what went wrong.
          await opened.page.waitForFunction(() => {
            const rect = document.getElementById('floatingPalette').getBoundingClientRect();
            return rect.right <= window.innerWidth && rect.bottom <= window.innerHeight;
          }).catch(() => {});
        }
        const info = await paletteInfo(opened.page);
        assert.ok(info.left >= 0 && info.top >= 0 && info.right <= info.width && info.bottom <= info.height,
          `${c.what}: palette at ${info.left},${info.top}-${info.right},${info.bottom} in ${info.width}x${info.height}`);
        assert.deepEqual(info.state.position, c.position, `${c.what}: the stored position stays`);
      } finally {
        await opened.close();
      }
    }
  });

  const VALID = storedFavorite('1700000000000', 'Kept', [['moskel_noun', 'Kept']]);
  const DEFAULT_STATE = { position: { x: null, y: null }, isMinimized: false, isVisible: true };
  const BROKEN_RECORDS = [
    { what: 'text that is not JSON', text: '{"blocks": [', items: [], state: DEFAULT_STATE },
    { what: 'JSON null', text: 'null', items: [], state: DEFAULT_STATE },
    { what: 'a list instead of the record', text: '[1, 2]', items: [], state: DEFAULT_STATE },
    { what: 'no position', text: record([VALID], { isVisible: true }), items: ['Kept'], state: DEFAULT_STATE },
    { what: 'blocks not a list',
      text: record({ a: VALID }, { position: { x: 10, y: 20 }, isMinimized: true, isVisible: true }),
      items: [], state: { position: { x: 10, y: 20 }, isMinimized: true, isVisible: true } },
    { what: 'members of the wrong kind',
      text: record([42, { id: 'x' }, VALID, { ...VALID, id: '1700000000001', blockData: 'text' }],
        { position: 'here', isMinimized: 'yes', isVisible: 1 }),
      items: ['Kept'], state: DEFAULT_STATE },
  ];

  test('a broken stored record leaves a working palette', async () => {
    for (const c of BROKEN_RECORDS) {
      const opened = await h.openPage(browser, host, { storage: { [STORAGE_KEY]: c.text } });
      const { page } = opened;
      try {
        const info = await paletteInfo(page);
        assert.deepEqual(info.state, c.state, c.what);
        assert.equal(info.visible, c.state.isVisible, c.what);
        assert.deepEqual(info.items, c.items, c.what);
        assert.equal(info.empty, c.items.length === 0, c.what);
        assert.equal(info.stored, c.text, `${c.what}: the stored text waits for the next write`);
        await page.keyboard.press('Control+b');
        const hidden = await paletteInfo(page);
        assert.equal(hidden.visible, false, `${c.what}: Ctrl+B`);
        assert.deepEqual(JSON.parse(hidden.stored).paletteState, { ...c.state, isVisible: false }, c.what);
        assert.deepEqual(pageErrors(opened), [], c.what);
      } finally {
        await opened.close();
      }
    }
  });

  const FAILING_CHAINS = [
    { what: 'an unregistered block type', entries: [['moskel_noun', 'A'], 'moskel_template_gone', 'moskel_verb_create'],
      message: /moskel_template_gone/ },
    { what: 'a block that fails to build', entries: [['moskel_noun', 'A'], 'test_broken_block'],
      message: /could not be inserted/ },
  ];

  test('a favourite whose chain cannot be built inserts nothing and says so', async () => {
    const blocks = FAILING_CHAINS.map((c, i) => storedFavorite(String(1700000000000 + i), c.what, c.entries, i));
    blocks.push(storedFavorite('1700000000009', 'Good', [['moskel_noun', 'Good']], 9));
    const opened = await h.openPage(browser, host, { storage: { [STORAGE_KEY]: record(blocks) } });
    const { page } = opened;
    try {
      await page.evaluate(() => {
        Blockly.Blocks.test_broken_block = { init() { throw new Error('this block cannot be built'); } };
        window.i18n.setLocale('en');
      });
      await addChain(page, [['moskel_noun', 'Existing']]);
      for (const [i, c] of FAILING_CHAINS.entries()) {
        await clearDialogs();
        const result = await page.evaluate((id) => {
          const before = workspace.getAllBlocks(false).length;
          const undo = workspace.getUndoStack().length;
          const answer = blockFavoritesManager.insertFavorite(id, 100, 100);
          return { answer, added: workspace.getAllBlocks(false).length - before,
            undoAdded: workspace.getUndoStack().length - undo, group: Blockly.Events.getGroup(),
            recordUndo: Blockly.Events.getRecordUndo() };
        }, blocks[i].id);
        assert.deepEqual(result, { answer: null, added: 0, undoAdded: 0, group: '', recordUndo: true }, c.what);
        const alerts = await alertsAfter(page);
        assert.equal(alerts.length, 1, c.what);
        assert.match(alerts[0].message, c.message, c.what);
      }
      // The editor is still sound: a good favourite goes in whole.
      const good = await page.evaluate(() => {
        const block = blockFavoritesManager.insertFavorite('1700000000009');
        return block && block.getFieldValue('TEXT');
      });
      assert.equal(good, 'Good');
    } finally {
      await opened.close();
    }
  });

  const NAME_DISPLAY = [
    { name: 'abcdefghijklmno', shown: 'abcdefghijklmno' },
    { name: 'abcdefghijklmnop', shown: 'abcdefghijklm…' },
    { name: '<b>bold</b>', shown: '<b>bold</b>' },
  ];

  test('the list shows names as text, shortened, in the current language', async () => {
    const blocks = NAME_DISPLAY.map((c, i) => storedFavorite(String(1700000000000 + i), c.name, [['moskel_noun', 'x']], i));
    const opened = await h.openPage(browser, host, { storage: { [STORAGE_KEY]: record(blocks) } });
    const { page } = opened;
    try {
      const list = () => page.evaluate(() => ({
        title: document.querySelector('.palette-title').textContent,
        items: [...document.querySelectorAll('.palette-block')].map((item) => ({
          shown: item.querySelector('.palette-block-name').textContent,
          tooltip: item.title,
          markup: item.querySelector('b') !== null,
          remove: item.querySelector('.palette-block-remove').title,
        })),
      }));
      const ja = await list();
      NAME_DISPLAY.forEach((c, i) => {
        assert.deepEqual(ja.items[i], { shown: c.shown, tooltip: c.name, markup: false, remove: '削除' }, c.name);
      });
      await page.evaluate(() => window.i18n.setLocale('en'));
      const en = await list();
      assert.equal(en.title, 'Favorites');
      assert.deepEqual(en.items.map((item) => [item.shown, item.remove]), NAME_DISPLAY.map((c) => [c.shown, 'Remove']));

      // The drag preview shows the full name as text.
      const from = await centreOf(page, '.palette-block >> nth=2');
      await page.mouse.move(from.x, from.y);
      await page.mouse.down();
      // Released over the page header, away from the editor.
      await page.mouse.move(from.x, 20, { steps: 2 });
      assert.equal(await page.locator('.palette-drag-preview').textContent(), '<b>bold</b>');
      await page.mouse.up();

      for (let i = 0; i < NAME_DISPLAY.length; i += 1) {
        await page.locator('.palette-block').first().hover();
        await page.locator('.palette-block-remove').first().click();
      }
      const emptied = await paletteInfo(page);
      assert.equal(emptied.empty, true);
      assert.equal(await page.locator('.palette-empty').textContent(), 'No favorites yetRight-click a block to add');
      assert.equal(await page.evaluate(() => workspace.getAllBlocks(false).length), 0, 'a remove click inserted a block');
    } finally {
      await opened.close();
    }
  });
});
