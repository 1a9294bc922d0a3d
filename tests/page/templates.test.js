// Templates in the real page: the template and category stores with the upgrade of old records, the
// My Templates flyout, dropping a template block (one undo step, the block limit), Save as Template
// with its name dialog, the template and category editors, unreadable stores, template files.
'use strict';

const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const h = require('./harness.js');
const { chainState, drag, pageErrors } = require('./block-support.js');

const TEMPLATES_KEY = 'moskel-vav-templates';
const CATEGORIES_KEY = 'moskel-vav-template-categories';

function record(id, name, entries, extra = {}) {
  return { id, name, blocks: chainState(entries), createdAt: '2024-01-01T00:00:00.000Z', version: '2', color: 330,
    icon: 'custom', category: 'default', description: '', blockCount: entries.length, previewText: '', ...extra };
}

function category(id, name, order, color = 330) {
  return { id, name, color, order, createdAt: '2024-01-01T00:00:00.000Z' };
}

const GREETING = [['moskel_noun', 'Hello'], 'moskel_verb_analyze', ['moskel_other', 'world']];

// Puts the stores as given (undefined leaves a key out), empties the workspace and its history and
// rebuilds the toolbox.
async function seed(page, templates, categories) {
  await page.evaluate(({ templates, categories, keys }) => {
    const put = (key, value) => {
      if (value === undefined) localStorage.removeItem(key);
      else localStorage.setItem(key, typeof value === 'string' ? value : JSON.stringify(value));
    };
    put(keys[0], templates);
    put(keys[1], categories);
    localStorage.removeItem(keys[0] + '-unreadable');
    workspace.getToolbox().clearSelection();
    workspace.clear();
    workspace.clearUndo();
    templateManager.refreshToolbox();
  }, { templates, categories, keys: [TEMPLATES_KEY, CATEGORIES_KEY] });
}

async function stored(page, key = TEMPLATES_KEY) {
  return page.evaluate((k) => localStorage.getItem(k), key);
}

// Opens My Templates (the last category) and answers the texts of the flyout's items in order.
async function openMyTemplates(page) {
  await page.evaluate(() => workspace.getToolbox().clearSelection());
  await page.locator('#catMyTemplates').first().click();
  await page.waitForFunction(() => workspace.getFlyout() && workspace.getFlyout().isVisible() &&
    workspace.getFlyout().getContents().length > 0);
  return page.evaluate(() => workspace.getFlyout().getContents().filter((item) => item.getType() !== 'sep').map((item) => {
    const element = item.getElement();
    if (item.getType() === 'block') return 'block:' + element.type;
    return element.getButtonText();
  }));
}

async function clickFlyoutButton(page, text) {
  await page.locator('.blocklyFlyout .blocklyFlyoutButton', { hasText: text }).first().click();
}

// Drags the first template block of the open flyout to the workspace point `to` (client
// coordinates) and waits until the expansion has run.
async function dropTemplate(page, to) {
  const block = page.locator('.blocklyFlyout .blocklyDraggable').first();
  const box = await block.boundingBox();
  await page.evaluate(() => { window.__expanded = false;
    const expand = window.expandTemplateBlock;
    if (!expand.__wrapped) {
      window.expandTemplateBlock = Object.assign((block) => { try { expand(block); } finally { window.__expanded = true; } },
        { __wrapped: true });
    } });
  await drag(page, { x: box.x + 8, y: box.y + box.height / 2 }, to);
  await page.waitForFunction(() => window.__expanded);
  await h.settle(page, 250);
}

async function workspaceBox(page) {
  return page.locator('#blocklyDiv').boundingBox();
}

const CHAIN_READER = () => workspace.getTopBlocks(true).map((top) => {
  const chain = [];
  for (let block = top; block; block = block.getNextBlock()) {
    chain.push(block.getField('TEXT') ? `${block.type}=${block.getFieldValue('TEXT')}` : block.type);
  }
  return chain;
});

const skip = h.skipReason();

describe('templates', { skip }, () => {
  let host;
  let browser;
  // One page for the whole file; every test starts from stores of its own (`seed`).
  let opened;
  let page;

  before(async () => {
    ({ host, browser } = await h.startHostAndBrowser());
    opened = await h.openPage(browser, host, { storage: { 'moskel-lang': 'en' } });
    page = opened.page;
  });

  after(async () => {
    await h.closeAll(opened, browser, host);
  });

  describe('templates and categories', () => {
    // The window title is set through an asynchronous command.
    async function waitForTitle(expected) {
      let title = null;
      for (let tries = 0; tries < 200 && title !== expected; tries += 1) {
        title = (await host.get('/__test/title')).title;
        if (title !== expected) await h.settle(page, 20);
      }
      assert.equal(title, expected);
    }

    // How the browser writes hsl(hue, 65%, 50%) back.
    async function hsl(hue) {
      return page.evaluate((h) => {
        const probe = document.createElement('span');
        probe.style.color = `hsl(${h}, 65%, 50%)`;
        return probe.style.color;
      }, hue);
    }

    async function clearDialogs() {
      await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
    }

    async function queueAnswers(answers) {
      await host.post('/__test/dialogs', { answers });
    }

    // The page's alert does not wait for its box, so its request may still be on the way.
    async function alertsAfter() {
      let alerts = [];
      for (let tries = 0; tries < 100 && alerts.length === 0; tries += 1) {
        await h.settle(page, 50);
        alerts = (await host.get('/__test/dialogs')).requests.filter((r) => r.kind === 'alert');
      }
      return alerts.map((a) => a.message);
    }

    // Each case seeds the stores, runs one operation in the page and checks what it answered and what
    // the stores hold afterwards.
    const STORE_CASES = [
      { name: 'save a chain with the defaults', templates: [],
        run: () => {
          const top = Blockly.serialization.blocks.append(window.__chain([['moskel_noun', 'Hello'], 'moskel_verb_analyze',
            ['moskel_other', ' world ']]), workspace);
          const saved = templateManager.saveTemplate('Greeting', top);
          return { saved, ids: [top.id, top.getNextBlock().id] };
        },
        check: ({ saved, ids }, list) => {
          assert.match(saved.id, /^\d+_[0-9a-z]{1,9}$/);
          assert.match(saved.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
          assert.deepEqual([saved.version, saved.color, saved.icon, saved.category, saved.description, saved.blockCount,
            saved.previewText], ['2', 330, 'custom', 'default', '', 3, 'Hello world']);
          assert.equal(saved.blocks.id, ids[0]);
          assert.equal(saved.blocks.next.block.id, ids[1]);
          assert.ok(!('x' in saved.blocks) && !('y' in saved.blocks));
          assert.deepEqual(list, [saved]);
        } },
      { name: 'save from the middle of a chain with options, hue 0 kept', templates: [],
        run: () => {
          const top = Blockly.serialization.blocks.append(window.__chain([['moskel_noun', 'A'], ['moskel_noun', 'B'],
            'moskel_punct_period']), workspace);
          return templateManager.saveTemplate('Tail', top.getNextBlock(), { color: 0, icon: 'gem', description: null });
        },
        check: (saved) => {
          assert.deepEqual([saved.blockCount, saved.previewText, saved.color, saved.icon, saved.description], [2, 'B', 0, 'gem', '']);
        } },
      { name: 'preview: 51 units cut to 47 and "...", 50 kept whole, never half a surrogate pair', templates: [],
        run: () => {
          const text = (value) => ({ type: 'moskel_other', fields: { TEXT: value } });
          return [
            templateManager._generatePreviewText({ ...text('a'.repeat(25)), next: { block: text('b'.repeat(25)) } }),
            templateManager._generatePreviewText(text('x'.repeat(50))),
            templateManager._generatePreviewText(text('y'.repeat(46) + '😀😀😀')),
            templateManager._generatePreviewText({ type: 'moskel_verb_analyze', next: { block: { type: 'moskel_punct_period' } } }),
            templateManager._countBlocks({ type: 'moskel_verb_analyze', next: { block: { type: 'moskel_punct_period' } } }),
            templateManager._countBlocks(null),
          ];
        },
        check: ([cut, whole, pair, fixed, count, none]) => {
          assert.equal(cut, 'a'.repeat(25) + ' ' + 'b'.repeat(21) + '...');
          assert.equal(cut.length, 50);
          assert.equal(whole, 'x'.repeat(50));
          assert.equal(pair, 'y'.repeat(46) + '...');
          assert.deepEqual([fixed, count, none], ['', 2, 0]);
        } },
      { name: 'old records are upgraded once and written back; current ones stay as they are',
        templates: [
          { id: 'v1', name: 'Old', version: '1', blockCount: 7, color: null, blocks: { type: 'moskel_noun', fields: { TEXT: 'Old' } }, legacy: 'kept' },
          { id: 'v0', name: 'Older', color: 0, blocks: { type: 'moskel_verb_analyze' } },
          { id: 'v2', name: 'Current', version: '2', blocks: { type: 'moskel_noun' } },
        ],
        run: () => templateManager.getTemplates(),
        check: (list, storedList) => {
          assert.deepEqual(list.map((r) => [r.id, r.version, r.blockCount, r.previewText, r.color, r.icon, r.category]), [
            ['v1', '2', 1, 'Old', 330, 'custom', 'default'],
            ['v0', '2', 1, '', 0, 'custom', 'default'],
            ['v2', '2', undefined, undefined, undefined, undefined, undefined],
          ]);
          assert.equal(list[0].legacy, 'kept');
          assert.deepEqual(storedList, list);
        } },
      { name: 'an update changes the allowed fields only; null is a value; an unknown id answers null',
        templates: [record('t1', 'Before', GREETING)],
        run: () => [templateManager.updateTemplate('t1', { name: 'After', blocks: { type: 'moskel_other' }, description: null,
          blockCount: 9, id: 'x' }), templateManager.updateTemplate('nope', { name: 'X' })],
        check: ([updated, unknown], list) => {
          assert.deepEqual([updated.id, updated.name, updated.description, updated.blockCount, updated.blocks.type],
            ['t1', 'After', null, 3, 'moskel_noun']);
          assert.equal(unknown, null);
          assert.deepEqual(list, [updated]);
        } },
      { name: 'delete removes the record; an unknown id changes nothing',
        templates: [record('t1', 'One', GREETING), record('t2', 'Two', GREETING)],
        run: () => { templateManager.deleteTemplate('t1'); templateManager.deleteTemplate('nope'); return null; },
        check: (answer, list) => assert.deepEqual(list.map((r) => r.id), ['t2']) },
      { name: 'categories: orders follow the largest, deleting moves templates to the default category',
        templates: [record('t1', 'One', GREETING, { category: 'c1' }), record('t2', 'Two', GREETING, { category: 'c2' })],
        categories: [category('c1', 'Work', 1), category('c2', 'Home', 2)],
        run: () => {
          const removed = categoryManager.deleteCategory('c1');
          const created = categoryManager.createCategory('Later');
          return { removed, created, refusals: [categoryManager.deleteCategory('default'), categoryManager.deleteCategory('nope'),
            categoryManager.updateCategory('default', { name: 'X' }), categoryManager.updateCategory('nope', { name: 'X' })],
          renamed: categoryManager.updateCategory('c2', { name: 'House', id: 'zz', color: 0 }),
          names: categoryManager.getSortedCategories().map((c) => categoryManager.getCategoryDisplayName(c)),
          favourites: categoryManager.getCategoryDisplayName({ name: 'category.favorites' }),
          noKey: categoryManager.getCategoryDisplayName({ name: 'category.nothing' }) };
        },
        check: (r, list, categories) => {
          assert.equal(r.removed, true);
          assert.deepEqual([r.created.order, r.created.color, r.created.name], [3, 330, 'Later']);
          assert.deepEqual(r.refusals, [false, false, null, null]);
          assert.deepEqual([r.renamed.id, r.renamed.name, r.renamed.color], ['c2', 'House', 0]);
          assert.deepEqual(r.names, ['Default', 'House', 'Later']);
          assert.deepEqual([r.favourites, r.noKey], ['Favorites', 'category.nothing']);
          assert.deepEqual(list.map((t) => t.category), ['default', 'c2']);
          assert.deepEqual(categories.map((c) => c.id), ['c2', r.created.id]);
        } },
      { name: 'the first category gets order 1; sorting is stable with the default first',
        templates: [], categories: [category('b', 'B', 2), category('a', 'A', 1), category('z', 'Z', 1)],
        run: () => categoryManager.getSortedCategories().map((c) => c.id),
        check: (ids) => assert.deepEqual(ids, ['default', 'a', 'z', 'b']) },
      { name: 'an unreadable template store reads as empty and is not written until a real change',
        templates: 'not json{', run: () => templateManager.getTemplates(),
        check: (list, storedList, categories, raw) => {
          assert.deepEqual(list, []);
          assert.equal(raw.templates, 'not json{');
        } },
      { name: 'null elements are passed over; the store is not rewritten by the upgrade',
        templates: JSON.stringify([null, { id: 'v1', name: 'Old', version: '1', blocks: { type: 'moskel_noun' } }, 7]),
        run: () => templateManager.getTemplates().map((r) => [r.id, r.version]),
        check: (list, storedList, categories, raw) => {
          assert.deepEqual(list, [['v1', '2']]);
          assert.equal(raw.templates, JSON.stringify([null, { id: 'v1', name: 'Old', version: '1', blocks: { type: 'moskel_noun' } }, 7]));
        } },
      { name: 'a real change over an unreadable store keeps the old text aside',
        templates: '[{"id": broken', categories: '{"not": "a list"}',
        run: () => {
          const top = Blockly.serialization.blocks.append({ type: 'moskel_noun' }, workspace);
          templateManager.saveTemplate('New', top);
          categoryManager.createCategory('First');
          return null;
        },
        check: (answer, list, categories, raw) => {
          assert.deepEqual(list.map((r) => r.name), ['New']);
          assert.deepEqual(categories.map((c) => [c.name, c.order]), [['First', 1]]);
          assert.equal(raw.templatesAside, '[{"id": broken');
        } },
    ];

    test('store operations and the upgrade of old records', async () => {
      await page.evaluate((chainSource) => { window.__chain = new Function('entries', chainSource); },
        `return (${chainState.toString()})(entries);`);
      for (const c of STORE_CASES) {
        await seed(page, c.templates, c.categories);
        const answer = await page.evaluate(c.run);
        const raw = await page.evaluate((keys) => ({ templates: localStorage.getItem(keys[0]),
          categories: localStorage.getItem(keys[1]), templatesAside: localStorage.getItem(keys[0] + '-unreadable') }),
        [TEMPLATES_KEY, CATEGORIES_KEY]);
        const parse = (text) => { try { return JSON.parse(text); } catch { return null; } };
        try {
          c.check(answer, parse(raw.templates), parse(raw.categories), raw);
        } catch (error) {
          error.message = `${c.name}: ${error.message}`;
          throw error;
        }
      }
      assert.deepEqual(pageErrors(opened), []);
    });

    const FLYOUT_CASES = [
      { name: 'no templates', templates: [], categories: [],
        items: ['No templates saved', '──────────', 'Manage Categories', 'Import Template'] },
      { name: 'all in the default category: no category labels',
        templates: [record('a', 'Alpha', GREETING), record('b', 'Beta', GREETING, { category: '', icon: 'star' })],
        categories: [category('c1', 'Work', 1)],
        items: ['block:moskel_template_a', 'block:moskel_template_b', '──────────',
          'Edit: 📦 Alpha', 'Export: 📦 Alpha', 'Delete: 📦 Alpha', 'Edit: ⭐ Beta', 'Export: ⭐ Beta', 'Delete: ⭐ Beta',
          '──────────', 'Manage Categories', 'Import Template'] },
      { name: 'two categories: labels in sorted order; an unknown category shows under the default one',
        templates: [record('a', 'Alpha', GREETING, { category: 'c2' }), record('b', 'Beta', GREETING, { category: 'elsewhere' }),
          record('c', 'Gamma', GREETING, { category: 'c1' })],
        categories: [category('c2', 'Later', 2), category('c1', '<b>Work</b>', 1)],
        items: ['── Default ──', 'block:moskel_template_b', '── <b>Work</b> ──', 'block:moskel_template_c',
          '── Later ──', 'block:moskel_template_a', '──────────',
          'Edit: 📦 Alpha', 'Export: 📦 Alpha', 'Delete: 📦 Alpha', 'Edit: 📦 Beta', 'Export: 📦 Beta', 'Delete: 📦 Beta',
          'Edit: 📦 Gamma', 'Export: 📦 Gamma', 'Delete: 📦 Gamma', '──────────', 'Manage Categories', 'Import Template'] },
      { name: 'a stored record with an unusable colour and icon still shows, beside the others',
        templates: [record('bad', 'Bad', GREETING, { color: 'purple', icon: 'unicorn', blockCount: 'many' }),
          record('good', 'Good', GREETING, { color: 0 })],
        categories: [],
        items: ['block:moskel_template_bad', 'block:moskel_template_good', '──────────',
          'Edit: 📦 Bad', 'Export: 📦 Bad', 'Delete: 📦 Bad', 'Edit: 📦 Good', 'Export: 📦 Good', 'Delete: 📦 Good',
          '──────────', 'Manage Categories', 'Import Template'] },
    ];

    test('the My Templates flyout', async () => {
      for (const c of FLYOUT_CASES) {
        await seed(page, c.templates, c.categories);
        assert.deepEqual(await openMyTemplates(page), c.items, c.name);
      }
      // Block looks: hue 0 is red, an unusable colour the default pink; the tooltip counts blocks.
      const looks = await page.evaluate(() => workspace.getFlyout().getWorkspace().getTopBlocks(true).map((b) => ({
        colour: b.getColour(), tooltip: b.getTooltip(), label: b.inputList[0].fieldRow[0].getText(), code: javascriptGenerator.blockToCode(b) })));
      assert.deepEqual(looks.map((l) => [l.label, l.tooltip, l.code]),
        [['📦 Bad', '📦 Bad (0 blocks)', ''], ['📦 Good', '📦 Good (3 blocks)', '']]);
      const hues = await page.evaluate(() => [330, 0].map((hue) => Blockly.utils.colour.hueToHex(hue)));
      assert.deepEqual(looks.map((l) => l.colour), hues);
      assert.deepEqual(pageErrors(opened), []);
    });

    test('a dropped template becomes its chain at the origin, in one undo step', async () => {
      await seed(page, [record('g', 'Greeting', GREETING)]);
      // A chain of two at a known place; the template goes between them.
      const joinAt = await page.evaluate(() => {
        const top = Blockly.serialization.blocks.append({ type: 'moskel_noun', fields: { TEXT: 'First' }, x: 200, y: 100,
          next: { block: { type: 'moskel_noun', fields: { TEXT: 'Second' } } } }, workspace);
        const rect = top.getNextBlock().getSvgRoot().getBoundingClientRect();
        return { x: rect.left + 8, y: rect.top + 4 };
      });
      await h.settle(page, 20);
      await page.evaluate(() => workspace.clearUndo());
      await page.evaluate(() => projectManager.resetDirtyState());
      await waitForTitle('Untitled - Moskel');
      await openMyTemplates(page);
      await dropTemplate(page, joinAt);
      const after = await page.evaluate((reader) => {
        const chains = new Function(`return (${reader})()`)();
        const greeting = workspace.getTopBlocks(true).find((b) => b.getFieldValue('TEXT') === 'Hello');
        const at = greeting.getRelativeToSurfaceXY();
        const size = greeting.getHeightWidth();
        return { chains, centre: [Math.round(at.x + size.width / 2), Math.round(at.y + size.height / 2)],
          history: [workspace.getUndoStack().length, workspace.getRedoStack().length], code: getWorkspaceCode(),
          dirty: projectManager.hasUnsavedChanges() };
      }, CHAIN_READER.toString());
      assert.deepEqual(after.chains.map((c) => c.join(' ')).sort(), [
        'moskel_noun=First moskel_noun=Second',
        'moskel_noun=Hello moskel_verb_analyze moskel_other=world',
      ]);
      assert.deepEqual(after.centre, [0, 0]);
      assert.equal(after.history[0], 1, 'one undo step');
      assert.equal(after.dirty, true);
      await waitForTitle('Untitled * - Moskel');

      const step = async (redo) => {
        await page.evaluate((r) => workspace.undo(r), redo);
        await h.settle(page, 20);
        return page.evaluate((reader) => new Function(`return (${reader})()`)().map((c) => c.join(' ')).sort(), CHAIN_READER.toString());
      };
      assert.deepEqual(await step(false), ['moskel_noun=First moskel_noun=Second']);
      assert.deepEqual(await step(true), ['moskel_noun=First moskel_noun=Second',
        'moskel_noun=Hello moskel_verb_analyze moskel_other=world']);
      // However far back, the stand-in block never comes back.
      await page.evaluate(() => { while (workspace.getUndoStack().length) workspace.undo(false); });
      await h.settle(page, 20);
      assert.equal(await page.evaluate(() => workspace.getAllBlocks(false).some((b) => b.type.startsWith('moskel_template_'))), false);
      assert.deepEqual(pageErrors(opened), []);
    });

    const LIMIT_CASES = [
      { name: '90 blocks and a template of 10 make 100', existing: 90, size: 10, count: 100, added: true, bubble: true },
      { name: '95 blocks and a template of 10 would make 105: nothing is added', existing: 95, size: 10, count: 95,
        added: false, bubble: true },
      { name: '99 blocks and a template of 1 make 100', existing: 99, size: 1, count: 100, added: true, bubble: true },
      { name: 'a template the editor cannot build adds nothing', existing: 3, size: 2, broken: true, count: 3, added: false,
        bubble: false },
    ];

    test('the block limit at expansion, and a template that cannot be built', async () => {
      for (const c of LIMIT_CASES) {
        const entries = Array.from({ length: c.size }, (_, i) => ['moskel_noun', 'T' + i]);
        const big = record('big', 'Big', entries);
        if (c.broken) big.blocks.next.block.type = 'moskel_no_such_block';
        await seed(page, [big]);
        await page.evaluate((n) => {
          let state = null;
          for (let i = 0; i < n; i += 1) state = { type: 'moskel_noun', fields: { TEXT: 'E' + i }, ...(state ? { next: { block: state } } : {}) };
          Blockly.serialization.blocks.append({ ...state, x: 3000, y: 3000 }, workspace);
        }, c.existing);
        await h.settle(page, 20);
        await page.evaluate(() => workspace.clearUndo());
        const box = await workspaceBox(page);
        await openMyTemplates(page);
        await dropTemplate(page, { x: box.x + box.width * 0.6, y: box.y + box.height * 0.7 });
        const result = await page.evaluate(() => ({
          count: workspace.getAllBlocks(false).length,
          stand: workspace.getAllBlocks(false).some((b) => b.type.startsWith('moskel_template_')),
          added: workspace.getAllBlocks(false).some((b) => b.getFieldValue('TEXT') === 'T0'),
          counter: document.getElementById('blockCount').textContent,
          bubble: document.querySelector('#blockCounter .block-limit-tooltip') !== null,
          undo: workspace.getUndoStack().length,
        }));
        assert.deepEqual([result.count, result.added, result.stand, result.counter], [c.count, c.added, false, String(c.count)], c.name);
        assert.equal(result.bubble, c.bubble, c.name);
        assert.equal(result.undo, c.added ? 1 : 0, c.name);
      }
      assert.ok(opened.messages.some((m) => m.text.startsWith('Failed to expand template:')));
      assert.deepEqual(pageErrors(opened), []);
    });

    test('Save as Template from the block context menu and its name dialog', async () => {
      await seed(page, []);
      const second = await page.evaluate(() => {
        const top = Blockly.serialization.blocks.append({ type: 'moskel_noun', fields: { TEXT: 'One' }, x: 150, y: 80,
          next: { block: { type: 'moskel_noun', fields: { TEXT: 'Two' }, next: { block: { type: 'moskel_verb_analyze' } } } } }, workspace);
        const rect = top.getNextBlock().getSvgRoot().getBoundingClientRect();
        return { x: rect.left + 6, y: rect.top + 6 };
      });
      const menuItem = page.locator('.blocklyContextMenu .blocklyMenuItem', { hasText: 'Save as Template' });
      const ask = async () => {
        await page.mouse.click(second.x, second.y, { button: 'right' });
        await menuItem.click();
        await page.waitForSelector('#templateNameModal.modal-visible');
      };

      // Escape with the focus outside the field closes it like Cancel; blanks store nothing.
      await ask();
      await page.locator('#templateNameModal .modal-header h3').click();
      await page.keyboard.press('Escape');
      await page.waitForSelector('#templateNameModal:not(.modal-visible)', { state: 'attached' });
      await ask();
      await page.fill('#templateNameInput', '   ');
      await page.click('#btnSaveTemplateName');
      await ask();
      await page.click('#btnCloseTemplateNameModal');
      await ask();
      await page.fill('#templateNameInput', '  Pair  ');
      await page.press('#templateNameInput', 'Enter');
      await page.waitForFunction(() => templateManager.getTemplates().length > 0);
      await h.settle(page, 20);
      const saved = await page.evaluate(() => templateManager.getTemplates().map((r) => [r.name, r.blockCount, r.previewText]));
      assert.deepEqual(saved, [['Pair', 2, 'Two']]);

      // Not offered for blocks in the toolbox flyout.
      await page.locator('.blocklyToolboxCategory').first().click();
      await page.waitForFunction(() => workspace.getFlyout().getWorkspace().getTopBlocks().length > 0);
      const offered = await page.evaluate(() => {
        const ids = (block) => Blockly.ContextMenuRegistry.registry
          .getContextMenuOptions({ block, focusedNode: block }, new MouseEvent('contextmenu')).map((o) => o.id);
        return { flyout: ids(workspace.getFlyout().getWorkspace().getTopBlocks()[0]), workspace: ids(workspace.getTopBlocks()[0]) };
      });
      assert.ok(!offered.flyout.includes('save_as_template'));
      assert.ok(offered.workspace.includes('save_as_template'));
      assert.deepEqual(pageErrors(opened), []);
    });

    test('the template editor: save, cancel, checks and a new category', async () => {
      await seed(page, [record('r', 'Red one', GREETING, { color: 0, category: 'elsewhere', previewText: 'Hello world',
        description: '<i>desc</i>' })], [category('c1', '<b>Work</b>', 1)]);
      const openEditor = async () => {
        await openMyTemplates(page);
        await clickFlyoutButton(page, 'Edit: 📦 Red one');
        await page.waitForSelector('#templateEditorModal.modal-visible');
      };
      await openEditor();
      const shown = await page.evaluate(() => ({
        name: document.getElementById('templateName').value,
        description: document.getElementById('templateDescription').value,
        colour: document.querySelector('.color-option.selected').dataset.colorName,
        icon: document.querySelector('.icon-option.selected').dataset.icon,
        options: [...document.querySelectorAll('#templateCategory option')].map((o) => [o.value, o.textContent, o.selected]),
        border: document.querySelector('.template-preview-box').style.borderLeftColor,
        preview: ['templatePreviewIcon', 'templatePreviewName', 'templatePreviewBlocks', 'templatePreviewText']
          .map((id) => document.getElementById(id).textContent),
        icons: document.querySelectorAll('.icon-option').length,
        colours: [...document.querySelectorAll('.color-option')].map((o) => o.dataset.color).join(' '),
      }));
      assert.deepEqual(shown, {
        name: 'Red one', description: '<i>desc</i>', colour: 'red', icon: 'custom',
        options: [['default', 'Default', true], ['c1', '<b>Work</b>', false]],
        border: await hsl(0), preview: ['📦', 'Red one', '(3 blocks)', 'Hello world'],
        icons: 16, colours: '120 180 230 290 330 0 30 60',
      });

      // A blank name: the notice, the dialog stays, nothing stored.
      await clearDialogs();
      await page.fill('#templateName', '   ');
      assert.equal(await page.textContent('#templatePreviewName'), '   ');
      await page.click('#btnSaveTemplateEdit');
      assert.deepEqual(await alertsAfter(), ['Please enter a template name.']);
      assert.equal(await page.locator('#templateEditorModal.modal-visible').count(), 1);
      assert.equal(JSON.parse(await stored(page))[0].name, 'Red one');

      // Cancel keeps the template; the new category stays.
      page.once('dialog', (dialog) => dialog.accept('Fresh'));
      await page.click('.icon-option[data-icon="rocket"]');
      await page.click('#btnNewCategory');
      await page.waitForFunction(() => document.getElementById('templateCategory').selectedOptions[0].textContent === 'Fresh');
      await page.click('#btnCancelTemplateEdit');
      assert.equal(await page.locator('#templateEditorModal.modal-visible').count(), 0);
      const afterCancel = await page.evaluate(() => ({ template: templateManager.getTemplateById('r'),
        categories: categoryManager.getUserCategories().map((c) => [c.name, c.color, c.order]) }));
      assert.deepEqual([afterCancel.template.name, afterCancel.template.icon, afterCancel.template.category],
        ['Red one', 'custom', 'elsewhere']);
      assert.deepEqual(afterCancel.categories, [['<b>Work</b>', 330, 1], ['Fresh', 0, 2]]);

      // Save: trimmed name, blank description, hue 0 untouched, the default category for an unknown one.
      await openEditor();
      await page.fill('#templateName', '  Renamed  ');
      await page.fill('#templateDescription', '   ');
      await page.click('.icon-option[data-icon="chat"]');
      await page.click('#btnSaveTemplateEdit');
      await page.waitForSelector('#templateEditorModal:not(.modal-visible)', { state: 'attached' });
      const saved = await page.evaluate(() => templateManager.getTemplateById('r'));
      assert.deepEqual([saved.name, saved.description, saved.icon, saved.color, saved.category, saved.blockCount],
        ['Renamed', '', 'chat', 0, 'default', 3]);
      assert.ok((await openMyTemplates(page)).includes('Edit: 💬 Renamed'));

      // Recategorise, and Escape closes without storing.
      await clickFlyoutButton(page, 'Edit: 💬 Renamed');
      await page.waitForSelector('#templateEditorModal.modal-visible');
      await page.selectOption('#templateCategory', 'c1');
      await page.click('#btnSaveTemplateEdit');
      await page.waitForSelector('#templateEditorModal:not(.modal-visible)', { state: 'attached' });
      assert.equal(await page.evaluate(() => templateManager.getTemplateById('r').category), 'c1');
      await page.evaluate(() => templateManager.showTemplateEditor('r'));
      await page.fill('#templateName', 'Not kept');
      await page.keyboard.press('Escape');
      await page.waitForSelector('#templateEditorModal:not(.modal-visible)', { state: 'attached' });
      assert.equal(await page.evaluate(() => templateManager.getTemplateById('r').name), 'Renamed');

      // A template deleted while its editor is open cannot be saved.
      await clearDialogs();
      await page.evaluate(() => templateManager.showTemplateEditor('r'));
      await page.evaluate(() => templateManager.deleteTemplate('r'));
      await page.click('#btnSaveTemplateEdit');
      assert.deepEqual(await alertsAfter(), ['Failed to save template.']);
      await page.click('#btnCloseTemplateEditor');
      assert.deepEqual(pageErrors(opened), []);
    });

    test('the category editor: add, rename, delete', async () => {
      await seed(page, [record('w', 'Worky', GREETING, { category: 'c1' })], [category('c1', '<b>Work</b>', 1, 0)]);
      await openMyTemplates(page);
      await clickFlyoutButton(page, 'Manage Categories');
      await page.waitForSelector('#categoryEditorModal.modal-visible');
      const rows = () => page.evaluate(() => [...document.querySelectorAll('#categoryList .category-item')].map((row) => [
        row.querySelector('.category-item-name').textContent,
        row.querySelector('.category-item-color').style.backgroundColor,
        [...row.querySelectorAll('.category-item-actions > *')].map((el) => el.title || el.textContent).join(','),
      ]));
      assert.deepEqual(await rows(), [['Default', await hsl(330), 'System'], ['<b>Work</b>', await hsl(0), 'Edit,Delete']]);

      // An empty field only takes the focus; a name that exists already makes a second category.
      await page.click('#btnAddCategory');
      assert.equal(await page.evaluate(() => document.activeElement.id), 'newCategoryName');
      await page.fill('#newCategoryName', '  <b>Work</b> ');
      await page.press('#newCategoryName', 'Enter');
      await page.fill('#newCategoryName', 'Home');
      await page.click('#btnAddCategory');
      assert.deepEqual((await rows()).map((r) => r[0]), ['Default', '<b>Work</b>', '<b>Work</b>', 'Home']);
      assert.equal(await page.inputValue('#newCategoryName'), '');

      // Renaming: to blanks or to the same name changes nothing; a new name is stored and listed.
      const rename = async (row, answer) => {
        page.once('dialog', (dialog) => (answer === null ? dialog.dismiss() : dialog.accept(answer)));
        await page.locator('#categoryList .category-item').nth(row).locator('.category-btn-edit').click();
        await h.settle(page, 20);
      };
      const before = await stored(page, CATEGORIES_KEY);
      await rename(3, '   ');
      await rename(3, ' Home ');
      await rename(3, null);
      assert.equal(await stored(page, CATEGORIES_KEY), before);
      await rename(3, 'House');
      assert.deepEqual((await rows()).map((r) => r[0]), ['Default', '<b>Work</b>', '<b>Work</b>', 'House']);

      // Deleting asks first; Cancel keeps, OK moves the category's templates to the default one.
      await clearDialogs();
      await queueAnswers([false, true]);
      await page.locator('#categoryList .category-item').nth(1).locator('.category-btn-delete').click();
      await h.settle(page, 50);
      const asked = async (n) => {
        for (let tries = 0; tries < 100; tries += 1) {
          const requests = (await host.get('/__test/dialogs')).requests.filter((r) => r.kind === 'confirm');
          if (requests.length >= n) return requests;
          await h.settle(page, 20);
        }
        throw new Error('the delete question was not asked');
      };
      await asked(1);
      await h.settle(page, 50);
      assert.equal((await rows()).length, 4);
      await page.locator('#categoryList .category-item').nth(1).locator('.category-btn-delete').click();
      const questions = await asked(2);
      assert.equal(questions[0].message, 'Delete this category?\n<b>Work</b>');
      await page.waitForFunction(() => document.querySelectorAll('#categoryList .category-item').length === 3);
      assert.equal(await page.evaluate(() => templateManager.getTemplateById('w').category), 'default');
      await page.click('#btnCloseCategoryEditorFooter');
      assert.equal(await page.locator('#categoryEditorModal.modal-visible').count(), 0);
      assert.deepEqual(await openMyTemplates(page), ['block:moskel_template_w', '──────────', 'Edit: 📦 Worky', 'Export: 📦 Worky', 'Delete: 📦 Worky',
        '──────────', 'Manage Categories', 'Import Template']);
    });

    test('deleting a template from the flyout asks first', async () => {
      await seed(page, [record('d', 'Doomed', GREETING), record('k', 'Kept', GREETING)]);
      await clearDialogs();
      await queueAnswers([false, true]);
      await openMyTemplates(page);
      await clickFlyoutButton(page, 'Delete: 📦 Doomed');
      await h.settle(page, 50);
      for (let tries = 0; tries < 100; tries += 1) {
        if ((await host.get('/__test/dialogs')).requests.length >= 1) break;
        await h.settle(page, 20);
      }
      await h.settle(page, 50);
      assert.equal(await page.evaluate(() => templateManager.getTemplates().length), 2);
      await openMyTemplates(page);
      await clickFlyoutButton(page, 'Delete: 📦 Doomed');
      await page.waitForFunction(() => templateManager.getTemplates().length === 1);
      const requests = (await host.get('/__test/dialogs')).requests;
      assert.deepEqual(requests.map((r) => r.message), ['Delete this template?\nDoomed', 'Delete this template?\nDoomed']);
      assert.equal(await page.evaluate(() => templateManager.getTemplates()[0].id), 'k');
    });

    // Documents as a file would carry them; each is refused by the page with the member it names.
    const BAD_IMPORTS = [
      { name: 'template null', data: { type: 'moskel-template', template: null }, member: 'template' },
      { name: 'no name', data: { type: 'moskel-template', template: { blocks: { type: 'moskel_noun' } } }, member: 'name' },
      { name: 'blank name', data: { type: 'moskel-template', template: { name: '  ', blocks: { type: 'moskel_noun' } } }, member: 'name' },
      { name: 'no blocks', data: { type: 'moskel-template', template: { name: 'X' } }, member: 'blocks' },
      { name: 'blocks a list', data: { type: 'moskel-template', template: { name: 'X', blocks: [1] } }, member: 'blocks' },
    ];
    // Optional members a file from another hand may hold that this page cannot use: each takes its
    // default, as a missing one does, and the template comes in.
    const UNUSABLE_MEMBERS = [
      ['colour a hex text', { color: '#4a90d9' }],
      ['colour out of range', { color: 361 }],
      ['colour below 0', { color: -1 }],
      ['unknown icon', { icon: 'unicorn' }],
      ['icon an inherited name', { icon: 'toString' }],
      ['description a number', { description: 5 }],
      ['category an object', { category: {} }],
    ];

    test('taking a template file in: defaults, trusted counts and refusals', async () => {
      await seed(page, []);
      const results = await page.evaluate(([bad, unusable]) => {
        const good = (template, extra = {}) => templateManager.importTemplate({ type: 'moskel-template', template, ...extra });
        const chain = { type: 'moskel_noun', id: 'keep', fields: { TEXT: 'Hi' }, next: { block: { type: 'moskel_verb_analyze' } } };
        return {
          plain: good({ name: ' Spaced ', blocks: chain, blockCount: 0, previewText: '', color: null }, { exportedFrom: 'Elsewhere' }),
          trusted: good({ name: 'Trusted', blocks: chain, blockCount: 999, previewText: 'given', color: 0, icon: 'gem',
            category: 'c-from-elsewhere', description: 'd' }),
          refused: bad.map((c) => [templateManager.importTemplate(c.data), templateManager.importProblem(c.data)?.member]),
          defaulted: unusable.map(([, members]) => {
            const made = good({ name: 'U', blocks: { type: 'moskel_noun' }, ...members });
            return made && [made.color, made.icon, made.category, made.description];
          }),
          wrongType: templateManager.importTemplate({ type: 'Moskel-Template', template: { name: 'X', blocks: chain } }),
          count: templateManager.getTemplates().length,
        };
      }, [BAD_IMPORTS, UNUSABLE_MEMBERS]);
      const p = results.plain;
      assert.deepEqual([p.name, p.blockCount, p.previewText, p.color, p.icon, p.category, p.description, p.importedFrom,
        p.version, p.blocks.id], [' Spaced ', 2, 'Hi', 330, 'custom', 'default', '', 'Elsewhere', '2', 'keep']);
      assert.match(p.importedAt, /Z$/);
      const tr = results.trusted;
      assert.deepEqual([tr.blockCount, tr.previewText, tr.color, tr.icon, tr.category, 'importedFrom' in tr],
        [999, 'given', 0, 'gem', 'c-from-elsewhere', false]);
      BAD_IMPORTS.forEach((c, i) => assert.deepEqual(results.refused[i], [null, c.member], c.name));
      UNUSABLE_MEMBERS.forEach(([name], i) => assert.deepEqual(results.defaulted[i], [330, 'custom', 'default', ''], name));
      assert.equal(results.wrongType, null);
      assert.equal(results.count, 2 + UNUSABLE_MEMBERS.length);
      // The imported template from another page's category shows with the default ones.
      assert.deepEqual((await openMyTemplates(page)).slice(0, 2), ['block:moskel_template_' + p.id, 'block:moskel_template_' + tr.id]);
    });

    test('the suggested file name', async () => {
      const names = await page.evaluate(() => ['Greeting: world', 'a<b>c:d"e/f\\g|h?i*j', 'tab\tand  spaces\u3000wide',
        'x'.repeat(60), 'y'.repeat(49) + '😀'].map((n) => templateExportManager.sanitizeFileName(n)));
      assert.deepEqual(names, ['Greeting__world', 'a_b_c_d_e_f_g_h_i_j', 'tab_and_spaces_wide', 'x'.repeat(50), 'y'.repeat(49)]);
    });
  });

  describe('template files', () => {
    let folder;

    before(async () => {
      for (const [cmd, args] of [['export_template', { path: 'x', template: null }], ['import_template', { path: 'x' }]]) {
        assert.ok(await h.hostHasCommand(host, cmd, args), `the browser-test host does not answer ${cmd}`);
      }
      folder = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-templates-'));
    });

    after(async () => {
      if (folder) fs.rmSync(folder, { recursive: true, force: true });
    });

    async function requests() {
      return (await host.get('/__test/dialogs')).requests;
    }

    // Clicks a flyout button and waits until the flow behind it has logged `line`.
    async function run(button, answers, line) {
      await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
      await host.post('/__test/dialogs', { answers });
      opened.messages.length = 0;
      await openMyTemplates(page);
      await clickFlyoutButton(page, button);
      await h.waitForConsole(opened.messages, line);
    }

    async function alerts() {
      let found = [];
      for (let tries = 0; tries < 100 && found.length === 0; tries += 1) {
        found = (await requests()).filter((r) => r.kind === 'alert').map((r) => r.message);
        if (found.length === 0) await h.settle(page, 20);
      }
      return found;
    }

    test('export then import gives the same template', async () => {
      await seed(page, [record('x', 'Greeting: world', GREETING, { color: 0, icon: 'gem', category: 'c1',
        description: '<b>d</b>', previewText: 'Hello world' })], [category('c1', 'Work', 1)]);
      const file = path.join(folder, 'Greeting.MOSKEL-TEMPLATE');
      await run('Export: 💎 Greeting: world', [file], 'Template exported successfully:');
      const asked = (await requests()).find((r) => r.kind === 'save');
      assert.match(asked.defaultName, /^Greeting__world/);
      const text = fs.readFileSync(file, 'utf8');
      assert.match(text, /^\{\n {2}"exportedAt": "\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z",\n/);
      const document = JSON.parse(text);
      assert.deepEqual([document.type, document.version, document.exportedFrom], ['moskel-template', '1.0.0', 'Moskel Vav v1.2.0']);
      assert.deepEqual(Object.keys(document.template),
        ['blockCount', 'blocks', 'category', 'color', 'description', 'icon', 'name', 'previewText']);

      await run('Import Template', [file], 'Template imported successfully:');
      const [original, imported] = await page.evaluate(() => templateManager.getTemplates());
      assert.notEqual(imported.id, original.id);
      for (const key of ['name', 'description', 'color', 'icon', 'category', 'blocks', 'blockCount', 'previewText']) {
        assert.deepEqual(imported[key], original[key], key);
      }
      assert.equal(imported.importedFrom, 'Moskel Vav v1.2.0');
      assert.deepEqual(await alerts(), []);
      const items = await openMyTemplates(page);
      assert.deepEqual(items.filter((i) => i.startsWith('block:')), ['block:moskel_template_x', 'block:moskel_template_' + imported.id]);
    });

    test('an import from the open flyout shows the new template in it at once', async () => {
      await seed(page, []);
      const file = path.join(folder, 'Fresh.moskel-template');
      fs.writeFileSync(file, JSON.stringify({ type: 'moskel-template', template: { name: 'Fresh', blocks: { type: 'moskel_noun' } } }));
      await run('Import Template', [file], 'Template imported successfully:');
      const shown = await page.evaluate(() => ({
        open: workspace.getFlyout().isVisible(),
        texts: workspace.getFlyout().getContents().filter((item) => item.getType() === 'button')
          .map((item) => item.getElement().getButtonText()),
        blocks: workspace.getFlyout().getContents().filter((item) => item.getType() === 'block').length,
      }));
      assert.deepEqual(shown, { open: true, texts: ['Edit: 📦 Fresh', 'Export: 📦 Fresh', 'Delete: 📦 Fresh', 'Manage Categories', 'Import Template'],
        blocks: 1 });
    });

    test('a file from another hand with a colour and an icon this page cannot use comes in with the defaults', async () => {
      await seed(page, []);
      const file = path.join(folder, 'Other.moskel-template');
      fs.writeFileSync(file, JSON.stringify({ type: 'moskel-template', template: { name: 'Other', blocks: { type: 'moskel_noun' },
        color: '#4a90d9', icon: '<img>' } }));
      await run('Import Template', [file], 'Template imported successfully:');
      const [imported] = await page.evaluate(() => templateManager.getTemplates());
      assert.deepEqual([imported.name, imported.color, imported.icon], ['Other', 330, 'custom']);
      assert.deepEqual(await alerts(), []);
      const texts = await page.evaluate(() => workspace.getFlyout().getContents().filter((item) => item.getType() === 'button')
        .map((item) => item.getElement().getButtonText()));
      assert.ok(texts.includes('Edit: 📦 Other'), texts.join(', '));
    });

    // Files the page is handed; each gives its notice and stores nothing.
    const BAD_FILES = [
      { name: 'a wrong extension', file: 'plain.json', text: '{}', byBackend: true,
        notice: 'Import failed: File must have .moskel-template extension' },
      { name: 'not JSON', file: 'broken.moskel-template', text: '{"type": "moskel-template",', byBackend: true,
        notice: /^Import failed: Failed to parse template file: / },
      { name: 'template null', file: 'null.moskel-template', text: '{"type": "moskel-template", "template": null}',
        notice: 'Import failed: The template in the file has no usable "template"' },
    ];

    test('bad files are refused with a notice and store nothing', async () => {
      await seed(page, [record('k', 'Kept', GREETING)]);
      const before = await page.evaluate((key) => localStorage.getItem(key), TEMPLATES_KEY);
      for (const c of BAD_FILES) {
        const file = path.join(folder, c.file);
        fs.writeFileSync(file, c.text);
        // The backend refuses some files itself, the page the others.
        await run('Import Template', [file], c.byBackend ? 'Import error:' : 'Failed to import template');
        const notices = await alerts();
        assert.equal(notices.length, 1, c.name);
        if (c.notice instanceof RegExp) assert.match(notices[0], c.notice, c.name);
        else assert.equal(notices[0], c.notice, c.name);
        assert.equal(await page.evaluate((key) => localStorage.getItem(key), TEMPLATES_KEY), before, c.name);
      }
      // Cancelled dialogs end both flows silently; a write that fails gives its notice.
      await run('Import Template', [null], 'Import cancelled');
      await run('Export: 📦 Kept', [null], 'Export cancelled');
      assert.deepEqual(await alerts(), []);
      await run('Export: 📦 Kept', [path.join(folder, 'no-such-folder', 'x.moskel-template')], 'Export failed:');
      assert.match((await alerts())[0], /^Export failed: Failed to write file: /);
      assert.deepEqual(pageErrors(opened), []);
    });
  });

  describe('a newcomer saves, finds, drops, edits and recategorises a template', () => {
    const LANGUAGES = [
      { locale: 'ja', saveAs: 'テンプレートとして保存', edit: '編集', manage: 'カテゴリ管理', blocks: 'ブロック',
        exportAs: 'エクスポート', importOne: 'テンプレートをインポート', dsl: '_N:Report _V:要約して' },
      { locale: 'en', saveAs: 'Save as Template', edit: 'Edit', manage: 'Manage Categories', blocks: 'blocks',
        exportAs: 'Export', importOne: 'Import Template', dsl: '_N:Report _V:summarize' },
      { locale: 'fr', saveAs: 'Enregistrer comme modèle', edit: 'Modifier', manage: 'Gérer les catégories', blocks: 'blocs',
        exportAs: 'Exporter', importOne: 'Importer un modèle', dsl: '_N:Report _V:résumer' },
    ];

    // As a user who switches the language: each language starts from empty stores.
    for (const lang of LANGUAGES) {
      test(lang.locale, async () => {
        await page.evaluate((locale) => { if (getLocale() !== locale) window.i18n.setLocale(locale); }, lang.locale);
        await seed(page, undefined, undefined);
        const at = await page.evaluate(() => {
          const top = Blockly.serialization.blocks.append({ type: 'moskel_noun', fields: { TEXT: 'Report' }, x: 150, y: 80,
            next: { block: { type: 'moskel_verb_summarize' } } }, workspace);
          const rect = top.getSvgRoot().getBoundingClientRect();
          return { x: rect.left + 6, y: rect.top + 6 };
        });
        await page.mouse.click(at.x, at.y, { button: 'right' });
        await page.locator('.blocklyContextMenu .blocklyMenuItem', { hasText: lang.saveAs }).click();
        await page.waitForSelector('#templateNameModal.modal-visible');
        assert.equal(await page.textContent('#templateNameModal h3'), lang.saveAs);
        await page.fill('#templateNameInput', 'Weekly');
        await page.click('#btnSaveTemplateName');
        await page.waitForFunction(() => templateManager.getTemplates().length === 1);
        await page.evaluate(() => { workspace.clear(); workspace.clearUndo(); });

        const items = await openMyTemplates(page);
        const id = await page.evaluate(() => templateManager.getTemplates()[0].id);
        assert.deepEqual(items.slice(0, 3), ['block:moskel_template_' + id, '──────────', `${lang.edit}: 📦 Weekly`]);
        const tooltip = await page.evaluate(() => workspace.getFlyout().getWorkspace().getTopBlocks()[0].getTooltip());
        assert.equal(tooltip, `📦 Weekly (2 ${lang.blocks})`);
        const box = await page.locator('#blocklyDiv').boundingBox();
        await dropTemplate(page, { x: box.x + box.width / 2, y: box.y + box.height / 2 });
        assert.equal(await page.evaluate(() => getWorkspaceCode()), lang.dsl);

        // A category made in the category editor, then the template moved into it.
        page.once('dialog', (dialog) => dialog.dismiss());
        await openMyTemplates(page);
        await clickFlyoutButton(page, lang.manage);
        await page.waitForSelector('#categoryEditorModal.modal-visible');
        await page.fill('#newCategoryName', 'Routine');
        await page.click('#btnAddCategory');
        await page.click('#btnCloseCategoryEditor');
        await openMyTemplates(page);
        await clickFlyoutButton(page, `${lang.edit}: 📦 Weekly`);
        await page.waitForSelector('#templateEditorModal.modal-visible');
        const categoryId = await page.evaluate(() => categoryManager.getUserCategories()[0].id);
        await page.selectOption('#templateCategory', categoryId);
        await page.click('.icon-option[data-icon="leaf"]');
        await page.click('#btnSaveTemplateEdit');
        await page.waitForSelector('#templateEditorModal:not(.modal-visible)', { state: 'attached' });
        const after = await openMyTemplates(page);
        assert.deepEqual(after.slice(0, 2), ['block:moskel_template_' + id, '──────────']);
        assert.ok(after.includes(`${lang.edit}: 🌿 Weekly`));

        // Out to a file and back in.
        const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'moskel-newcomer-'));
        try {
          const file = path.join(folder, 'weekly.moskel-template');
          await host.post('/__test/dialogs', { answers: [file, file] });
          opened.messages.length = 0;
          await clickFlyoutButton(page, `${lang.exportAs}: 🌿 Weekly`);
          await h.waitForConsole(opened.messages, 'Template exported successfully:');
          await openMyTemplates(page);
          await clickFlyoutButton(page, lang.importOne);
          await h.waitForConsole(opened.messages, 'Template imported successfully:');
          const copies = await page.evaluate(() => templateManager.getTemplates().map((r) => [r.name, r.icon, r.category]));
          assert.deepEqual(copies, [['Weekly', 'leaf', categoryId], ['Weekly', 'leaf', categoryId]]);
        } finally {
          fs.rmSync(folder, { recursive: true, force: true });
        }
        assert.deepEqual(pageErrors(opened), []);
      });
    }
  });
});
