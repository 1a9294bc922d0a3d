// The patterns panel with the real pattern commands: the recommended patterns of the current
// sentence, applying a pattern from the list, completing the sentence after a suggestion, each taken
// back by one undo, and the list following the interface language.
'use strict';

const { describe, it, before, after, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const { skipReason, startHostAndBrowser, closeAll, openPage, settle } = require('./harness');
const { missingSentenceCommands, WORKSPACE_HELPERS, waitForPipeline } = require('./panels-support');

const OTHER_CHAIN = [[400, 400, ['moskel_noun', 'old'], ['moskel_particle_ga'], ['moskel_verb_delete']],
  [400, 700, ['moskel_noun', 'kept']]];

// [locale, chains, suggestions shown as [name, score, 'badge' or 'apply']]
const SUGGESTION_CASES = [
  ['en', [[300, 300, ['moskel_verb_analyze'], ['moskel_noun', 'report']]], [
    ['Simple Command', '100%', 'badge'], ['Command with Preposition', '50%', 'apply'],
    ['Command with Modifier', '50%', 'apply']]],
  ['en', [[300, 300, ['moskel_verb_analyze'], ['moskel_noun', 'report'], ['moskel_punct_period']]], [
    ['Simple Command', '100%', 'apply']]],
  ['fr', [[300, 300, ['moskel_verb_translate'], ['moskel_noun', 'texte'], ['moskel_particle_kara'], ['moskel_noun', 'anglais']]], [
    ['Commande simple', '100%', 'apply'], ['Conversion de-à', '67%', 'apply']]],
  ['ja', [[300, 300, ['moskel_noun', 'ユーザー'], ['moskel_particle_ga'], ['moskel_noun', '文書'], ['moskel_particle_wo'],
    ['moskel_verb_analyze']]], [['基本文型（主語-目的語-動詞）', '100%', 'badge']]],
  ['ja', [[300, 300, ['moskel_noun', '文書']]], [
    ['目的語-動詞文型', '33%', 'apply'], ['トピック文型（について）', '33%', 'apply'], ['基本文型（主語-目的語-動詞）', '20%', 'apply']]],
  ['en', [[300, 300, ['moskel_punct_period']]], []],
];

// [locale, pattern name in the list, chains after applying it]
const APPLY_CASES = [
  ['ja', 'トピック文型（について）',
    [[50, 50, ['moskel_noun', 'User'], ['moskel_other', 'について'], ['moskel_verb_analyze']]]],
  ['ja', '並列文型（と）', [[50, 50, ['moskel_noun', 'User'], ['moskel_particle_to'], ['moskel_noun', 'User'],
    ['moskel_particle_wo'], ['moskel_verb_custom', '保存して']]]],
  ['en', 'Polite Request', [[50, 50, ['moskel_article_please'], ['moskel_verb_analyze'], ['moskel_article_this'],
    ['moskel_noun', 'User']]]],
  ['fr', 'Conversion de-à', [[50, 50, ['moskel_verb_translate'], ['moskel_noun', 'User'], ['moskel_particle_kara'],
    ['moskel_noun', 'User'], ['moskel_particle_ni'], ['moskel_noun', 'User']]]],
];

// [name, locale, chains, how (a suggestion's name to click, or a pattern id to complete), chains after]
const COMPLETE_CASES = [
  ['the tail after a suggestion', 'ja', [[300, 300, ['moskel_noun', '文書']]], { click: '基本文型（主語-目的語-動詞）' },
    [[300, 300, ['moskel_noun', '文書'], ['moskel_particle_ga'], ['moskel_noun', 'User'], ['moskel_particle_wo'],
      ['moskel_verb_analyze']]]],
  ['the tail after a suggestion', 'fr', [[300, 300, ['moskel_verb_translate']]], { click: 'Commande avec préposition' },
    [[300, 300, ['moskel_verb_translate'], ['moskel_noun', 'User'], ['moskel_particle_ni'], ['moskel_noun', 'User']]]],
  ['the head in front of a matching middle', 'ja',
    [[300, 300, ['moskel_noun', '文書'], ['moskel_particle_wo'], ['moskel_verb_summarize']]], { id: 'sov_basic' },
    [[300, 300, ['moskel_noun', 'User'], ['moskel_particle_ga'], ['moskel_noun', '文書'], ['moskel_particle_wo'],
      ['moskel_verb_summarize']]]],
  ['after blocks that do not occur in the pattern', 'en',
    [[300, 300, ['moskel_noun', 'x']], [300, 500, ['moskel_punct_period']]], { id: 'svo_prep' },
    [[300, 300, ['moskel_noun', 'x']], [300, 500, ['moskel_punct_period'], ['moskel_particle_ni'], ['moskel_noun', 'User']]]],
  ['into an empty workspace', 'en', [], { id: 'svo_basic' }, [[50, 50, ['moskel_verb_analyze'], ['moskel_noun', 'User']]]],
];

describe('patterns panel', { skip: skipReason() }, () => {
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

  async function load(locale) {
    const view = await openPage(browser, host, { storage: { 'moskel-lang': locale }, initScript: WORKSPACE_HELPERS });
    await view.page.waitForFunction(() => document.querySelectorAll('#patternTemplates .pattern-item').length === 7);
    await view.page.evaluate(() => window.__trackPreview());
    return view;
  }

  async function open(locale) {
    if (!pages.has(locale)) pages.set(locale, await load(locale));
    const { page } = pages.get(locale);
    await showSentence(page, []);
    return page;
  }

  // Loads the chains and waits for the pipeline to reach its pattern step for them.
  async function showSentence(page, chains) {
    await page.evaluate((c) => window.__load(c), chains);
    await waitForPipeline(page);
  }


  function readSuggestions(page) {
    return page.evaluate(() => {
      const area = document.getElementById('patternSuggestions');
      return {
        display: getComputedStyle(area).display,
        header: area.querySelector('.suggestion-header')?.textContent ?? null,
        items: [...area.querySelectorAll('.suggestion-item')].map((item) => [
          item.querySelector('.suggestion-name').textContent, item.querySelector('.suggestion-score').textContent,
          item.querySelector('.suggestion-badge') && item.classList.contains('suggestion-complete') ? 'badge'
            : item.querySelector('.suggestion-apply-btn') ? 'apply' : '?']),
      };
    });
  }

  async function undoOnce(page, before) {
    await page.keyboard.press('Control+z');
    await settle(page, 150);
    assert.equal(await page.evaluate(() => window.__state()), before);
    const history = await page.evaluate(() => window.__history());
    assert.equal(history.undo, 0, 'the change was more than one undo step');
    assert.ok(history.redo > 0);
  }

  for (const [locale, chains, shown] of SUGGESTION_CASES) {
    it(`recommends ${shown.length} patterns for ${JSON.stringify(chains.map((c) => c.slice(2).map((b) => b[0])))} in ${locale}`,
      async (t) => {
        if (missing) return t.skip(missing);
        const page = await open(locale);
        await showSentence(page, chains);
        const seen = await readSuggestions(page);
        assert.deepEqual(seen.items, shown);
        const header = { ja: '💡 おすすめパターン', en: '💡 Recommended Patterns', fr: '💡 Patrons recommandés' }[locale];
        assert.equal(seen.header, shown.length ? header : null);
        assert.equal(seen.display === 'none', shown.length === 0);
      });
  }

  it('empties the suggestions when the last block goes', async (t) => {
    if (missing) return t.skip(missing);
    const page = await open('en');
    await showSentence(page, SUGGESTION_CASES[0][1]);
    assert.equal((await readSuggestions(page)).items.length, 3);
    await page.evaluate(() => workspace.getTopBlocks(false)[0].dispose(false));
    await page.waitForFunction(() => document.getElementById('patternSuggestions').childNodes.length === 0);
    assert.equal((await readSuggestions(page)).display, 'none');
  });

  // The suggestions on show stay when an edit leaves them as they were: rebuilt, the panel is laid
  // out and painted anew on every change.
  it('keeps the suggestions on show while they stay the same', async (t) => {
    if (missing) return t.skip(missing);
    const page = await open('en');
    await showSentence(page, SUGGESTION_CASES[0][1]);
    await page.evaluate(() => {
      for (const item of document.querySelectorAll('#patternSuggestions .suggestion-item')) item.__tagged = true;
    });
    const tagged = () => page.evaluate(() => [...document.querySelectorAll('#patternSuggestions .suggestion-item')]
      .map((item) => item.__tagged === true));

    await showSentence(page, [[300, 300, ['moskel_verb_analyze'], ['moskel_noun', 'summary']]]);
    assert.deepEqual(await tagged(), [true, true, true], 'the same suggestions: kept');
    assert.deepEqual((await readSuggestions(page)).items, SUGGESTION_CASES[0][2]);

    await showSentence(page, SUGGESTION_CASES[1][1]);
    assert.deepEqual(await tagged(), [false], 'other suggestions: written anew');
    assert.deepEqual((await readSuggestions(page)).items, SUGGESTION_CASES[1][2]);
  });

  for (const [locale, name, chainsAfter] of APPLY_CASES) {
    it(`applies "${name}" in place of the workspace and one undo brings the old blocks back`, async (t) => {
      if (missing) return t.skip(missing);
      const page = await open(locale);
      await showSentence(page, OTHER_CHAIN);
      const before = await page.evaluate(() => window.__state());
      await page.locator('#patternTemplates .pattern-item', { hasText: name }).locator('.pattern-apply-btn').click();
      await waitForPipeline(page);
      assert.deepEqual(await page.evaluate(() => window.__chains()), chainsAfter);
      await undoOnce(page, before);
    });
  }

  for (const [name, locale, chains, how, chainsAfter] of COMPLETE_CASES) {
    it(`completes a sentence: ${name} in ${locale}, and one undo takes it back`, async (t) => {
      if (missing) return t.skip(missing);
      const page = await open(locale);
      await showSentence(page, chains);
      const before = await page.evaluate(() => window.__state());
      if (how.click) {
        await page.locator('#patternSuggestions .suggestion-item', { hasText: how.click })
          .locator('.suggestion-apply-btn').click();
      } else {
        await page.evaluate((id) => patternUI.applyPatternById(id), how.id);
      }
      await page.waitForFunction((count) => workspace.getAllBlocks(false).length === count,
        chainsAfter.reduce((sum, chain) => sum + chain.length - 2, 0));
      await waitForPipeline(page);
      assert.deepEqual(await page.evaluate(() => window.__chains()), chainsAfter);
      await undoOnce(page, before);
    });
  }

  it('says why an Apply at 100% adds nothing, and changes nothing', async (t) => {
    if (missing) return t.skip(missing);
    const page = await open('en');
    // Every block of "Simple Command" is there, with a full stop beyond it: 100%, not complete.
    await showSentence(page, [[300, 300, ['moskel_verb_analyze'], ['moskel_noun', 'report'], ['moskel_punct_period']]]);
    const item = page.locator('#patternSuggestions .suggestion-item', { hasText: 'Simple Command' });
    assert.equal(await item.locator('.suggestion-score').textContent(), '100%');
    assert.equal(await item.locator('.suggestion-apply-btn').count(), 1);
    const before = await page.evaluate(() => window.__state());
    await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
    // What the button runs, awaited; the notice goes to the host's dialogs.
    await page.evaluate(() => patternUI.applyPatternById('svo_basic'));
    let notices = [];
    for (let tries = 0; tries < 100 && notices.length === 0; tries += 1) {
      notices = (await host.get('/__test/dialogs')).requests.filter((r) => r.kind === 'alert').map((r) => r.message);
      if (notices.length === 0) await settle(page, 20);
    }
    assert.deepEqual(notices, ['Nothing to add: the workspace already has as many blocks as this pattern.']);
    assert.equal(await page.evaluate(() => window.__state()), before);
    assert.deepEqual(await page.evaluate(() => window.__history()), { undo: 0, redo: 0 });
  });

  // A sentence that English and French patterns fit and Japanese ones do not: each switch must
  // replace the suggestions by those of the new language, or drop them.
  const SWITCH_CASES = [
    ['en', '📋 Pattern Templates', ['Simple Command', 'Verb Noun', 'Example: analyze document', 'Apply'],
      [['Simple Command', '100%', 'badge'], ['Command with Preposition', '50%', 'apply'], ['Command with Modifier', '50%', 'apply']]],
    ['fr', '📋 Modèles de patron', ['Commande simple', 'Verbe Nom', 'Exemple: analyser document', 'Appliquer'],
      [['Commande simple', '100%', 'badge'], ['Commande avec préposition', '50%', 'apply'],
        ['Commande avec modificateur', '50%', 'apply']]],
    ['ja', '📋 パターンテンプレート', ['基本文型（主語-目的語-動詞）', '名詞 が 名詞 を 動詞', '例: ユーザー が ドキュメント を 分析して', '適用'],
      []],
  ];

  it('reloads the pattern list and the suggestions in the new language', async (t) => {
    if (missing) return t.skip(missing);
    fresh = await load(SWITCH_CASES[0][0]);
    const { page } = fresh;
    await showSentence(page, [[300, 300, ['moskel_verb_analyze'], ['moskel_noun', '文書']]]);
    const readList = () => page.evaluate(() => {
      const area = document.getElementById('patternTemplates');
      return { header: area.querySelector('.pattern-header').textContent,
        first: [...area.querySelector('.pattern-item').children].map((node) => node.textContent),
        names: [...area.querySelectorAll('.pattern-name')].map((node) => node.textContent) };
    });
    for (const [index, [locale, header, first, suggestions]] of SWITCH_CASES.entries()) {
      if (index > 0) {
        await page.evaluate((code) => window.i18n.setLocale(code), locale);
        await page.waitForFunction((text) => document.querySelector('#patternTemplates .pattern-name')?.textContent === text,
          first[0]);
        await waitForPipeline(page);
      }
      const list = await readList();
      assert.equal(list.header, header, locale);
      assert.deepEqual(list.first, first, locale);
      assert.equal(list.names.length, 7, locale);
      assert.deepEqual((await readSuggestions(page)).items, suggestions, locale);
    }
  });

  it('inserts pattern texts as text, never as markup', async () => {
    fresh = await openPage(browser, host);
    const { page } = fresh;
    const html = '<img src=x onerror="window.__injected=1"><i>x</i>';
    const seen = await page.evaluate((text) => {
      patternUI.displayPatterns([{ id: 'p', name: text, description: text, structure: text, example: text, blocks: [] }]);
      patternUI.displayMatchResults([{ patternId: 'p', patternName: text, matchScore: 0.5, missingElements: [text],
        isComplete: false }]);
      const areas = ['patternTemplates', 'patternSuggestions'].map((id) => document.getElementById(id));
      return { elements: areas.reduce((n, area) => n + area.querySelectorAll('img, i').length, 0),
        injected: window.__injected === 1,
        texts: [...document.querySelectorAll('.suggestion-name, .pattern-name, .pattern-structure, .pattern-example')]
          .map((node) => node.textContent) };
    }, html);
    assert.deepEqual(seen, { elements: 0, injected: false, texts: [html, html, html, '例: ' + html] });
  });
});
