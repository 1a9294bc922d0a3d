// The send panel in the real page, with the browser-test host's AI client pointed at its fake
// provider: the enable rule, a newcomer's first answer, the loading state and the one send at a
// time, errors shown as text, the prompt that cannot be made, the notices, and copying.
'use strict';

const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness.js');
const { waitForPipeline, openAiPage } = require('./panels-support.js');

const REPORT_CHAIN = [[40, 40, ['moskel_noun', 'report'], ['moskel_verb_summarize']]];

describe('send panel', { skip: h.skipReason() }, () => {
  let host;
  let browser;
  let view;
  before(async () => ({ host, browser } = await h.startHostAndBrowser()));
  after(() => h.closeAll(browser, host));
  beforeEach(async () => {
    view = await openAiPage(browser, host);
  });
  afterEach(async () => {
    await view?.close();
  });

  async function load(page, chains) {
    await page.evaluate((c) => window.__load(c), chains);
    await waitForPipeline(page);
  }

  async function panel(page) {
    return page.evaluate(() => {
      const shown = (id) => getComputedStyle(document.getElementById(id)).display !== 'none';
      const button = document.getElementById('btnSendToAi');
      return {
        enabled: !button.disabled,
        button: button.textContent.trim(),
        loading: shown('aiLoadingIndicator'),
        area: shown('aiResponseArea'),
        label: document.getElementById('aiResponseProvider').textContent,
        content: document.getElementById('aiResponseContent').textContent,
        error: document.querySelector('#aiResponseContent > span.error-text')?.textContent ?? null,
      };
    });
  }

  async function requests() {
    return (await host.get('/__test/ai/requests')).requests;
  }

  async function send(page) {
    await page.click('#btnSendToAi');
    await page.waitForFunction(() => !window.aiSendManager.pendingSends
      && getComputedStyle(document.getElementById('aiResponseArea')).display !== 'none');
    return panel(page);
  }

  it('enables Send only with a provider chosen and a prompt shown', async () => {
    const { page } = view;
    assert.deepEqual(await page.$$eval('#aiProviderSelect option', (o) => o.map((x) => [x.value, x.textContent])),
      [['', 'Select Provider...'], ['openai', 'OpenAI'], ['anthropic', 'Anthropic'], ['google', 'Google AI']]);
    const enabled = async () => (await panel(page)).enabled;
    assert.equal(await enabled(), false);
    await page.selectOption('#aiProviderSelect', 'openai');
    assert.equal(await enabled(), false, 'the placeholder is shown');
    await load(page, REPORT_CHAIN);
    assert.equal(await enabled(), true);
    await page.selectOption('#aiProviderSelect', '');
    assert.equal(await enabled(), false);
    await page.selectOption('#aiProviderSelect', 'google');
    assert.equal(await enabled(), true);
    await load(page, []);
    assert.equal(await enabled(), false);
  });

  it('lets a newcomer send the prompt and read the answer', async () => {
    const { page } = view;
    await load(page, REPORT_CHAIN);
    await page.selectOption('#aiProviderSelect', 'anthropic');
    assert.deepEqual(await send(page), { enabled: true, button: 'Send', loading: false, area: true,
      label: 'Anthropic (claude-sonnet-4-20250514)', content: 'Fake answer to: report summarize', error: null });
    const [request] = await requests();
    assert.equal(request.serverName, 'api.anthropic.com');
    assert.equal(request.target, '/v1/messages');
    assert.deepEqual(request.headers.find(([name]) => name === 'x-api-key'), ['x-api-key', 'sk-fake-anthropic']);
    assert.equal(request.body, '{"model":"claude-sonnet-4-20250514","max_tokens":4096,"messages":[{"role":"user","content":"report summarize"}]}');
  });

  it('stays loading until the pending send ends and starts no second one', async () => {
    const { page } = view;
    await load(page, REPORT_CHAIN);
    await page.selectOption('#aiProviderSelect', 'openai');
    await host.post('/__test/ai/replies', { replies: [{ held: true, body: '{"choices":[{"message":{"content":"late but whole"}}]}' }] });
    await page.click('#btnSendToAi');
    while ((await requests()).length === 0) await h.settle(page, 20);
    assert.deepEqual(await panel(page), { enabled: false, button: 'Sending...', loading: true, area: false,
      label: '', content: '', error: null });
    // A preview update while the answer is pending does not open the way to a second send.
    await page.evaluate(() => { window.aiSendManager.updateSendButton(); return window.aiSendManager.sendToAi(); });
    assert.equal((await panel(page)).enabled, false);
    assert.equal((await requests()).length, 1);

    await host.post('/__test/ai/release', {});
    await page.waitForFunction(() => !window.aiSendManager.pendingSends);
    assert.deepEqual(await panel(page), { enabled: true, button: 'Send', loading: false, area: true,
      label: 'OpenAI (gpt-4o-mini)', content: 'late but whole', error: null });
  });

  // What the panel writes itself during and after a send is written anew at each change of
  // language; an answer's provider and model are names and stay as they are.
  it('keeps the texts it set itself in the language the page switches to', async () => {
    const { page } = view;
    await load(page, REPORT_CHAIN);
    await page.selectOption('#aiProviderSelect', 'openai');
    const switched = async (locale) => {
      await page.evaluate((l) => i18n.setLocale(l), locale);
      await waitForPipeline(page);
      const { button, label } = await panel(page);
      return [button, label];
    };
    await host.post('/__test/ai/replies', { replies: [{ held: true, body: '{"choices":[{"message":{"content":"a"}}]}' }] });
    await page.click('#btnSendToAi');
    while ((await requests()).length === 0) await h.settle(page, 20);
    assert.deepEqual(await switched('fr'), ['Envoi en cours...', '']);
    assert.deepEqual(await switched('ja'), ['送信中...', '']);
    await host.post('/__test/ai/release', {});
    await page.waitForFunction(() => !window.aiSendManager.pendingSends);
    assert.deepEqual(await switched('fr'), ['Envoyer', 'OpenAI (gpt-4o-mini)']);

    await host.post('/__test/ai/replies', { replies: [{ status: 401, reason: 'Unauthorized', body: 'bad key' }] });
    await send(page);
    for (const [locale, texts] of [['en', ['Send', 'Error']], ['ja', ['送信', 'エラー']], ['fr', ['Envoyer', 'Erreur']]]) {
      assert.deepEqual(await switched(locale), texts, locale);
    }
  });

  it('shows every failure as text under the translated word for error', async () => {
    const { page } = view;
    await load(page, REPORT_CHAIN);
    await page.selectOption('#aiProviderSelect', 'openai');
    const cases = [
      [{ status: 401, reason: 'Unauthorized', body: '<b>bad key</b>' }, 'API error (401 Unauthorized): <b>bad key</b>'],
      [{ status: 200, body: '{"choices":[]}' }, 'No response from OpenAI'],
      [{ status: 200, body: '{"choices":[{"message":{"content":null}}]}' }, 'Failed to parse response: error decoding response body'],
    ];
    for (const [reply, text] of cases) {
      await host.post('/__test/ai/replies', { replies: [reply] });
      const shown = await send(page);
      assert.equal(shown.label, 'Error');
      assert.equal(shown.error, text);
      assert.equal(await page.locator('#aiResponseContent b').count(), 0);
    }
    await page.selectOption('#aiProviderSelect', 'google');
    assert.equal((await send(page)).error, 'No API key set for Google AI. Please configure it in Settings.');
    await page.evaluate(() => i18n.setLocale('fr'));
    await page.selectOption('#aiProviderSelect', 'google');
    assert.equal((await send(page)).label, 'Erreur');
  });

  it('says so when the prompt cannot be made, without asking the provider', async () => {
    const { page } = view;
    await load(page, [[40, 40, ['moskel_noun', '']]]);
    await page.selectOption('#aiProviderSelect', 'openai');
    assert.equal((await panel(page)).enabled, true);
    assert.equal((await send(page)).error, 'Failed to generate prompt for AI');
    assert.deepEqual(await requests(), []);
  });

  it('asks for a provider and a prompt before sending', async () => {
    const { page } = view;
    // Each notice is a call of its own on a connection of its own, which may overtake an earlier
    // one on its way to the host: the second send is tried once the first notice has come.
    const alerts = async (count) => {
      let shown = [];
      while (shown.length < count) {
        await h.settle(page, 20);
        shown = (await host.get('/__test/dialogs')).requests.filter((r) => r.kind === 'alert');
      }
      return shown.map((r) => r.message);
    };
    await page.evaluate(() => window.aiSendManager.sendToAi());
    assert.deepEqual(await alerts(1), ['Please select an AI provider.']);
    await page.selectOption('#aiProviderSelect', 'openai');
    await page.evaluate(() => window.aiSendManager.sendToAi());
    assert.deepEqual(await alerts(2), ['Please select an AI provider.', 'Please create a prompt first.']);
    assert.deepEqual(await requests(), []);
  });

  // Past 16,384 characters an answer goes in pieces of at most that many, each ending after a line
  // break where one lies in its second half and never between the two halves of a character.
  it('shows a long answer in pieces that together hold it exactly', async () => {
    const { page } = view;
    await load(page, REPORT_CHAIN);
    await page.selectOption('#aiProviderSelect', 'openai');
    const pieces = [
      `${'a'.repeat(12000)}\n`,
      // A line break in its first half, too early to end at, and past the end of the first piece's
      // reach; the full length would end between the halves of the emoji.
      `${'b'.repeat(5000)}\n${'b'.repeat(11382)}`,
      `\u{1F600}${'c'.repeat(100)}`,
    ];
    const content = pieces.join('');
    await host.post('/__test/ai/replies', { replies: [{ body: JSON.stringify({ choices: [{ message: { content } }] }) }] });
    const shown = (await send(page)).content;
    const inPieces = await page.$$eval('#aiResponseContent > .ai-response-piece', (nodes) => nodes.map((node) => node.textContent));
    // Lengths first: a difference in texts this long would be unreadable.
    assert.deepEqual([shown.length, inPieces.map((piece) => piece.length)], [content.length, pieces.map((piece) => piece.length)]);
    assert.ok(shown === content, 'the answer shown is the answer');
    assert.ok(inPieces.every((piece, i) => piece === pieces[i]), 'each piece is its part of the answer');
  });

  it('copies the answer, or the error, with a check mark for a moment', async () => {
    const { page, context } = view;
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: host.url });
    await load(page, REPORT_CHAIN);
    await page.selectOption('#aiProviderSelect', 'openai');
    await host.post('/__test/ai/replies', { replies: [{ body: '{"choices":[{"message":{"content":"line one\\n  line two"}}]}' }] });
    await send(page);
    const copy = '#btnCopyResponse';
    const before = await page.textContent(copy);
    await page.click(copy);
    await page.waitForFunction(() => document.getElementById('btnCopyResponse').textContent === '\u2713');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'line one\n  line two');
    await page.waitForFunction((b) => document.getElementById('btnCopyResponse').textContent === b, before);

    await host.post('/__test/ai/replies', { replies: [{ status: 429, reason: 'Too Many Requests', body: 'slow down' }] });
    await send(page);
    await page.click(copy);
    await page.waitForFunction(() => document.getElementById('btnCopyResponse').textContent === '\u2713');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), 'API error (429 Too Many Requests): slow down');
  });
});
