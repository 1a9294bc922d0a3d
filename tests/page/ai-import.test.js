// The text import, which ships in the page bundle without being loaded by the page: put into the
// real page here, it maps typed words to blocks and appends them as one chain, and has the answer
// shown in the send panel analysed by the chosen provider (the host's fake one), with its notices
// and its busy button.
'use strict';

const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.js');
const { openAiPage } = require('./panels-support.js');

// The words of the analysis as the provider's answer gives them.
const WORDS = '[{"text":"Please","type":"article"},{"text":"analyze","type":"verb"},'
  + '{"text":"the","type":"article"},{"text":"data","type":"noun"}]';

const openAiAnswer = (content) => JSON.stringify({ choices: [{ message: { content } }] });

describe('text import', { skip: h.skipReason() }, () => {
  let host;
  let browser;
  let view;
  before(async () => ({ host, browser } = await h.startHostAndBrowser()));
  after(() => h.closeAll(browser, host));
  beforeEach(async () => {
    view = await openAiPage(browser, host);
    assert.equal(await view.page.evaluate(() => window.aiImportManager === undefined), true, 'the page does not load it');
    await view.page.addScriptTag({ url: new URL('js/ai-import.js', view.page.url()).href });
  });
  afterEach(async () => {
    await view?.close();
  });

  async function requests() {
    return (await host.get('/__test/ai/requests')).requests;
  }

  async function alerts() {
    return (await host.get('/__test/dialogs')).requests.filter((r) => r.kind === 'alert').map((r) => r.message);
  }

  // The page has no import button of its own: one is put in and bound the way the start-up binds it.
  // A kept block stands in the workspace; the answer box shows `box` ('error' for an error shown).
  async function prepare(page, box) {
    await page.evaluate((text) => {
      if (!document.getElementById('btnImportAsBlocks')) {
        const button = document.createElement('button');
        button.id = 'btnImportAsBlocks';
        button.style.cssText = 'position: fixed; left: 0; top: 0; z-index: 100000';
        document.body.appendChild(button);
        window.aiImportManager.init();
      }
      window.__load([[40, 40, ['moskel_noun', 'kept']]]);
      const content = document.getElementById('aiResponseContent');
      if (text === 'error') {
        const error = document.createElement('span');
        error.className = 'error-text';
        error.textContent = 'API error (500 Internal Server Error): down';
        content.replaceChildren(error);
      } else {
        content.textContent = text;
      }
    }, box);
  }

  const button = (page) => page.evaluate(() => {
    const b = document.getElementById('btnImportAsBlocks');
    return { disabled: b.disabled, analyzing: b.classList.contains('analyzing'), title: b.title };
  });

  // Each top chain's members, without positions, in a fixed order.
  const chains = (page) => page.evaluate(() => window.__chains().map((chain) => JSON.stringify(chain.slice(2))).sort());

  it('has the shown answer analysed by the chosen provider, busy until it answers, and appends its words', async () => {
    const { page } = view;
    await prepare(page, '  Please analyze the data \n');
    await page.selectOption('#aiProviderSelect', 'openai');
    await host.post('/__test/ai/replies', { replies: [{ held: true, body: openAiAnswer(WORDS) }] });
    await page.click('#btnImportAsBlocks');
    while ((await requests()).length === 0) await h.settle(page, 20);
    assert.deepEqual(await button(page), { disabled: true, analyzing: true, title: 'Analyzing...' });
    const [request] = await requests();
    assert.equal(request.serverName, 'api.openai.com');
    const body = JSON.parse(request.body);
    assert.deepEqual([body.model, body.max_tokens], ['gpt-4o-mini', 2048]);
    // The English instruction, for the page's locale, around the trimmed answer.
    assert.match(body.messages[0].content, /^Analyze this text and return JSON only\.\n[^]*\nText: "Please analyze the data"$/);

    await host.post('/__test/ai/release', {});
    await page.waitForFunction(() => !window.aiImportManager.isAnalyzing);
    assert.deepEqual(await button(page), { disabled: false, analyzing: false, title: 'AI Import' });
    assert.deepEqual(await chains(page), [
      JSON.stringify([['moskel_article_please'], ['moskel_verb_analyze'], ['moskel_article_the'], ['moskel_noun', 'data']]),
      JSON.stringify([['moskel_noun', 'kept']]),
    ]);
    assert.deepEqual(await alerts(), []);
    assert.equal((await requests()).length, 1);
  });

  it('gives one notice for each answer it cannot turn into blocks, makes none and is ready again', async () => {
    const { page } = view;
    // [what, answer box, provider, provider's reply or null when it is not asked, notice]
    const cases = [
      ['an error shown', 'error', 'openai', null, 'No response from AI'],
      ['an empty answer box', '', 'openai', null, 'No response from AI'],
      ['no provider chosen', 'the data', '', null, 'Please select an AI provider.'],
      ['a provider without a key', 'the data', 'google', null,
        'Import error: No API key set for Google AI. Please configure it in Settings.'],
      ['no words', 'the data', 'openai', openAiAnswer('[]'), 'No tokens found'],
      ['no word list', 'the data', 'openai', openAiAnswer('Sorry, no words.'), 'Import error: No JSON array found'],
      ['a call that fails on its way', 'the data', 'openai', null, 'Import error: Failed to fetch'],
    ];
    const lost = new URL('/__bridge', host.url).href;
    for (const [what, box, provider, reply, notice] of cases) {
      await fetch(new URL('/__test/ai', host.url), { method: 'DELETE' });
      await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
      await prepare(page, box);
      await page.selectOption('#aiProviderSelect', provider);
      if (reply) await host.post('/__test/ai/replies', { replies: [{ body: reply }] });
      const failOnTheWay = what === 'a call that fails on its way';
      if (failOnTheWay) {
        await view.context.route(lost, (route) => (route.request().postData().includes('"cmd":"analyze_text_with_ai"')
          ? route.abort('connectionreset') : route.continue()));
      }
      try {
        await page.evaluate(() => window.aiImportManager.importAsBlocks());
        let shown = await alerts();
        while (shown.length === 0) {
          await h.settle(page, 20);
          shown = await alerts();
        }
        assert.deepEqual(shown, [notice], what);
      } finally {
        if (failOnTheWay) await view.context.unroute(lost);
      }
      assert.equal((await requests()).length, reply ? 1 : 0, what);
      assert.deepEqual(await chains(page), [JSON.stringify([['moskel_noun', 'kept']])], what);
      assert.equal(await page.evaluate(() => window.aiImportManager.isAnalyzing), false, what);
      const { disabled, analyzing } = await button(page);
      assert.deepEqual({ disabled, analyzing }, { disabled: false, analyzing: false }, what);
    }
  });

  it('makes one chain of blocks from the words, by kind and locale', async () => {
    const { page } = view;
    const cases = [
      ['ja', [['東京', 'noun'], ['に', 'particle'], ['行って', 'verb'], ['は', 'particle'], ['より', 'particle']],
        [['moskel_noun', '東京'], ['moskel_particle_ni'], ['moskel_verb_custom', '行って'], ['moskel_particle_ga'], ['moskel_particle_yori']]],
      ['en', [['Please', 'article'], ['analyze', 'verb'], ['the', 'article'], ['data', 'noun']],
        [['moskel_article_please'], ['moskel_verb_analyze'], ['moskel_article_the'], ['moskel_noun', 'data']]],
      ['fr', [['Analyze', 'verb'], ['analyser', 'verb'], ['Some', 'article'], ['red', 'adjective'], ['toString', 'particle'], ['x', undefined]],
        [['moskel_verb_analyze'], ['moskel_verb_custom', 'analyser'], ['moskel_other', 'Some'], ['moskel_other', 'red'],
          ['moskel_other', 'toString'], ['moskel_other', 'x']]],
      ['ja', [['analyze', 'verb'], ['要約して', 'verb']], [['moskel_verb_custom', 'analyze'], ['moskel_verb_summarize']]],
    ];
    for (const [locale, words, want] of cases) {
      const got = await page.evaluate(([l, w]) => {
        workspace.clear();
        const tokens = w.map(([text, type]) => (type === undefined ? { text } : { text, type }));
        const count = window.aiImportManager.generateBlocks(tokens, l);
        const tops = workspace.getTopBlocks(false);
        const chain = [];
        for (let b = tops[0]; b; b = b.getNextBlock()) {
          const field = b.getField('TEXT');
          chain.push(field && ['moskel_noun', 'moskel_other', 'moskel_verb_custom'].includes(b.type) ? [b.type, b.getFieldValue('TEXT')] : [b.type]);
        }
        return { count, tops: tops.length, chain };
      }, [locale, words]);
      assert.deepEqual(got, { count: want.length, tops: 1, chain: want }, `${locale} ${JSON.stringify(words)}`);
    }
  });
});
