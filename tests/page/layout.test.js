// The page at the supported window sizes, in both modes and every language: the header on one row,
// the subtitle gone before the labels, Save and Save As told apart without them, the prompt, the
// findings with their fix button and the send panel in view and clickable, the floating palette
// clear of every control (also of each open flyout) on at most a quarter of the drawing area,
// readable block fields and a grid in the mode's colour.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHostAndBrowser, closeAll, openPage, settle } = require('./harness');
const { missingSentenceCommands, WORKSPACE_HELPERS, waitForPipeline } = require('./panels-support');

const SIZES = [[800, 600], [1280, 720], [1920, 1080]];
const LOCALES = ['ja', 'en', 'fr'];
const MODES = ['light', 'dark'];
// A sentence with findings that carry a fix button in every language, and a text field.
const SENTENCE = [[40, 40, ['moskel_verb_analyze'], ['moskel_article_the'], ['moskel_punct_period'], ['moskel_article_the'],
  ['moskel_noun', 'report']]];
// Favourites enough to fill the palette to its full height, and a template whose name makes the My
// Templates flyout's buttons wide.
const FAVOURITES = [[40, 40, ...['alpha', 'beta', 'gamma', 'delta', 'epsilon', 'zeta', 'eta', 'theta', 'iota']
  .map((word) => ['moskel_noun', word])]];
const TEMPLATE_NAME = 'Quarterly sales summary for the board';

// The errors the page reports to its window (the browser's own among them, such as a resize
// observer's undelivered reports), which reach no console message of the test.
const ERROR_RECORDER = `
  window.__errors = [];
  window.addEventListener('error', (event) => window.__errors.push(String(event.message)));
`;

// Everything the checks need, measured in the page.
const MEASURE = `(() => {
  const rect = (node) => { const r = node.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom, width: r.width, height: r.height }; };
  // Clickable: inside the window and the topmost element at its centre.
  const clickable = (node) => {
    if (!node) return false;
    const r = node.getBoundingClientRect();
    const x = r.left + r.width / 2;
    const y = r.top + r.height / 2;
    if (r.width === 0 || x < 0 || y < 0 || x > innerWidth || y > innerHeight) return false;
    const top = document.elementFromPoint(x, y);
    return top === node || node.contains(top);
  };
  const buttons = [...document.querySelectorAll('.app-header .toolbar-btn')];
  const palette = document.getElementById('floatingPalette');
  const controls = ['.blocklyToolbox', '.app-header', '#btnSendToAi', '#btnCompareAi', '#aiProviderSelect',
    '.validation-fix-btn', '.preview-pane']
    .flatMap((selector) => [...document.querySelectorAll(selector)]).map((node) => [node.id || node.className, rect(node)]);
  // The editor's zoom buttons and bin, by the places the editor gives them (their drawn groups hold
  // clipped sprites larger than the buttons).
  const origin = document.querySelector('#blocklyDiv .injectionDiv').getBoundingClientRect();
  for (const component of workspace.getComponentManager().getComponents(Blockly.ComponentManager.Capability.POSITIONABLE, true)) {
    const r = component.getBoundingRectangle();
    if (r) controls.push([component.id, { left: r.left + origin.left, right: r.right + origin.left, top: r.top + origin.top,
      bottom: r.bottom + origin.top, width: r.right - r.left }]);
  }
  const p = rect(palette);
  const drawing = (() => {
    const area = document.getElementById('blocklyDiv').getBoundingClientRect();
    return { left: document.querySelector('#blocklyDiv .blocklyToolbox').getBoundingClientRect().right, right: area.right,
      top: area.top, bottom: area.bottom };
  })();
  const overlap = (a, b) => Math.max(0, Math.min(a.right, b.right) - Math.max(a.left, b.left))
    * Math.max(0, Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top));
  const overlaps = controls.filter(([, r]) => r.width > 0 && p.left < r.right && r.left < p.right && p.top < r.bottom && r.top < p.bottom)
    .map(([name]) => String(name));
  const field = document.querySelector('#blocklyDiv .blocklyEditableField');
  const line = document.querySelector('#blocklyDiv pattern[id^="blocklyGridPattern"] line');
  return {
    rows: [...new Set(buttons.map((b) => Math.round(b.getBoundingClientRect().top)))].length,
    outside: buttons.filter((b) => b.getBoundingClientRect().right > innerWidth || !b.title).map((b) => b.id),
    hiddenButtons: buttons.filter((b) => !clickable(b)).map((b) => b.id),
    labelsShown: buttons.some((b) => b.querySelector('.toolbar-label').getBoundingClientRect().width > 0),
    subtitleShown: document.querySelector('.app-header .subtitle').getBoundingClientRect().width > 0,
    // The drop-down lists and their options in the mode's colours: the page's own lists, and one of each
    // kind that a dialog makes, where that dialog makes it.
    selectColours: (() => {
      const made = [['compareProviderList', 'compare-model-select'], ['wizardEditorModal', 'wizard-editor-condition-select'],
        ['wizardEditorModal', 'wizard-editor-block-category'], ['wizardEditorModal', 'wizard-editor-block-type']]
        .map(([parent, className]) => {
          const list = document.createElement('select');
          list.className = className;
          document.getElementById(parent).append(list);
          return list;
        });
      const seen = [...document.querySelectorAll('select')].map((list) => {
        const option = document.createElement('option');
        option.textContent = 'probe';
        list.append(option);
        const colours = [list, option].map((node) => [getComputedStyle(node).backgroundColor, getComputedStyle(node).color]);
        option.remove();
        return [list.id || list.className, ...colours];
      });
      for (const list of made) list.remove();
      return seen;
    })(),
    // The native parts of every form control (a list's drop-down, a check box) drawn in the mode.
    controlSchemes: [...new Set([...document.querySelectorAll('input, select, textarea')]
      .map((control) => getComputedStyle(control).colorScheme))],
    // The provider list shows its chosen text whole: no narrower than a list holding that text alone.
    providerShown: (() => {
      const list = document.getElementById('aiProviderSelect');
      const alone = list.cloneNode(false);
      alone.removeAttribute('id');
      alone.append(list.options[list.selectedIndex].cloneNode(true));
      alone.style.cssText = 'width: max-content; flex: none; min-width: 0; max-width: none';
      list.parentElement.append(alone);
      const seen = { text: list.options[list.selectedIndex].textContent, width: list.getBoundingClientRect().width,
        needed: alone.getBoundingClientRect().width };
      alone.remove();
      return seen;
    })(),
    surfaceColours: (() => {
      const probe = document.createElement('div');
      probe.style.background = 'var(--bg-surface)';
      probe.style.color = 'var(--text-primary)';
      document.body.append(probe);
      const seen = [getComputedStyle(probe).backgroundColor, getComputedStyle(probe).color];
      probe.remove();
      return seen;
    })(),
    paletteShare: overlap(p, drawing) / overlap(drawing, drawing),
    promptHeight: rect(document.getElementById('promptPreview')).height,
    // The findings may scroll inside their panel: the first fix button counts once it is scrolled to there.
    fixClickable: (() => {
      const fix = document.querySelector('.validation-fix-btn');
      if (!fix) return false;
      let panel = fix.parentElement;
      while (panel && !['auto', 'scroll'].includes(getComputedStyle(panel).overflowY)) panel = panel.parentElement;
      if (panel) panel.scrollTop += fix.getBoundingClientRect().top - panel.getBoundingClientRect().top;
      return clickable(fix);
    })(),
    sendClickable: [clickable(document.getElementById('aiProviderSelect')), clickable(document.getElementById('btnCompareAi')),
      // A disabled button is no hit target; its place must still be free.
      (() => { const b = document.getElementById('btnSendToAi'); b.disabled = false; const free = clickable(b); b.disabled = true; return free; })()],
    pageScrolls: document.documentElement.scrollHeight > innerHeight || document.documentElement.scrollWidth > innerWidth,
    paletteShown: getComputedStyle(palette).display !== 'none',
    overlaps,
    fieldColours: [getComputedStyle(field.querySelector('.blocklyFieldRect')).fill, getComputedStyle(field.querySelector('text')).fill],
    grid: [getComputedStyle(line).stroke, getComputedStyle(document.documentElement).getPropertyValue('--blockly-grid-color').trim(),
      document.querySelector('#blocklyDiv .blocklyMainBackground').getAttribute('fill'), getComputedStyle(document.querySelector('#blocklyDiv .blocklyMainBackground')).fill],
    tooltips: [document.getElementById('btnToggleSidebar').title, palette.querySelector('.palette-btn-minimize').title,
      palette.querySelector('.palette-btn-close').title],
    expectedTooltips: [t('sidebar.toggle'), t('blockFavorites.palette.minimize'), t('common.close')],
  };
})()`;

// Each toolbox category opened in turn: the flyout's items the palette lies on top of, sampled at
// their centre and near their corners; the flyout's right edge and the items that reach past the
// block area's; the texts of its items.
const FLYOUT_MEASURE = `(() => {
  const palette = document.getElementById('floatingPalette');
  const toolbox = workspace.getToolbox();
  const area = document.getElementById('blocklyDiv').getBoundingClientRect();
  const seen = [];
  for (const category of toolbox.getToolboxItems().filter((item) => item.isSelectable())) {
    toolbox.setSelectedItem(category);
    const items = [...document.querySelectorAll('.blocklyFlyout .blocklyFlyoutButton, .blocklyFlyout .blocklyFlyoutLabel,'
      + ' .blocklyFlyout .blocklyWorkspace > .blocklyBlockCanvas > .blocklyDraggable')];
    const flyoutRight = document.querySelector('.blocklyFlyout').getBoundingClientRect().right;
    const beyond = items.filter((item) => item.getBoundingClientRect().right > area.right).map((item) => item.textContent.trim());
    const covered = items.filter((item) => {
      const r = item.getBoundingClientRect();
      const points = [[0.5, 0.5], [0.1, 0.2], [0.9, 0.2], [0.1, 0.8], [0.9, 0.8]]
        .map(([fx, fy]) => [r.left + r.width * fx, r.top + r.height * fy])
        .filter(([x, y]) => x >= 0 && y >= 0 && x < innerWidth && y < innerHeight);
      return points.some(([x, y]) => palette.contains(document.elementFromPoint(x, y)));
    }).map((item) => item.textContent.trim() || item.getAttribute('class'));
    // A block draws the blanks of its label as no-break spaces.
    const texts = items.map((item) => item.textContent.replace(/\\u00a0/g, ' '));
    seen.push({ category: category.getName(), items: items.length, covered, beyond, texts, flyoutRight, areaRight: area.right,
      fixedTexts: [t('category.manage'), t('template.import')] });
  }
  toolbox.clearSelection();
  return seen;
})()`;

// WCAG contrast of two CSS colours 'rgb(r, g, b)'.
function contrast(a, b) {
  const lum = (colour) => {
    const [r, g, bl] = colour.match(/\d+(\.\d+)?/g).slice(0, 3).map(Number).map((v) => {
      const c = v / 255;
      return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [lum(a), lum(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

function hexToRgb(hex) {
  let h = hex.replace('#', '');
  if (h.length === 3) h = [...h].map((c) => c + c).join('');
  return `rgb(${parseInt(h.slice(0, 2), 16)}, ${parseInt(h.slice(2, 4), 16)}, ${parseInt(h.slice(4, 6), 16)})`;
}

describe('page layout', { skip: skipReason() }, () => {
  let host;
  let browser;
  let view;
  let missing;

  before(async () => {
    ({ host, browser } = await startHostAndBrowser());
    missing = await missingSentenceCommands(host);
    view = await openPage(browser, host, { initScript: WORKSPACE_HELPERS + ERROR_RECORDER,
      storage: { 'moskel-lang': 'ja', 'moskel-theme': 'light' } });
    await view.page.evaluate(() => window.__trackPreview());
    await view.page.evaluate(([favourites, name]) => {
      window.__load(favourites);
      for (const block of workspace.getAllBlocks(true)) blockFavoritesManager.addFavorite(block);
      templateManager.saveTemplate(name, workspace.getTopBlocks(true)[0]);
    }, [FAVOURITES, TEMPLATE_NAME]);
  });
  after(async () => {
    await closeAll(view, browser, host);
  });

  for (const [width, height] of SIZES) {
    for (const mode of MODES) {
      for (const locale of LOCALES) {
        it(`keeps everything in view and usable at ${width}x${height} in ${mode} mode in ${locale}`, async (t) => {
          if (missing) return t.skip(missing);
          const page = view.page;
          await page.setViewportSize({ width, height });
          await page.evaluate(([m, l]) => {
            if ((document.documentElement.getAttribute('data-theme') || 'light') !== m) toggleTheme();
            // A language change rebuilds the workspace: the grid and the fields must follow the mode after it too.
            if (i18n.getLocale() !== l) i18n.setLocale(l);
          }, [mode, locale]);
          await page.evaluate((chains) => window.__load(chains), SENTENCE);
          await waitForPipeline(page);
          await settle(page, 50);
          const seen = await page.evaluate(MEASURE);
          const where = `${width}x${height} ${mode} ${locale}`;

          assert.equal(seen.rows, 1, `header on one row: ${where}`);
          assert.deepEqual(seen.outside, [], `buttons inside the window, each with a tooltip: ${where}`);
          assert.deepEqual(seen.hiddenButtons, [], `header buttons clickable: ${where}`);
          if (width >= 1920) assert.ok(seen.labelsShown, `labels shown where they fit: ${where}`);
          if (!seen.labelsShown) {
            assert.equal(seen.subtitleShown, false, `the subtitle goes before the labels: ${where}`);
            const [save, saveAs] = [await page.locator('#btnSave').screenshot(), await page.locator('#btnSaveAs').screenshot()];
            assert.ok(!save.equals(saveAs), `Save and Save As look different without their labels: ${where}`);
          }
          assert.ok(seen.promptHeight >= 60, `prompt shows several lines (${seen.promptHeight}px): ${where}`);
          assert.ok(seen.fixClickable, `fix button in view and clickable: ${where}`);
          assert.deepEqual(seen.sendClickable, [true, true, true], `send panel in view and clickable: ${where}`);
          assert.equal(seen.pageScrolls, false, `the page itself does not scroll: ${where}`);
          assert.ok(seen.paletteShown);
          assert.deepEqual(seen.overlaps, [], `palette covers no control: ${where}`);
          assert.ok(seen.paletteShare <= 0.25, `palette on ${Math.round(seen.paletteShare * 100)}% of the drawing area: ${where}`);
          for (const [list, ...colours] of seen.selectColours) {
            assert.deepEqual(colours, [seen.surfaceColours, seen.surfaceColours], `${list} and its options in the mode's colours: ${where}`);
          }
          assert.deepEqual(seen.controlSchemes, [mode], `form controls drawn in the mode: ${where}`);
          assert.ok(seen.providerShown.width >= seen.providerShown.needed,
            `"${seen.providerShown.text}" shown whole (${seen.providerShown.width}px of ${seen.providerShown.needed}px): ${where}`);
          const cut = await page.evaluate(() => {
            colorThemeManager.showModal();
            const labels = [...document.querySelectorAll('#colorThemeModal .color-item-label')];
            const cutOff = labels.filter((label) => label.scrollWidth > label.clientWidth
              || label.getBoundingClientRect().bottom > label.closest('.color-item').getBoundingClientRect().bottom)
              .map((label) => label.textContent);
            colorThemeManager.hideModal();
            return { labels: labels.length, cutOff };
          });
          assert.deepEqual(cut, { labels: 11, cutOff: [] }, `colour-theme labels shown whole: ${where}`);
          const flyouts = await page.evaluate(FLYOUT_MEASURE);
          assert.ok(flyouts.length > 1, `the categories opened: ${where}`);
          for (const flyout of flyouts) {
            assert.ok(flyout.items > 0, `${flyout.category} shows its items: ${where}`);
            assert.deepEqual(flyout.covered, [], `palette covers nothing of ${flyout.category}'s flyout: ${where}`);
            assert.ok(flyout.flyoutRight <= flyout.areaRight, `${flyout.category}'s flyout ends inside the block area`
              + ` (${flyout.flyoutRight} > ${flyout.areaRight}): ${where}`);
            assert.deepEqual(flyout.beyond, [], `${flyout.category}'s items inside the block area: ${where}`);
          }
          // Where there is room, the template's name stands whole in its block and its buttons.
          const mine = flyouts[flyouts.length - 1];
          if (width >= 1920) {
            assert.equal(mine.texts.filter((text) => text.includes(TEMPLATE_NAME)).length, 4, `${mine.texts.join(' | ')}: ${where}`);
          }
          for (const text of mine.fixedTexts) assert.ok(mine.texts.includes(text), `"${text}" whole in ${mine.texts.join(' | ')}: ${where}`);
          const [fieldFill, textFill] = seen.fieldColours;
          assert.ok(contrast(fieldFill, textFill) >= 4.5, `field text readable (${textFill} on ${fieldFill}): ${where}`);
          const [stroke, gridColour, backgroundAttr, backgroundFill] = seen.grid;
          assert.equal(stroke, hexToRgb(gridColour), `grid in the mode's colour: ${where}`);
          assert.match(backgroundFill, /url\(/, `the grid pattern fills the drawing area (${backgroundAttr}): ${where}`);
          assert.deepEqual(seen.tooltips, seen.expectedTooltips, `tooltips in the language: ${where}`);
          assert.deepEqual(await page.evaluate(() => window.__errors.splice(0)), [], `no errors at the resize: ${where}`);
        });
      }
    }
  }

  // A window of 1280x720 leaves the page about 650 px. Beside an answer, the findings and the
  // suggestions show whole (the pane scrolls as one) instead of shrinking to strips of a line.
  it('keeps the findings and the suggestions readable beside an answer in a short window', async (t) => {
    if (missing) return t.skip(missing);
    const page = view.page;
    await page.setViewportSize({ width: 1280, height: 650 });
    await page.evaluate(() => { if (i18n.getLocale() !== 'ja') i18n.setLocale('ja'); });
    await page.evaluate((chains) => window.__load(chains), [[40, 40, ['moskel_noun', 'ユーザー'], ['moskel_particle_ga'],
      ['moskel_noun', '文書'], ['moskel_particle_wo'], ['moskel_verb_analyze'], ['moskel_article_the']]]);
    await waitForPipeline(page);
    await page.waitForFunction(() => document.querySelector('#patternSuggestions .suggestion-item'));
    const panels = () => page.evaluate(() => ['validationResult', 'patternSuggestions'].map((id) => {
      const panel = document.getElementById(id);
      return [id, panel.scrollHeight <= panel.clientHeight + 1 || `${panel.clientHeight} of ${panel.scrollHeight} px`];
    }));
    const whole = [['validationResult', true], ['patternSuggestions', true]];
    assert.deepEqual(await panels(), whole, 'without an answer');
    await page.evaluate(() => window.aiSendManager.showResponse({ provider: 'P', model: 'm', content: 'word '.repeat(2000) }));
    await settle(page, 50);
    try {
      assert.deepEqual(await panels(), whole, 'beside an answer');
      assert.equal(await page.evaluate(() => document.documentElement.scrollHeight > innerHeight), false, 'the page does not scroll');
    } finally {
      await page.evaluate(() => window.aiSendManager.hideResponse());
    }
    assert.deepEqual(await page.evaluate(() => window.__errors.splice(0)), []);
  });
});
