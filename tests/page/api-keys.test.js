// The API-key dialog in the real page against the real key commands: entering, replacing and
// deleting a key for each provider, trimming and the empty-key notice, cancelling, the question
// before deleting, Escape and the overlay, keys shown only masked and as text, and failed saves.
'use strict';

const { describe, it, before, after, beforeEach, afterEach } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const h = require('./harness.js');

const PROVIDERS = [
  { key: 'openai', name: 'OpenAI', saved: 'OpenAI API key saved successfully' },
  { key: 'anthropic', name: 'Anthropic', saved: 'Anthropic API key saved successfully' },
  { key: 'google', name: 'Google', saved: 'Google AI API key saved successfully' },
];

describe('API-key dialog', { skip: h.skipReason() }, () => {
  let host;
  let browser;
  let view;
  before(async () => ({ host, browser } = await h.startHostAndBrowser()));
  after(() => h.closeAll(browser, host));
  beforeEach(async () => {
    for (const { key } of PROVIDERS) await host.invoke('delete_api_key', { provider: key });
    await fetch(new URL('/__test/dialogs', host.url), { method: 'DELETE' });
    view = await h.openPage(browser, host, { storage: { 'moskel-lang': 'en' } });
  });
  afterEach(async () => {
    await view?.close();
  });

  // Opens the dialog from the toolbar and waits for its list.
  async function open(page) {
    await page.click('#btnSettings');
    await page.waitForSelector('#apiKeyList .api-key-item');
  }

  function entry(page, provider) {
    return page.locator(`#apiKeyList .api-key-item[data-provider="${provider}"]`);
  }

  // What one entry shows: status, masked key, which controls are visible, the input's value.
  async function shown(page, provider) {
    return page.evaluate((p) => {
      const item = document.querySelector(`#apiKeyList .api-key-item[data-provider="${p}"]`);
      const visible = (selector) => {
        const element = item.querySelector(selector);
        return Boolean(element) && getComputedStyle(element).display !== 'none';
      };
      const masked = item.querySelector('.api-key-masked');
      return {
        name: item.querySelector('.api-key-provider').textContent,
        status: item.querySelector('.api-key-status').textContent,
        masked: masked ? masked.textContent : null,
        controls: ['.api-key-input', '.btn-edit-key', '.btn-save-key', '.btn-cancel-key', '.btn-delete-key']
          .filter(visible).map((s) => s.replace(/^\.(btn-)?/, '')),
        input: item.querySelector('.api-key-input').value,
      };
    }, provider);
  }

  const VIEW_NOT_SET = ['edit-key'];
  const VIEW_SET = ['edit-key', 'delete-key'];
  const EDITING = ['api-key-input', 'save-key', 'cancel-key'];

  async function dialogs(kind) {
    return (await host.get('/__test/dialogs')).requests.filter((r) => r.kind === kind);
  }

  // An alert does not wait for its box, so its request may still be on its way to the host.
  async function waitForAlert(page) {
    for (;;) {
      const alerts = await dialogs('alert');
      if (alerts.length) return alerts;
      await h.settle(page, 20);
    }
  }

  async function storedKey(provider) {
    return (await host.invoke('get_api_key', { provider })).ok;
  }

  async function edit(page, provider, typed) {
    await entry(page, provider).locator('.btn-edit-key').click();
    assert.equal(await page.evaluate(() => document.activeElement.className), 'api-key-input');
    await entry(page, provider).locator('.api-key-input').fill(typed);
  }

  it('lets a newcomer enter, replace and delete a key for each provider', async () => {
    const { page } = view;
    await open(page);
    assert.equal(await page.evaluate(() => getComputedStyle(document.getElementById('apiKeyModal')).display), 'flex');
    assert.equal(await page.textContent('#apiKeyModal h2'), 'API Key Settings');
    for (const { key, name } of PROVIDERS) {
      assert.deepEqual(await shown(page, key), { name, status: 'Not Set', masked: null, controls: VIEW_NOT_SET, input: '' });

      // Entered with blanks around it, saved with Save, stored trimmed.
      await edit(page, key, `  sk-${key}-first-1234  `);
      assert.deepEqual((await shown(page, key)).controls, EDITING);
      await entry(page, key).locator('.btn-save-key').click();
      await page.waitForFunction((p) => document.querySelector(`.api-key-item[data-provider="${p}"] .api-key-masked`), key);
      assert.deepEqual(await shown(page, key), { name, status: 'Set', masked: 'sk-' + key[0] + '...1234', controls: VIEW_SET, input: '' });
      assert.equal(await storedKey(key), `sk-${key}-first-1234`);

      // Replaced with Enter in the input.
      await edit(page, key, 'second-key-9876');
      await entry(page, key).locator('.api-key-input').press('Enter');
      await page.waitForFunction((p) => document.querySelector(`.api-key-item[data-provider="${p}"] .api-key-masked`)?.textContent === 'seco...9876', key);
      assert.equal(await storedKey(key), 'second-key-9876');
    }
    assert.deepEqual(await dialogs('alert'), []);

    for (const { key, name } of PROVIDERS) {
      await host.post('/__test/dialogs', { answers: [true] });
      await entry(page, key).locator('.btn-delete-key').click();
      await page.waitForFunction((p) => !document.querySelector(`.api-key-item[data-provider="${p}"] .btn-delete-key`), key);
      assert.deepEqual(await shown(page, key), { name, status: 'Not Set', masked: null, controls: VIEW_NOT_SET, input: '' });
      assert.equal(await storedKey(key), null);
    }
    assert.deepEqual((await dialogs('confirm')).map((r) => r.message), PROVIDERS.map(({ name }) =>
      `Are you sure you want to delete the API key for ${name}?`));
  });

  it('refuses a blank key with a notice and keeps the edit state', async () => {
    const { page } = view;
    await open(page);
    await edit(page, 'openai', ' \t  ');
    await entry(page, 'openai').locator('.btn-save-key').click();
    assert.deepEqual((await waitForAlert(page)).map((r) => r.message), ['Please enter an API key.']);
    assert.deepEqual((await shown(page, 'openai')).controls, EDITING);
    assert.equal(await storedKey('openai'), null);
  });

  it('cancels an edit or a delete without sending anything', async () => {
    const { page } = view;
    await host.invoke('save_api_key', { provider: 'anthropic', apiKey: 'kept-key-0000' });
    await open(page);
    await edit(page, 'anthropic', 'not this one');
    await entry(page, 'anthropic').locator('.btn-cancel-key').click();
    assert.deepEqual(await shown(page, 'anthropic'), { name: 'Anthropic', status: 'Set', masked: 'kept...0000', controls: VIEW_SET, input: '' });

    await host.post('/__test/dialogs', { answers: [false] });
    await entry(page, 'anthropic').locator('.btn-delete-key').click();
    while ((await dialogs('confirm')).length === 0) await h.settle(page, 20);
    await h.settle(page);
    assert.deepEqual((await shown(page, 'anthropic')).controls, VIEW_SET);
    assert.equal(await storedKey('anthropic'), 'kept-key-0000');
  });

  it('closes on Escape, also from the key input, and on the overlay, and reopens in view state', async () => {
    const { page } = view;
    const isOpen = () => page.evaluate(() => document.getElementById('apiKeyModal').style.display !== 'none');
    await open(page);
    await edit(page, 'google', 'half typed');
    await entry(page, 'google').locator('.api-key-input').press('Escape');
    assert.equal(await isOpen(), false);

    await open(page);
    assert.deepEqual(await shown(page, 'google'), { name: 'Google', status: 'Not Set', masked: null, controls: VIEW_NOT_SET, input: '' });
    await page.keyboard.press('Escape');
    assert.equal(await isOpen(), false);

    await open(page);
    await page.mouse.click(5, 5);
    assert.equal(await isOpen(), false);
    await open(page);
    await page.click('#apiKeyModal .api-key-modal-content', { position: { x: 10, y: 10 } });
    assert.equal(await isOpen(), true);
    await page.click('#closeApiKeyModalBtn');
    assert.equal(await isOpen(), false);
  });

  it('shows stored keys only masked, as text, and bullets for an empty key', async () => {
    const { page } = view;
    await host.invoke('save_api_key', { provider: 'openai', apiKey: '<img src=x onerror=alert(1)>' });
    await host.invoke('save_api_key', { provider: 'google', apiKey: '' });
    await open(page);
    assert.equal((await shown(page, 'openai')).masked, '<img...(1)>');
    assert.equal(await page.locator('#apiKeyList img').count(), 0);
    assert.deepEqual(await shown(page, 'google'), { name: 'Google', status: 'Set', masked: '\u2022'.repeat(8), controls: VIEW_SET, input: '' });
    const text = await page.textContent('#apiKeyModal');
    assert.equal(text.includes('onerror=alert'), false);
  });

  it('says truthfully how keys are kept, in each language', async () => {
    const { page } = view;
    const texts = {};
    for (const locale of ['ja', 'en', 'fr']) {
      await page.evaluate((l) => i18n.setLocale(l), locale);
      texts[locale] = await page.textContent('#apiKeyModal .modal-description');
    }
    assert.match(texts.en, /only your user account can read; they are scrambled there, not encrypted/);
    assert.match(texts.fr, /seul votre compte utilisateur peut lire ; elles y sont brouillées, non chiffrées/);
    assert.match(texts.ja, /ユーザーアカウントだけが読める.*暗号化はされていません/);
  });

  it('reports a failed save and keeps the typed key', async () => {
    const { page } = view;
    await open(page);
    // A file where the key folder belongs makes every write fail.
    const folder = path.join(host.dataDir, 'moskel-vav');
    fs.rmSync(folder, { recursive: true, force: true });
    fs.writeFileSync(folder, 'not a folder');
    try {
      await edit(page, 'openai', 'sk-will-fail');
      await entry(page, 'openai').locator('.btn-save-key').click();
      const [notice] = await waitForAlert(page);
      assert.match(notice.message, /^Failed to save API key: Failed to save API key: Failed to write keys file: Not a directory/);
      assert.deepEqual(await shown(page, 'openai'), { name: 'OpenAI', status: 'Not Set', masked: null, controls: EDITING, input: 'sk-will-fail' });
    } finally {
      fs.rmSync(folder, { force: true });
    }
  });
});
