// The block editor's tooltips, menus and field drop-downs in the real window, at the smallest, a
// middle and the largest supported size, in every language and both modes: shown for a block near
// the drawing area's right edge with the real mouse, each lies whole above the preview column
// beside the area (every point just inside its edges belongs to it). And as the focus moves on: a
// control outside the editor that takes it closes an open menu or text editor (the typed text kept),
// and a rebuild for a language after a focused block went leaves the next block's menu working.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startApp, waitInPage, windowOrigin, click, typeInto } = require('./app-driver');

const APP = process.env.MOSKEL_APP;
const SIZES = [[800, 600], [1280, 720], [1920, 1080]];
const LOCALES = ['ja', 'en', 'fr'];
const MODES = ['light', 'dark'];

// A noun block whose right edge lies just inside the drawing area's visible right edge (left of its
// scrollbar), its top at `fraction` of the area's height; with a drop-down field of the editor's
// own after its text when `choices` are given. Returns where the block lies and the middle of its
// last field.
const PLACE_BLOCK = `(async (fraction, choices) => {
  const block = workspace.newBlock('moskel_noun', 'edge-block');
  if (choices) block.inputList[0].appendField(new Blockly.FieldDropdown(choices.map((text) => [text, text])), 'CHOICE');
  block.initSvg();
  block.render();
  // The editor measures the texts again once their font has been laid out: the block moves until
  // it stands where it should.
  for (let moves = 0; moves < 20; moves++) {
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const area = workspace.getParentSvg().getBoundingClientRect();
    const now = block.getSvgRoot().getBoundingClientRect();
    const dx = area.right - 24 - now.right;
    const dy = area.top + area.height * fraction - now.top;
    if (Math.abs(dx) < 1 && Math.abs(dy) < 1) break;
    block.moveBy(dx / workspace.scale, dy / workspace.scale);
  }
  const box = block.getSvgRoot().getBoundingClientRect();
  const fields = block.inputList[0].fieldRow;
  const last = fields[fields.length - 1].getSvgRoot().getBoundingClientRect();
  return { block: { left: box.left, right: box.right, y: box.top + box.height / 2 },
    field: { x: last.left + last.width / 2, y: last.top + last.height / 2 } };
})`;

// The middle of the open menu's item that deletes the block.
const DELETE_ITEM = `(() => {
  const item = [...document.querySelectorAll('.blocklyWidgetDiv .blocklyMenuItem')]
    .find((candidate) => candidate.textContent.startsWith(Blockly.Msg.DELETE_BLOCK));
  const box = item.getBoundingClientRect();
  return { x: box.left + box.width / 2, y: box.top + box.height / 2 };
})()`;

// The box of the first shown element of `selector` once it is shown and stands still, or null.
const SHOWN_BOX = `((selector) => {
  const element = document.querySelector(selector);
  if (!element || getComputedStyle(element).display === 'none' || getComputedStyle(element).visibility === 'hidden') return null;
  if (document.getAnimations().some((animation) => animation.playState === 'running')) return null;
  const box = element.getBoundingClientRect();
  return box.width > 0 && box.height > 0 ? { left: box.left, top: box.top, right: box.right, bottom: box.bottom } : null;
})`;

// What lies at the points just inside the corners and edge middles of `selector`'s box, where that
// is not inside the element that `owner` names, and whether the box lies inside the window.
const COVERED = `((selector, owner) => {
  const box = document.querySelector(selector).getBoundingClientRect();
  const xs = [box.left + 2, box.left + box.width / 2, box.right - 2];
  const ys = [box.top + 2, box.top + box.height / 2, box.bottom - 2];
  const name = (element) => element ? element.localName + (element.id ? '#' + element.id : '')
    + [...element.classList].map((c) => '.' + c).join('') : 'nothing';
  const covered = [];
  for (const x of xs) {
    for (const y of ys) {
      const hit = document.elementFromPoint(x, y);
      if (!hit || !hit.closest(owner)) covered.push(\`(\${Math.round(x)}, \${Math.round(y)}): \${name(hit)}\`);
    }
  }
  const inWindow = box.left >= 0 && box.top >= 0 && box.right <= innerWidth && box.bottom <= innerHeight;
  return { covered, inWindow, box: [box.left, box.top, box.right, box.bottom].map(Math.round) };
})`;

// Drop-down choices, more than the lowest drawing area holds (each with words of its own at both
// ends, which the field would otherwise show beside its menu).
const CHOICES = Array.from({ length: 14 }, (_, i) => `${i + 1}: a choice of the list, number ${i + 1}`);

function mouseTo(origin, point) {
  execFileSync('xdotool', ['mousemove', String(Math.round(origin.x + point.x)), String(Math.round(origin.y + point.y))]);
}

describe('the block editor\'s popups beside the preview column', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  // A program of its own for each language, which it takes before any block goes: what one
  // language leaves behind (a popup still open after a failure) never meets the next.
  for (const locale of LOCALES) {
    it(`shows a block's tooltip, menu and field drop-down whole near the area's right edge in ${locale}`, async () => {
      const app = await startApp(APP);
      try {
        await showsPopupsWhole(app, locale);
      } finally {
        await app.stop();
      }
    });
  }
});

async function showsPopupsWhole(app, locale) {
  const { page } = app;
  await waitInPage(page, 'the start-up', `typeof workspace !== 'undefined' && workspace !== null &&
    !!document.querySelector('.blocklyToolboxCategory')`);
  await page.evaluate(`(i18n.setLocale('${locale}'), 1)`);
  await waitInPage(page, `the workspace in ${locale}`, `document.documentElement.lang === '${locale}' && workspace !== null`);
  const origin = windowOrigin(app.child.pid);
  const shown = async (what, selector, owner, where) => {
    await waitInPage(page, `${what}: ${where}`, `${SHOWN_BOX}(${JSON.stringify(selector)})`);
    const seen = await page.evaluate(`${COVERED}(${JSON.stringify(selector)}, ${JSON.stringify(owner)})`);
    assert.deepEqual(seen.covered, [], `${what} ${JSON.stringify(seen.box)} whole on top: ${where}`);
    assert.ok(seen.inWindow, `${what} ${JSON.stringify(seen.box)} inside the window: ${where}`);
  };
  // The block under the pointer opens its menu at a right click; the block goes as a user takes it
  // away, through the menu's item.
  const showsMenuAndDeletes = async (where) => {
    execFileSync('xdotool', ['click', '3']);
    await shown('the block\'s menu', '.blocklyWidgetDiv .blocklyMenu', '.blocklyWidgetDiv', where);
    click(origin, await page.evaluate(DELETE_ITEM));
    await waitInPage(page, `the block deleted: ${where}`, `!workspace.getBlockById('edge-block')`);
  };
  for (const [width, height] of SIZES) {
    execFileSync('xdotool', ['windowsize', origin.id, String(width), String(height)]);
    await waitInPage(page, `the window at ${width}x${height}`, `innerWidth === ${width} && innerHeight === ${height}`);
    for (const mode of MODES) {
      await page.evaluate(`(() => {
        if ((document.documentElement.getAttribute('data-theme') || 'light') !== '${mode}') toggleTheme();
        return 1;
      })()`);
      // The columns ease into their widths for the size and the language.
      await waitInPage(page, `the page at ${width}x${height} in ${mode} mode`,
        `document.getAnimations().every((animation) => animation.playState !== 'running')`);
      await page.evaluate('new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(1))))');
      const where = `${width}x${height} ${mode} ${locale}`;

      // The pointer comes from the header onto the block and rests there.
      mouseTo(origin, { x: width / 2, y: 4 });
      const { block } = await page.evaluate(`${PLACE_BLOCK}(0.3, null)`);
      mouseTo(origin, { x: block.right - 12, y: block.y });
      await shown('the block\'s tooltip', '.blocklyTooltipDiv', '.blocklyTooltipDiv', where);
      await showsMenuAndDeletes(where);

      const { field } = await page.evaluate(`${PLACE_BLOCK}(0.6, ${JSON.stringify(CHOICES)})`);
      click(origin, field);
      await shown('the field\'s drop-down', '.blocklyDropDownDiv', '.blocklyDropDownDiv', where);
      execFileSync('xdotool', ['key', 'Escape']);
      await waitInPage(page, `the drop-down closed: ${where}`, `!Blockly.DropDownDiv.isVisible()`);
      mouseTo(origin, field);
      await showsMenuAndDeletes(where);
    }
  }
}

// The middle of the block of id `id` and of its text, where they are now.
const BLOCK_POINTS = `((id) => {
  const block = workspace.getBlockById(id);
  const box = block.getSvgRoot().getBoundingClientRect();
  const text = block.getField('TEXT').getSvgRoot().getBoundingClientRect();
  return { block: { x: box.left + 8, y: box.top + box.height / 2 },
    text: { x: text.left + text.width / 2, y: text.top + text.height / 2 } };
})`;

// A noun block of id `id` with its top left at the given fractions of the drawing area; the middle
// of the block and of its text once the text stands still (the editor measures it again once its
// font has been laid out).
const NEW_NOUN = `(async (id, fx, fy) => {
  const block = workspace.newBlock('moskel_noun', id);
  block.initSvg();
  block.render();
  const area = workspace.getParentSvg().getBoundingClientRect();
  const start = block.getSvgRoot().getBoundingClientRect();
  block.moveBy((area.left + area.width * fx - start.left) / workspace.scale, (area.top + area.height * fy - start.top) / workspace.scale);
  await document.fonts.ready;
  let points = null;
  for (let frames = 0; frames < 20; frames++) {
    await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
    const now = ${BLOCK_POINTS}(id);
    if (JSON.stringify(now) === JSON.stringify(points)) break;
    points = now;
  }
  return points;
})`;

// The middle of a control outside the editor that takes the focus at a click: the project search.
const OUTSIDE_CONTROL = `(() => {
  const box = document.getElementById('projectSearch').getBoundingClientRect();
  return box.width > 0 && box.height > 0 ? { x: box.left + box.width / 2, y: box.top + box.height / 2 } : null;
})()`;

// The page's uncaught errors from here on.
const RECORD_ERRORS = `(() => {
  window.__pageErrors = [];
  addEventListener('error', (event) => window.__pageErrors.push(String(event.message)));
  addEventListener('unhandledrejection', (event) => window.__pageErrors.push(String(event.reason)));
  return 1;
})()`;

describe('the block editor\'s popups as the focus moves on', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  let app;
  let origin;
  before(async () => {
    app = await startApp(APP);
    await waitInPage(app.page, 'the start-up', `typeof workspace !== 'undefined' && workspace !== null &&
      !!document.querySelector('.blocklyToolboxCategory')`);
    await app.page.evaluate(RECORD_ERRORS);
    origin = windowOrigin(app.child.pid);
  });
  after(async () => {
    if (app) await app.stop();
  });
  // A case that failed leaves no popup open for the next.
  beforeEach(() => app.page.evaluate('(Blockly.WidgetDiv.hide(), Blockly.DropDownDiv.hideWithoutAnimation(), 1)'));

  const focusedOutside = `document.activeElement === document.getElementById('projectSearch')`;

  it('closes a block\'s menu as a control outside the editor takes the focus', async () => {
    const { page } = app;
    const placed = await page.evaluate(`${NEW_NOUN}('menu', 0.3, 0.3)`);
    const outside = await waitInPage(page, 'the project search shown', OUTSIDE_CONTROL);
    mouseTo(origin, placed.block);
    execFileSync('xdotool', ['click', '3']);
    await waitInPage(page, 'the block\'s menu', `${SHOWN_BOX}('.blocklyWidgetDiv .blocklyMenu')`);
    click(origin, outside);
    await waitInPage(page, 'the focus on the project search', focusedOutside);
    assert.equal(await page.evaluate('Blockly.WidgetDiv.isVisible()'), false, 'the menu closed');
    assert.deepEqual(await page.evaluate('window.__pageErrors'), []);
  });

  it('ends a block\'s text edit, keeping the typed text as an unsaved change, as a control outside the editor takes the focus', async () => {
    const { page } = app;
    const placed = await page.evaluate(`${NEW_NOUN}('typed', 0.6, 0.3)`);
    await waitInPage(page, 'the new block marked', 'projectManager.hasUnsavedChanges()');
    await page.evaluate('(projectManager.resetDirtyState(), 1)');
    const outside = await waitInPage(page, 'the project search shown', OUTSIDE_CONTROL);
    click(origin, placed.text);
    await waitInPage(page, 'the text editor', `document.activeElement && document.activeElement.matches('.blocklyWidgetDiv .blocklyHtmlInput')`);
    typeInto(origin.id, 'A', 'B', 'C');
    await waitInPage(page, 'the typed text', `document.activeElement.value === 'ABC'`);
    click(origin, outside);
    await waitInPage(page, 'the focus on the project search', focusedOutside);
    assert.equal(await page.evaluate('Blockly.WidgetDiv.isVisible()'), false, 'the text editor closed');
    assert.equal(await page.evaluate(`workspace.getBlockById('typed').getFieldValue('TEXT')`), 'ABC');
    await waitInPage(page, 'the typed text marked unsaved', 'projectManager.hasUnsavedChanges()');
    assert.deepEqual(await page.evaluate('window.__pageErrors'), []);
  });

  it('opens a block\'s menu after a focused block was deleted through its menu and the workspace rebuilt for a language', async () => {
    const { page } = app;
    const gone = await page.evaluate(`${NEW_NOUN}('deleted', 0.3, 0.6)`);
    await page.evaluate(`${NEW_NOUN}('kept', 0.6, 0.6)`);
    click(origin, gone.block);
    execFileSync('xdotool', ['click', '3']);
    await waitInPage(page, 'the block\'s menu', `${SHOWN_BOX}('.blocklyWidgetDiv .blocklyMenu')`);
    click(origin, await page.evaluate(DELETE_ITEM));
    await waitInPage(page, 'the block deleted', `!workspace.getBlockById('deleted') && !Blockly.WidgetDiv.isVisible()`);

    const before = await page.evaluate('workspace.id');
    await page.evaluate(`(i18n.setLocale('fr'), 1)`);
    await waitInPage(page, 'the workspace rebuilt in French', `document.documentElement.lang === 'fr' && workspace !== null &&
      workspace.id !== ${JSON.stringify(before)} && !!workspace.getBlockById('kept')`);
    const kept = await page.evaluate(`${BLOCK_POINTS}('kept')`);
    mouseTo(origin, kept.block);
    execFileSync('xdotool', ['click', '3']);
    await waitInPage(page, 'the kept block\'s menu', `${SHOWN_BOX}('.blocklyWidgetDiv .blocklyMenu') || window.__pageErrors.length`);
    assert.deepEqual(await page.evaluate('window.__pageErrors'), []);
    assert.ok(await page.evaluate(`${SHOWN_BOX}('.blocklyWidgetDiv .blocklyMenu')`), 'the menu shown');
  });
});
