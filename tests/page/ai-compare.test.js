// The compare dialog in the real page, with the browser-test host's AI client pointed at its fake
// provider: the provider cards, a newcomer's comparison of two and three providers, the results
// grid with outside text kept as text, and a reopening that drops a comparison still running.
'use strict';

const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.js');
const { waitForPipeline, openAiPage } = require('./panels-support.js');

const REPORT_CHAIN = [[40, 40, ['moskel_noun', 'report'], ['moskel_verb_summarize']]];

describe('compare dialog', { skip: h.skipReason() }, () => {
  let host;
  let browser;
  let view;
  before(async () => ({ host, browser } = await h.startHostAndBrowser()));
  after(() => h.closeAll(browser, host));
  beforeEach(async () => {
    view = await openAiPage(browser, host);
    await view.page.evaluate(() => {
      // Counts comparisons whose call has settled, before the dialog sees the answer.
      const manager = window.aiCompareManager;
      window.__comparesSettled = 0;
      const invoke = manager.invoke;
      manager.invoke = (name, args) => {
        const answer = invoke(name, args);
        if (name === 'send_to_multiple_ai') answer.finally(() => { window.__comparesSettled += 1; }).catch(() => {});
        return answer;
      };
    });
  });
  afterEach(async () => {
    await view?.close();
  });

  async function open(page) {
    await page.evaluate((c) => window.__load(c), REPORT_CHAIN);
    await waitForPipeline(page);
    await page.click('#btnCompareAi');
    await page.waitForSelector('#aiCompareModal.modal-visible .compare-provider-item');
  }

  async function cards(page) {
    return page.$$eval('.compare-provider-item', (items) => items.map((item) => ({
      id: item.dataset.providerId,
      classes: [...item.classList].filter((c) => c !== 'compare-provider-item').join(' '),
      checked: item.querySelector('input[type=checkbox]').checked,
    })));
  }

  async function compare(page, settled) {
    await page.click('#btnStartCompare');
    await page.waitForFunction((n) => window.__comparesSettled === n
      && !document.getElementById('btnStartCompare').disabled, settled);
    return page.evaluate(() => ({
      columns: [...document.querySelectorAll('.compare-results-grid > .compare-result-column')].map((c) => ({
        provider: c.querySelector('.result-provider').textContent,
        model: c.querySelector('.result-model').textContent,
        content: c.querySelector('.compare-result-content').textContent,
        error: c.querySelector('.compare-result-content.error-content') !== null,
        time: c.querySelector('.compare-result-time').textContent,
      })),
      total: document.getElementById('compareTotalTime').textContent,
    }));
  }

  async function requests() {
    return (await host.get('/__test/ai/requests')).requests;
  }

  it('toggles a card once per click and keeps providers without a key out of reach', async () => {
    const { page } = view;
    await open(page);
    assert.deepEqual(await cards(page), [
      { id: 'openai', classes: '', checked: false },
      { id: 'anthropic', classes: '', checked: false },
      { id: 'google', classes: 'disabled', checked: false },
    ]);
    assert.equal(await page.textContent('.compare-provider-item[data-provider-id=google] .provider-no-key'),
      'No API key - Configure key');
    assert.equal(await page.inputValue('.compare-provider-item[data-provider-id=anthropic] select'), 'claude-sonnet-4-20250514');
    const checked = async () => (await cards(page)).map((c) => c.checked);
    const cases = [
      ['.compare-provider-item[data-provider-id=openai] .provider-name', [true, false, false]],
      ['.compare-provider-item[data-provider-id=openai] .provider-name', [false, false, false]],
      ['.compare-provider-item[data-provider-id=anthropic]', [false, true, false]],
      ['#compare_anthropic', [false, false, false]],
      ['.compare-provider-item[data-provider-id=google] .provider-name', [false, false, false]],
      ['.compare-provider-item[data-provider-id=openai] select', [false, false, false]],
    ];
    for (const [target, want] of cases) {
      // Forced: the label of a disabled checkbox counts as disabled for the driver, not for a user.
      await page.click(target, { position: { x: 2, y: 2 }, force: true });
      assert.deepEqual(await checked(), want, target);
    }
    // With one provider there is nothing to compare.
    await page.click('#compare_openai');
    await page.click('#btnStartCompare');
    let alerts = [];
    while (alerts.length < 1) {
      await h.settle(page, 20);
      alerts = (await host.get('/__test/dialogs')).requests.filter((r) => r.kind === 'alert');
    }
    assert.equal(alerts[0].message, 'Please select at least 2 providers.');
    assert.deepEqual(await requests(), []);
    // The link leaves for the key dialog.
    await page.click('.configure-key-link');
    assert.equal(await page.locator('#aiCompareModal.modal-visible').count(), 0);
  });

  it('lets a newcomer compare two and then three providers side by side in the order checked', async () => {
    const { page } = view;
    await open(page);
    await page.selectOption('.compare-provider-item[data-provider-id=openai] select', 'gpt-4o');
    await page.click('#compare_anthropic');
    await page.click('#compare_openai');
    const two = await compare(page, 1);
    assert.deepEqual(two.columns.map((c) => [c.provider, c.model, c.content, c.error]), [
      ['Anthropic', 'claude-sonnet-4-20250514', 'Fake answer to: report summarize', false],
      ['OpenAI', 'gpt-4o', 'Fake answer to: report summarize', false],
    ]);
    for (const column of two.columns) assert.match(column.time, /^\d+ms$/);
    assert.match(two.total, /^Total: \d+ms$/);
    const bodies = (await requests()).map((r) => JSON.parse(r.body).model).sort();
    assert.deepEqual(bodies, ['claude-sonnet-4-20250514', 'gpt-4o']);

    await host.invoke('save_api_key', { provider: 'google', apiKey: 'g-fake' });
    await page.click('#btnCloseCompareModal');
    await page.click('#btnCompareAi');
    await page.waitForSelector('#aiCompareModal.modal-visible .compare-provider-item:not(.disabled)[data-provider-id=google]');
    assert.equal(await page.locator('.compare-results-grid').count(), 0, 'a new opening clears the results');
    assert.equal(await page.textContent('#compareTotalTime'), '');
    for (const id of ['google', 'openai', 'anthropic']) await page.click(`#compare_${id}`);
    const three = await compare(page, 2);
    assert.deepEqual(three.columns.map((c) => c.provider), ['Google AI', 'OpenAI', 'Anthropic']);
    assert.deepEqual(three.columns.map((c) => c.model), ['gemini-2.5-flash', 'gpt-4o-mini', 'claude-sonnet-4-20250514']);
  });

  it('sends one set of requests for a double-click on Compare', async () => {
    const { page } = view;
    await open(page);
    await page.click('#compare_openai');
    await page.click('#compare_anthropic');
    await page.evaluate(() => {
      // Every prompt the clicks asked for, and every comparison they started.
      const sender = window.aiSendManager;
      const invoke = sender.invoke;
      window.__prompts = { asked: 0, made: 0 };
      sender.invoke = (name, args) => {
        const answer = invoke(name, args);
        if (name === 'generate_raw_prompt_from_text') {
          window.__prompts.asked += 1;
          answer.finally(() => { window.__prompts.made += 1; }).catch(() => {});
        }
        return answer;
      };
      window.__comparesStarted = 0;
      const compareInvoke = window.aiCompareManager.invoke;
      window.aiCompareManager.invoke = (name, args) => {
        if (name === 'send_to_multiple_ai') window.__comparesStarted += 1;
        return compareInvoke(name, args);
      };
    });
    await page.dblclick('#btnStartCompare');
    // Each click's comparison starts as soon as its prompt is made.
    await page.waitForFunction(() => window.__prompts.asked > 0 && window.__prompts.made === window.__prompts.asked);
    await page.waitForFunction(() => window.__comparesSettled === window.__comparesStarted
      && !document.getElementById('btnStartCompare').disabled);
    assert.equal(await page.evaluate(() => window.__comparesStarted), 1);
    assert.equal((await requests()).length, 2);
  });

  it('shows outside text as text, and failures and answers without text as error lines', async () => {
    const { page } = view;
    await open(page);
    await page.evaluate(() => window.aiCompareManager.displayResults({
      results: [
        { provider: '<i>P</i>', model: '<b>m</b>', success: true, content: '<img src=x onerror=alert(1)>\n  two', error: null, elapsedMs: 12 },
        { provider: 'OpenAI', model: 'gpt-4o', success: true, content: '', error: null, elapsedMs: 3 },
        { provider: 'Anthropic', model: '', success: false, content: null, error: 'API error (401 Unauthorized): <b>no</b>', elapsedMs: 0 },
        { provider: 'Unknown', model: '', success: false, content: null, error: null, elapsedMs: 0 },
      ],
      prompt: 'p',
      totalElapsedMs: 15,
    }));
    const shown = await page.$$eval('.compare-result-column', (columns) => columns.map((c) => [
      c.querySelector('.result-provider').textContent, c.querySelector('.result-model').textContent,
      c.querySelector('.compare-result-content').textContent,
      c.querySelector('.compare-result-content').classList.contains('error-content'),
      c.querySelector('.compare-result-time').textContent]));
    assert.deepEqual(shown, [
      ['<i>P</i>', '<b>m</b>', '<img src=x onerror=alert(1)>\n  two', false, '12ms'],
      ['OpenAI', 'gpt-4o', 'Error: Unknown error', true, '3ms'],
      ['Anthropic', '', 'Error: API error (401 Unauthorized): <b>no</b>', true, '0ms'],
      ['Unknown', '', 'Error: Unknown error', true, '0ms'],
    ]);
    assert.equal(await page.locator('#compareResultsContainer i, #compareResultsContainer b, #compareResultsContainer img').count(), 0);
    assert.equal(await page.textContent('#compareTotalTime'), 'Total: 15ms');
  });

  it('shows a provider that answered with no text as an error line', async () => {
    const { page } = view;
    await open(page);
    // One body that both providers' readers take: each finds its answer, the empty text.
    const empty = JSON.stringify({ choices: [{ message: { content: '' } }], content: [{ type: 'text', text: '' }] });
    await host.post('/__test/ai/replies', { replies: [{ body: empty }, { body: empty }] });
    await page.click('#compare_openai');
    await page.click('#compare_anthropic');
    const { columns } = await compare(page, 1);
    assert.deepEqual(columns.map((c) => [c.provider, c.content, c.error]), [
      ['OpenAI', 'Error: Unknown error', true],
      ['Anthropic', 'Error: Unknown error', true],
    ]);
    assert.equal(await page.locator('.compare-result-content.error-content > .error-text').count(), 2);
  });

  it('is ready again after a reopening and drops the answer of the comparison before it', async () => {
    const { page } = view;
    await open(page);
    await host.post('/__test/ai/replies', { replies: [
      { held: true, body: '{"choices":[{"message":{"content":"stale"}}]}' },
      { held: true, body: '{"choices":[{"message":{"content":"stale"}}]}' },
    ] });
    await page.click('#compare_openai');
    await page.click('#compare_anthropic');
    await page.click('#btnStartCompare');
    while ((await requests()).length < 2) await h.settle(page, 20);
    assert.equal(await page.isDisabled('#btnStartCompare'), true);
    await page.keyboard.press('Escape');
    assert.equal(await page.locator('#aiCompareModal.modal-visible').count(), 0);
    await page.click('#btnCompareAi');
    await page.waitForSelector('#aiCompareModal.modal-visible .compare-provider-item');
    assert.equal(await page.isDisabled('#btnStartCompare'), false);
    assert.equal(await page.textContent('#btnStartCompare'), 'Compare');
    assert.deepEqual((await cards(page)).map((c) => c.checked), [false, false, false]);

    await host.post('/__test/ai/release', {});
    await page.waitForFunction(() => window.__comparesSettled === 1);
    assert.equal(await page.locator('.compare-result-column').count(), 0);
    assert.equal(await page.textContent('#compareTotalTime'), '');
  });
});
