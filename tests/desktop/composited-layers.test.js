// What the compositor draws in the real window: with a full workspace the preview's panels overflow
// and the favourites palette floats above the editor, yet the page composites one layer, its root,
// as the block editor alone does. Each extra layer is drawn again by the compositing threads on
// every frame it changes in, in software here, and makes a change reach the screen late. The panels
// still scroll with a real mouse wheel, the page itself does not, and the palette keeps its place.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startApp, waitInPage, windowOrigin } = require('./app-driver');
const { compositedLayers } = require('./layer-tree');
const { loadHundredBlocks } = require('../../bench/preview-measure');

const APP = process.env.MOSKEL_APP;
const SIZES = [[1920, 1000], [1280, 720]];

// Ten chains of ten blocks (noun, particle, action): a prompt, findings and pattern templates
// longer than their panels.
const FILL_WORKSPACE = `(${loadHundredBlocks})()`;

const PANELS = ['promptPreview', 'validationResult', 'patternTemplates'];
const OVERFLOWING = `${JSON.stringify(PANELS)}.filter((id) => {
  const panel = document.getElementById(id);
  return panel.scrollHeight > panel.clientHeight;
})`;
const PAGE_SCROLL = `(() => {
  const page = document.scrollingElement;
  return { top: page.scrollTop, left: page.scrollLeft, overflows: page.scrollHeight > page.clientHeight || page.scrollWidth > page.clientWidth };
})()`;
const PALETTE_BOX = `(() => {
  const box = document.getElementById('floatingPalette').getBoundingClientRect();
  return [box.left, box.top, box.width, box.height].map(Math.round);
})()`;
const TWO_FRAMES = 'new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(1))))';
// A running animation or transition (the block limit's notice fades in) has a layer while it runs;
// the frame after its end drops it.
const NOTHING_ANIMATES = `document.getAnimations().every((animation) => animation.playState !== 'running')`;

describe('the compositing of the desktop page', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  let app;
  before(async () => {
    app = await startApp(APP);
    await waitInPage(app.page, 'the start-up', `typeof workspace !== 'undefined' && workspace !== null &&
      !!window.floatingPaletteInstance`);
    // Every test starts with the palette shown and the workspace full, so that each panel has more
    // than it can show.
    await app.page.evaluate('(floatingPaletteInstance.show(), 1)');
    assert.equal(await app.page.evaluate(FILL_WORKSPACE), 100);
    await waitInPage(app.page, 'the panels of the full workspace', `document.getElementById('promptPreview').textContent.startsWith('n00') &&
      document.getElementById('patternTemplates').textContent !== '' && ${OVERFLOWING}.length === ${PANELS.length}`);
  });
  after(async () => {
    await app?.stop();
  });

  it('composites only the root with full panels and the palette shown, at each size', async () => {
    const { page } = app;
    const { id } = windowOrigin(app.child.pid);
    for (const [width, height] of SIZES) {
      execFileSync('xdotool', ['windowsize', id, String(width), String(height)]);
      await waitInPage(page, `the window at ${width}x${height}`, `innerWidth === ${width} && innerHeight === ${height}`);
      await waitInPage(page, 'the end of every animation', NOTHING_ANIMATES);
      await page.evaluate(TWO_FRAMES);
      assert.deepEqual(await page.evaluate(OVERFLOWING), PANELS, `the panels overflow at ${width}x${height}`);
      assert.equal(await page.evaluate(`getComputedStyle(document.getElementById('floatingPalette')).display`), 'flex');
      const layers = await compositedLayers(page);
      assert.deepEqual(layers.map((layer) => layer.element), ['#document'],
        `layers at ${width}x${height}: ${layers.map((layer) => layer.name).join(', ')}`);
      assert.deepEqual(await page.evaluate(PAGE_SCROLL), { top: 0, left: 0, overflows: false },
        `the page itself has nothing to scroll at ${width}x${height}`);
    }
  });

  it('scrolls a panel with the real mouse wheel and leaves the page and the palette in place', async () => {
    const { page } = app;
    const origin = windowOrigin(app.child.pid);
    const palette = await page.evaluate(PALETTE_BOX);
    const pane = await page.evaluate(`(() => {
      const box = document.getElementById('promptPreview').getBoundingClientRect();
      return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    })()`);
    assert.equal(await page.evaluate(`document.getElementById('promptPreview').scrollTop`), 0);
    execFileSync('xdotool', ['mousemove', String(Math.round(origin.x + pane.x)), String(Math.round(origin.y + pane.y))]);
    await waitInPage(page, 'the pointer over the prompt panel', `document.getElementById('promptPreview').matches(':hover')`);
    execFileSync('xdotool', ['click', '5', 'click', '5']);
    await waitInPage(page, 'the prompt panel scrolled by the wheel', `document.getElementById('promptPreview').scrollTop > 0`);
    await waitInPage(page, 'the end of every animation', NOTHING_ANIMATES);
    await page.evaluate(TWO_FRAMES);
    assert.deepEqual(await page.evaluate(PAGE_SCROLL), { top: 0, left: 0, overflows: false });
    assert.deepEqual(await page.evaluate(PALETTE_BOX), palette);
    assert.deepEqual((await compositedLayers(page)).map((layer) => layer.element), ['#document']);
  });
});
