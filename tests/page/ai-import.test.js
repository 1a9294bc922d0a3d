// The text import, which ships in the page bundle without being loaded by the page: put into the
// real page here, it maps typed words to blocks and appends them as one chain.
'use strict';

const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.js');

describe('text import', { skip: h.skipReason() }, () => {
  let host;
  let browser;
  let view;
  before(async () => ({ host, browser } = await h.startHostAndBrowser()));
  after(() => h.closeAll(browser, host));
  beforeEach(async () => {
    view = await h.openPage(browser, host, { storage: { 'moskel-lang': 'en' } });
    assert.equal(await view.page.evaluate(() => window.aiImportManager === undefined), true, 'the page does not load it');
    await view.page.addScriptTag({ url: new URL('js/ai-import.js', view.page.url()).href });
  });
  afterEach(async () => {
    await view?.close();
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
