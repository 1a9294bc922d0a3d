// The form controls and the My Templates flyout in the real window, whose fonts differ from the
// browser tests' ones: at the smallest, a middle and the largest supported size, in every language
// and both modes, the provider list shows its chosen text whole, the flyout of a template with a
// long name ends inside the block area with its fixed buttons whole, and every form control draws
// its native parts in the mode.
// Run by run_desktop.sh, inside a network namespace that holds only a loopback.
'use strict';

const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const { startApp, waitInPage, windowOrigin } = require('./app-driver');

const APP = process.env.MOSKEL_APP;
const SIZES = [[800, 600], [1280, 720], [1920, 1080]];
const LOCALES = ['ja', 'en', 'fr'];
const MODES = ['light', 'dark'];
const TEMPLATE_NAME = 'Quarterly sales summary for the board';

const MEASURE = `(() => {
  const list = document.getElementById('aiProviderSelect');
  const alone = list.cloneNode(false);
  alone.removeAttribute('id');
  alone.append(list.options[list.selectedIndex].cloneNode(true));
  alone.style.cssText = 'width: max-content; flex: none; min-width: 0; max-width: none';
  list.parentElement.append(alone);
  const needed = alone.getBoundingClientRect().width;
  alone.remove();
  const toolbox = workspace.getToolbox();
  toolbox.setSelectedItem(toolbox.getToolboxItemById('catMyTemplates'));
  const area = document.getElementById('blocklyDiv').getBoundingClientRect();
  const items = [...document.querySelectorAll('.blocklyFlyout .blocklyFlyoutButton, .blocklyFlyout .blocklyFlyoutLabel,'
    + ' .blocklyFlyout .blocklyWorkspace > .blocklyBlockCanvas > .blocklyDraggable')];
  const seen = {
    provider: { text: list.options[list.selectedIndex].textContent, width: list.getBoundingClientRect().width, needed },
    flyoutRight: document.querySelector('.blocklyFlyout').getBoundingClientRect().right,
    areaRight: area.right,
    beyond: items.filter((item) => item.getBoundingClientRect().right > area.right).map((item) => item.textContent),
    texts: items.map((item) => item.textContent),
    fixedTexts: [t('category.manage'), t('template.import')],
    schemes: [...new Set([...document.querySelectorAll('input, select, textarea')].map((c) => getComputedStyle(c).colorScheme))],
  };
  toolbox.clearSelection();
  return seen;
})()`;

describe('the desktop form controls and template flyout', { skip: APP ? false : 'MOSKEL_APP is not set' }, () => {
  let app;
  before(async () => {
    app = await startApp(APP);
    await waitInPage(app.page, 'the start-up', `typeof workspace !== 'undefined' && workspace !== null &&
      !!document.querySelector('.blocklyToolboxCategory')`);
    await app.page.evaluate(`(() => {
      const block = workspace.newBlock('moskel_noun');
      block.initSvg();
      block.render();
      return !!templateManager.saveTemplate(${JSON.stringify(TEMPLATE_NAME)}, block);
    })()`);
  });
  after(async () => {
    await app?.stop();
  });

  it('shows the provider list\'s text whole, keeps the flyout inside the block area and draws controls in the mode', async () => {
    const { page } = app;
    const { id } = windowOrigin(app.child.pid);
    for (const [width, height] of SIZES) {
      execFileSync('xdotool', ['windowsize', id, String(width), String(height)]);
      await waitInPage(page, `the window at ${width}x${height}`, `innerWidth === ${width} && innerHeight === ${height}`);
      for (const mode of MODES) {
        for (const locale of LOCALES) {
          await page.evaluate(`(() => {
            if ((document.documentElement.getAttribute('data-theme') || 'light') !== '${mode}') toggleTheme();
            i18n.setLocale('${locale}');
            return 1;
          })()`);
          await waitInPage(page, `the page in ${locale}`, `document.documentElement.lang === '${locale}'`);
          // Two frames: the panels have taken their size for this language and width.
          await page.evaluate('new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(1))))');
          const seen = await page.evaluate(MEASURE);
          const where = `${width}x${height} ${mode} ${locale}`;
          assert.ok(seen.provider.width >= seen.provider.needed,
            `"${seen.provider.text}" shown whole (${seen.provider.width}px of ${seen.provider.needed}px): ${where}`);
          assert.ok(seen.flyoutRight <= seen.areaRight, `flyout ends inside the block area (${seen.flyoutRight} > ${seen.areaRight}): ${where}`);
          assert.deepEqual(seen.beyond, [], `flyout items inside the block area: ${where}`);
          for (const text of seen.fixedTexts) assert.ok(seen.texts.includes(text), `"${text}" whole in ${seen.texts.join(' | ')}: ${where}`);
          assert.deepEqual(seen.schemes, [mode], `form controls drawn in the mode: ${where}`);
        }
      }
    }
  });
});
